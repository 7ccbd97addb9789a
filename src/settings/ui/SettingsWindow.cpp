/*
 * Shows a SettingsModel as a dialog whose controls are built from the kControls table onto a
 * fixed-width page inside a scroll area. Each field's control writes into the model on every
 * change, and refresh pushes the model's values back into the controls with their signals blocked,
 * so the two never loop. The model is loaded in the constructor, and any error it raises is shown
 * in a message box. Extra sections such as the web password box are inserted above the save
 * button. The save button saves the model and then every section before closing. fitToScreen sizes
 * the window to the screen's free area and scrolls the page when it does not fit.
 */
#include "settings/ui/SettingsWindow.h"

#include "common/ui/MessageBox.h"
#include "common/ui/ScreenFit.h"
#include "common/ui/WindowFont.h"
#include "settings/ui/NumberField.h"
#include "settings/ui/SettingsControls.h"
#include "web/ui/WebPasswordBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QApplication>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <exception>
#include <filesystem>
#include <system_error>

namespace pt::ui {
namespace {

// Browse is a push button like Button, but it opens the folder chooser and is kept in m_browse so
// that refresh can disable it together with the data folder.
enum class ControlKind { Label, Check, Edit, Combo, Number, Button, Browse };

// One row of kControls. Its name is the object name that fieldOfControl looks up, and caption is
// used only by labels, check boxes and buttons.
struct ControlPlace {
    const char* name;
    ControlKind kind;
    int left, top, width, height; ///< a width or height of 0 takes the control's own size
    const char* caption;
};

// The controls from top to bottom at the window's default size.
constexpr ControlPlace kControls[] = {
    {"Label1", ControlKind::Label, 66, 0, 0, 0, "Настройки серверной части"},
    {"CheckBox2", ControlKind::Check, 2, 19, 270, 17, "использовать встроенный &FTP"},
    {"Label12", ControlKind::Label, 2, 42, 0, 0, "&Откуда брать данные "},
    {"Edit6", ControlKind::Edit, 1, 61, 196, 21, ""},
    {"Edit6Browse", ControlKind::Browse, 200, 60, 72, 23, "Об&зор…"},
    {"Label2", ControlKind::Label, 61, 88, 0, 0, "Настройки клиентской части"},
    {"Label3", ControlKind::Label, 2, 107, 0, 0, "Папка с логами"},
    {"Edit1", ControlKind::Edit, 2, 131, 270, 21, ""},
    {"ComboBox1", ControlKind::Combo, 2, 158, 270, 21, ""},
    {"CheckBox1", ControlKind::Check, 2, 187, 270, 17, "&Копировать файлы отправленные на печать"},
    {"Label11", ControlKind::Label, 3, 219, 0, 0, "Удалять старые файлы"},
    {"SpinEdit1", ControlKind::Number, 152, 214, 57, 22, ""},
    {"Label4", ControlKind::Label, 232, 219, 0, 0, "дней"},
    {"CheckBox3", ControlKind::Check, 2, 251, 270, 17, "&удалять логи если удален файл"},
    {"CheckBox4", ControlKind::Check, 2, 283, 270, 17, "отпровлять данные по &фтп"},
    {"Label5", ControlKind::Label, 3, 313, 0, 0, "фтп сервер"},
    {"Edit2", ControlKind::Edit, 0, 332, 270, 21, ""},
    {"Label8", ControlKind::Label, 3, 359, 0, 0, "порт"},
    {"Edit3", ControlKind::Edit, 0, 378, 270, 21, ""},
    {"Label6", ControlKind::Label, 3, 409, 0, 0, "логин"},
    {"Edit4", ControlKind::Edit, 0, 427, 270, 21, ""},
    {"Label7", ControlKind::Label, 2, 457, 0, 0, "пароль"},
    {"Edit5", ControlKind::Edit, 0, 478, 270, 21, ""},
    {"Label9", ControlKind::Label, 0, 510, 0, 0, "как часто синхронизировать в минутах"},
    {"SpinEdit2", ControlKind::Number, 0, 532, 57, 22, ""},
    {"CheckBox5", ControlKind::Check, 0, 567, 246, 17, "&Мониторить только локальные  принтеры"},
    {"Label10", ControlKind::Label, 0, 595, 0, 0, "Принтеры за которыми не следить, через запятую"},
    {"Edit7", ControlKind::Edit, 0, 625, 270, 21, ""},
    {"Label13", ControlKind::Label, 3, 661, 0, 0, "Загружать данные каждые"},
    {"SpinEdit3", ControlKind::Number, 152, 656, 57, 22, ""},
    {"Label14", ControlKind::Label, 232, 661, 0, 0, "минут"},
    {"Button1", ControlKind::Button, 0, 688, 270, 25, "&Сохранить и выйти"},
};

// The page's size before any section is added: 713 is Button1's top, 688, plus its height, 25, so
// the button ends the page. addSection grows only the height.
constexpr int kClientWidth = 272;
constexpr int kClientHeight = 713;

// Takes an explicit length because a string_view need not end in a null character, and decodes as
// UTF-8 for the Russian item texts.
QString qtext(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// The controls must exist before the missing-folder label is placed beside Label12. The section is
// added before the load, and refresh runs after it, so the controls show the loaded values even
// when the load stopped with an error.
SettingsWindow::SettingsWindow(SettingsModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setObjectName("TForm3");
    setWindowTitle("Настройки");
    setFont(windowFont());
    // The first size only; fitToScreen replaces it once addSection runs.
    setFixedSize(kClientWidth, kClientHeight);
    // The controls keep their places on a page that scrolls when the screen's free area is lower than the window.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("SettingsScroll");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_page = new QWidget;
    m_page->setObjectName("SettingsPage");
    m_page->setFixedSize(kClientWidth, kClientHeight);
    m_scroll->setWidget(m_page);
    m_scroll->setGeometry(0, 0, kClientWidth, kClientHeight);
    // A control reached by Tab or its key is scrolled into view whole, the sections' controls as well.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_page->isAncestorOf(now)) {
            const QRect onPage(now->mapTo(m_page, QPoint(0, 0)), now->size());
            m_scroll->ensureVisible(onPage.center().x(), onPage.center().y(), onPage.width() / 2 + 4,
                                    onPage.height() / 2 + 4);
        }
    });
    buildControls();
    // Made after buildControls, so showFolderState returns early until it exists.
    m_missingFolder = new QLabel(QStringLiteral("папки нет"), m_page);
    m_missingFolder->setObjectName("DataFolderMissing");
    m_missingFolder->setStyleSheet(QStringLiteral("color: red"));
    m_missingFolder->adjustSize();
    if (QWidget* label12 = m_page->findChild<QWidget*>("Label12"))
        m_missingFolder->move(label12->geometry().right() + 6, label12->y());
    m_missingFolder->hide();
    // The web view's password, stored at its own button.
    auto* webPassword = new WebPasswordBox(m_model.files().programFolder(), m_page);
    webPassword->setFixedHeight(WebPasswordBox::kHeight);
    addSection(webPassword, [] {});
    // A load error is shown, and the window still opens with whatever the load had set before it.
    runShowingErrors([this] { m_model.load(); });
    refresh();
}

// Creates the rows of kControls in order on the page, which also sets their default tab order.
// Each control that shows a field is stored in m_controls at that field's index, for refresh.
void SettingsWindow::buildControls() {
    for (const ControlPlace& place : kControls) {
        QWidget* widget = nullptr;
        const std::optional<SettingsField> shown = fieldOfControl(place.name);
        // Every check, edit and number row in kControls shows a field, so this fallback reaches
        // only labels and buttons, which capture no field.
        const SettingsField field = shown.value_or(SettingsField::DataFolder);
        switch (place.kind) {
        case ControlKind::Label:
            widget = new QLabel(place.caption, m_page);
            break;
        case ControlKind::Check: {
            auto* box = new QCheckBox(place.caption, m_page);
            // After the model's reaction, including an address lookup that may throw, refresh
            // shows what the model now holds, such as DataFolder naming the FTP folder and being
            // disabled.
            connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
                runShowingErrors([&] { m_model.setChecked(field, on); });
                refresh();
            });
            widget = box;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(m_page);
            // Every keystroke goes straight into the model. Because refresh blocks signals, its
            // own setText never comes back here.
            connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
                m_model.setText(field, text.toStdString());
                if (field == SettingsField::DataFolder)
                    showFolderState();
            });
            widget = edit;
            break;
        }
        case ControlKind::Combo: {
            auto* combo = new QComboBox(m_page);
            // Editable so that any text can be typed; NoInsert keeps Enter from adding the typed
            // text as a new item, so the items stay those of kLogItems.
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            for (auto item : SettingsModel::kLogItems)
                combo->addItem(qtext(item));
            // setLogItem throws only for an index outside -1..1, which choosing from the list
            // cannot produce.
            connect(combo, &QComboBox::currentIndexChanged, this, [this](int item) {
                runShowingErrors([&] { m_model.setLogItem(item); });
                refresh();
            });
            // Typed text chooses the item it spells and no item otherwise, so that what the list shows is what
            // the save writes. The text and the cursor stay as typed.
            connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo](const QString& text) {
                // findText gives -1 when nothing matches, which equals kNoItem. Typing only part
                // of the first item's text gives -1, and its whole text gives 0.
                const int item = combo->findText(text, Qt::MatchExactly);
                runShowingErrors([&] { m_model.setLogItem(item); });
                if (combo->currentIndex() != item) {
                    // Blocked so that setCurrentIndex does not reach the currentIndexChanged
                    // handler. setCurrentIndex replaces the edit text, which is why the typed text
                    // and the cursor are restored after it.
                    const QSignalBlocker blocker(combo);
                    const int cursor = combo->lineEdit()->cursorPosition();
                    combo->setCurrentIndex(item);
                    combo->setEditText(text);
                    combo->lineEdit()->setCursorPosition(cursor);
                }
            });
            widget = combo;
            break;
        }
        case ControlKind::Number: {
            auto* number = new NumberField(m_page);
            // The text as shown is stored, not the spin box's value, so text that is not a number
            // is kept for the model to save as typed.
            connect(number, &QSpinBox::textChanged, this,
                    [this, field](const QString& text) { m_model.setText(field, text.toStdString()); });
            widget = number;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(place.caption, m_page);
            // Not auto-default, so Enter in a field does not press this button.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, &SettingsWindow::Button1Click);
            widget = button;
            break;
        }
        case ControlKind::Browse: {
            auto* button = new QPushButton(place.caption, m_page);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, &SettingsWindow::browseDataFolder);
            m_browse = button;
            widget = button;
            break;
        }
        }
        // A row with a width of 0, such as a label, is sized to its contents at its position;
        // every other row gets its exact rectangle.
        widget->setObjectName(place.name);
        if (place.width > 0)
            widget->setGeometry(place.left, place.top, place.width, place.height);
        else {
            widget->adjustSize();
            widget->move(place.left, place.top);
        }
        if (shown)
            m_controls[static_cast<std::size_t>(*shown)] = widget;
        // A caption with an access key takes the focus to the field under it.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text().contains(QLatin1Char('&')))
            m_pendingBuddy = label;
        else if (m_pendingBuddy && shown) {
            // The buddy is the next row that shows a field, skipping rows that show none. Only
            // Label12 has an access key, and its buddy is Edit6, the data folder.
            m_pendingBuddy->setBuddy(widget);
            m_pendingBuddy = nullptr;
        }
    }
}

// Needs a control in m_controls for every field, which buildControls stores because kControls has
// a row for each. Signals are blocked per control, so nothing is written back to the model.
void SettingsWindow::refresh() {
    for (const SettingsFieldInfo& info : kSettingsFields) {
        QWidget* widget = m_controls[static_cast<std::size_t>(info.field)];
        const QSignalBlocker blocker(widget);
        switch (info.kind) {
        case FieldKind::Text: {
            // The casts hold only while each field's kind matches the kind of its row in
            // kControls.
            auto* edit = static_cast<QLineEdit*>(widget);
            const QString text = QString::fromStdString(m_model.text(info.field));
            if (edit->text() != text) // setting the same text would move the cursor of the user typing
                edit->setText(text);
            break;
        }
        case FieldKind::Number: {
            auto* number = static_cast<NumberField*>(widget);
            const QString text = QString::fromStdString(m_model.text(info.field));
            if (number->text() != text)
                number->setFieldText(text);
            break;
        }
        // Set even when the state is unchanged: unlike a text, this moves no cursor.
        case FieldKind::Check:
            static_cast<QCheckBox*>(widget)->setChecked(m_model.isChecked(info.field));
            break;
        case FieldKind::Choice: {
            auto* combo = static_cast<QComboBox*>(widget);
            const int item = m_model.logItem();
            // Only a change of index is applied, so text typed while the index is already -1 stays
            // as typed. In a new window, addItem leaves index 0; if the model has no item, this
            // sets -1 and shows the first item's text.
            if (combo->currentIndex() != item) {
                combo->setCurrentIndex(item);
                // With no item chosen the list still shows the text of the first item.
                if (item == SettingsModel::kNoItem)
                    combo->setEditText(qtext(SettingsModel::kLogItems[0]));
            }
            break;
        }
        }
        widget->setEnabled(m_model.isEnabled(info.field));
    }
    // The Browse button is not a field control, so it follows DataFolder's state here.
    if (m_browse)
        m_browse->setEnabled(m_model.isEnabled(SettingsField::DataFolder));
    showFolderState();
}

// An empty text shows nothing. The error_code overload does not throw, so a folder that cannot be
// checked, such as an unmounted share, counts as missing.
void SettingsWindow::showFolderState() {
    if (!m_missingFolder)
        return;
    const std::string& folder = m_model.text(SettingsField::DataFolder);
    std::error_code ec;
    m_missingFolder->setVisible(!folder.empty() && !std::filesystem::is_directory(folder, ec));
}

void SettingsWindow::browseDataFolder() {
    const QString start = QString::fromStdString(m_model.text(SettingsField::DataFolder));
    // When m_chooseFolder is set, it is used instead of the system dialog. An empty result, such
    // as a cancel, leaves the folder as it was.
    const QString chosen = m_chooseFolder
                               ? m_chooseFolder(start)
                               : QFileDialog::getExistingDirectory(this, QStringLiteral("Откуда брать данные"), start);
    if (chosen.isEmpty())
        return;
    // Written to the model once; the edit's textChanged is blocked during refresh, which also
    // updates the missing-folder label.
    m_model.setText(SettingsField::DataFolder, chosen.toStdString());
    refresh();
}

// Catches only std::exception and shows what() decoded as UTF-8. The return value tells the caller
// whether the operation finished.
bool SettingsWindow::runShowingErrors(const std::function<void()>& operation) {
    try {
        operation();
        return true;
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromUtf8(e.what()));
        return false;
    }
}

// The model saves first, then each section in the order it was added. If any of them throws, the
// message is shown, the sections after it do not save, and the window stays open.
void SettingsWindow::Button1Click() {
    std::string problem;
    const bool saved = runShowingErrors([this, &problem] {
        problem = m_model.save();
        for (const auto& save : m_sectionSaves)
            save();
    });
    // Shows what the save changed, such as the FTP address looked up when the built-in FTP box is
    // ticked.
    refresh();
    // A copy that failed still counts as a save: its message is shown and the window then closes.
    if (saved && !problem.empty())
        MessageBox::show(this, QString::fromUtf8(problem.c_str()));
    if (saved)
        accept();
}

// Needs buildControls to have made Button1, which is found by name. For a section of height h, it
// is placed at 688, Button1 moves to 688+h and the page grows to 713+h.
void SettingsWindow::addSection(QWidget* section, std::function<void()> save) {
    // A section goes between the fields above it and "Сохранить и выйти", which stays last on the page, as the
    // button that saves every section too; Tab reaches the section's controls before it.
    auto* saveButton = m_page->findChild<QWidget*>("Button1");
    section->setParent(m_page);
    const int top = saveButton->y();
    const int sectionHeight = std::max(section->sizeHint().height(), section->minimumHeight());
    section->setGeometry(0, top, kClientWidth, sectionHeight);
    saveButton->move(saveButton->x(), top + sectionHeight);
    m_page->setFixedSize(kClientWidth, m_page->height() + sectionHeight);
    section->show();
    QWidget* last = section;
    // Follows the focus chain from the section while the widgets stay inside it, so last is its
    // final widget and Tab goes from there to the save button.
    for (QWidget* w = section->nextInFocusChain(); w != section && section->isAncestorOf(w); w = w->nextInFocusChain())
        last = w;
    QWidget::setTabOrder(last, saveButton);
    // Runs again because each section makes the page taller.
    fitToScreen();
    m_sectionSaves.push_back(std::move(save));
}

// The size is set before the base showEvent, so the centring below works from the fitted size.
void SettingsWindow::showEvent(QShowEvent* event) {
    refresh(); // the fields may have been changed through the model while the window was hidden
    fitToScreen();
    QDialog::showEvent(event);
    if (QScreen* s = screen()) {
        // Centred with its frame, as far as the frame is known by now.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Only the height is compared with the page. The width is always kClientWidth, plus the scroll
// bar's width when the page scrolls.
void SettingsWindow::fitToScreen() {
    // The page holds the window's own controls and the sections added below them.
    const QSize fitted = fittedSize(*this, QSize(kClientWidth, m_page->height()), freeArea(*this));
    // Lower than its page: the page scrolls, and the window widens by the scroll bar.
    const int bar = fitted.height() < m_page->height() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    // AlwaysOn rather than as-needed, so the bar always takes exactly the width reserved in bar.
    // For a page of 713+h pixels on a lower free area, the window becomes 272 plus that width.
    m_scroll->setVerticalScrollBarPolicy(bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedSize(kClientWidth + bar, fitted.height());
    m_scroll->setGeometry(0, 0, kClientWidth + bar, fitted.height());
}

} // namespace pt::ui
