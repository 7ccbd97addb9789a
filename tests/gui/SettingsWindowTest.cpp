// The settings window driven as the administrator uses it: find controls by name, click, type, save, close.

#include "settings/ui/SettingsWindow.h"
#include "WindowFontCheck.h"
#include "common/Error.h"
#include "common/ui/MessageBox.h"
#include "settings/IniDocument.h"
#include "settings/ui/SettingsControls.h"
#include "support/RecordingFtpSwitch.h"
#include "support/TempDir.h"
#include "web/ui/WebPasswordBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>

using namespace pt;
namespace fs = std::filesystem;

namespace {

// What the model's address function returns; Edit2 and the client's FTP server key are compared
// against it.
constexpr const char* kAddress = "192.0.2.44";

using pt::test::RecordingFtpSwitch;

/// A program folder with the settings window made over it, as start-up makes it.
struct Session {
    // prepare runs before the model is made, so it can write the ini files and set the start error
    // that the FTP switch will give the model.
    explicit Session(std::function<void(const test::TempDir&, RecordingFtpSwitch&)> prepare = {}) {
        if (prepare)
            prepare(dir, ftp);
        // The model gets the folder, the live settings, the recording FTP switch and a function
        // that gives this machine's address.
        model = std::make_unique<SettingsModel>(dir.path(), live, ftp, [] { return std::string(kAddress); });
        window = std::make_unique<ui::SettingsWindow>(*model);
    }
    template <class T> T* find(const char* name) const { return window->findChild<T*>(name); }
    // Reads system.ini afresh from disk; the default "<absent>" tells a missing key from an empty
    // value.
    std::string sys(const char* section, const char* key) const {
        return IniDocument::load(dir / "system.ini").read(section, key, "<absent>");
    }
    // The same for pagetally.ini, the client part's file.
    std::string cli(const char* section, const char* key) const {
        return IniDocument::load(dir / "pagetally.ini").read(section, key, "<absent>");
    }

    // Declared before model and window, so the folder, the live settings and the switch all
    // outlive them.
    test::TempDir dir;
    LiveSettings live;
    RecordingFtpSwitch ftp;
    std::unique_ptr<SettingsModel> model;
    std::unique_ptr<ui::SettingsWindow> window;
};

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void startsEmptyWithNoFiles();
    void edit6IsDisabledExactlyWhileCheckBox2IsTicked();
    void typingChangesOnlyTheLoadsDataFolder();
    void saveWritesBothFilesAndHides();
    void numberFieldWithLettersIsSavedAsZero();
    void saveErrorIsShownAndTheWindowStaysOpen();
    void closeBoxWritesNothing();
    void loadErrorIsShownAndTheWindowIsStillMade();
    void switchOnAtStartUpShowsTheFtpFolder();
    void fontAndPlaceOnTheScreen();
    void typedLogListTextChoosesTheItemItSpells();
    void eachControlChangesItsOwnSettingOnly();
};

// One row per control, named after it, so a failure names the control.
void SettingsWindowTest::controlsAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QRect>("geometry"); // a zero size: only the position is fixed
    QTest::addColumn<QString>("caption");
    const struct {
        const char* name;
        const char* type;
        QRect geometry;
        const char* caption;
    } rows[] = {
        {"Label1", "QLabel", {66, 0, 0, 0}, "Настройки серверной части"},
        {"CheckBox2", "QCheckBox", {2, 19, 270, 17}, "использовать встроенный &FTP"},
        {"Label12", "QLabel", {2, 42, 0, 0}, "&Откуда брать данные "},
        {"Edit6", "QLineEdit", {1, 61, 196, 21}, ""},
        {"Edit6Browse", "QPushButton", {200, 60, 72, 23}, "Об&зор…"},
        {"Label2", "QLabel", {61, 88, 0, 0}, "Настройки клиентской части"},
        {"Label3", "QLabel", {2, 107, 0, 0}, "Папка с логами"},
        {"Edit1", "QLineEdit", {2, 131, 270, 21}, ""},
        {"ComboBox1", "QComboBox", {2, 158, 270, 21}, "Все логи в один файл"},
        {"CheckBox1", "QCheckBox", {2, 187, 270, 17}, "&Копировать файлы отправленные на печать"},
        {"Label11", "QLabel", {3, 219, 0, 0}, "Удалять старые файлы"},
        {"SpinEdit1", "QSpinBox", {152, 214, 57, 22}, "0"},
        {"Label4", "QLabel", {232, 219, 0, 0}, "дней"},
        {"CheckBox3", "QCheckBox", {2, 251, 270, 17}, "&удалять логи если удален файл"},
        {"CheckBox4", "QCheckBox", {2, 283, 270, 17}, "отпровлять данные по &фтп"},
        {"Label5", "QLabel", {3, 313, 0, 0}, "фтп сервер"},
        {"Edit2", "QLineEdit", {0, 332, 270, 21}, ""},
        {"Label8", "QLabel", {3, 359, 0, 0}, "порт"},
        {"Edit3", "QLineEdit", {0, 378, 270, 21}, ""},
        {"Label6", "QLabel", {3, 409, 0, 0}, "логин"},
        {"Edit4", "QLineEdit", {0, 427, 270, 21}, ""},
        {"Label7", "QLabel", {2, 457, 0, 0}, "пароль"},
        {"Edit5", "QLineEdit", {0, 478, 270, 21}, ""},
        {"Label9", "QLabel", {0, 510, 0, 0}, "как часто синхронизировать в минутах"},
        {"SpinEdit2", "QSpinBox", {0, 532, 57, 22}, "0"},
        {"CheckBox5", "QCheckBox", {0, 567, 246, 17}, "&Мониторить только локальные  принтеры"},
        {"Label10", "QLabel", {0, 595, 0, 0}, "Принтеры за которыми не следить, через запятую"},
        {"Edit7", "QLineEdit", {0, 625, 270, 21}, ""},
        {"Label13", "QLabel", {3, 661, 0, 0}, "Загружать данные каждые"},
        {"SpinEdit3", "QSpinBox", {152, 656, 57, 22}, "60"},
        {"Label14", "QLabel", {232, 661, 0, 0}, "минут"},
        // Last on the page, below the web view's password box.
        {"Button1", "QPushButton", {0, 688 + ui::WebPasswordBox::kHeight, 270, 25}, "&Сохранить и выйти"},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString(r.name) << QString(r.type) << r.geometry << QString(r.caption);
}

// Each row of the table gets a freshly built window.
void SettingsWindowTest::controlsAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    Session s;
    QCOMPARE(s.window->windowTitle(), QString("Настройки"));
    // The web view's password below the window's own controls, on a page that scrolls when the screen is too low.
    QCOMPARE(s.find<QWidget>("SettingsPage")->size(), QSize(272, 713 + ui::WebPasswordBox::kHeight));
    auto* widget = s.window->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // Checked by class name, so a subclass also passes.
    QVERIFY(widget->inherits(qPrintable(type)));
    QCOMPARE(widget->pos(), geometry.topLeft());
    if (geometry.width() > 0)
        QCOMPARE(widget->size(), geometry.size());
    // Takes the text as each control type shows it. QAbstractButton covers both check boxes and
    // push buttons, and a spin box gives its text, 0 or 60.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget))
        shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        shown = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        shown = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        shown = combo->currentText();
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        shown = spin->text();
    QCOMPARE(shown, caption);
}

// Neither ini file exists, so no box is ticked and the log list has no item chosen.
void SettingsWindowTest::startsEmptyWithNoFiles() {
    Session s;
    for (auto* box : s.window->findChildren<QCheckBox*>())
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    auto* combo = s.find<QComboBox>("ComboBox1");
    QCOMPARE(combo->currentIndex(), -1);
    // Editable, so text that names no item can be typed, as the typed-text test does.
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QString("Все логи в один файл"));
    QCOMPARE(combo->itemText(1), QString("Логи разбивать по дате"));
    // The password field shows its text.
    QCOMPARE(s.find<QLineEdit>("Edit5")->echoMode(), QLineEdit::Normal);
    QVERIFY(s.find<QLineEdit>("Edit6")->isEnabled());
    // Making the window starts or stops nothing and writes no file.
    QVERIFY(s.ftp.calls.empty());
    QVERIFY(!fs::exists(s.dir / "system.ini"));
}

void SettingsWindowTest::edit6IsDisabledExactlyWhileCheckBox2IsTicked() {
    Session s;
    s.window->show();
    auto* box = s.find<QCheckBox>("CheckBox2");
    auto* edit6 = s.find<QLineEdit>("Edit6");
    // Clicks 5 px in, on the box itself, as a person ticks it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QTRY_VERIFY(box->isChecked());
    QVERIFY(!edit6->isEnabled());
    // Ticking points Edit6 at the ftp folder under the program folder and disables it. The folder
    // is made, and the live data folder follows at once.
    QCOMPARE(edit6->text(), QString::fromStdString((s.dir / "ftp").string()));
    // Edit2 shows this machine's address.
    QCOMPARE(s.find<QLineEdit>("Edit2")->text(), QString(kAddress));
    QVERIFY(fs::is_directory(s.dir / "ftp"));
    QCOMPARE(s.live.dataFolder(), (s.dir / "ftp").string());

    // Unticking enables Edit6 but keeps the ftp folder in it; neither click starts or stops the
    // server.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QTRY_VERIFY(!box->isChecked());
    QVERIFY(edit6->isEnabled());
    QCOMPARE(edit6->text(), QString::fromStdString((s.dir / "ftp").string()));
    QVERIFY(s.ftp.calls.empty());
}

void SettingsWindowTest::typingChangesOnlyTheLoadsDataFolder() {
    Session s;
    s.window->show();
    QTest::keyClicks(s.find<QLineEdit>("Edit4"), "agent");
    QTest::keyClicks(s.find<QLineEdit>("Edit5"), "Secret 1");
    QTest::keyClicks(s.find<QLineEdit>("Edit6"), "/srv/data");
    // Edit6 reaches the live settings on each key, so the load sees the new folder before any
    // save.
    QCOMPARE(s.live.dataFolder(), std::string("/srv/data"));
    // The FTP server hears of the account only through a save.
    QVERIFY(s.ftp.calls.empty());
    // The switch still holds default settings, because Edit4 and Edit5 have not reached it.
    QCOMPARE(s.ftp.settings, pt::FtpSettings{});
    QVERIFY(!fs::exists(s.dir / "system.ini"));
}

void SettingsWindowTest::saveWritesBothFilesAndHides() {
    Session s;
    fs::create_directory(s.dir / "data");
    QTest::keyClicks(s.find<QLineEdit>("Edit6"), QString::fromStdString((s.dir / "data").string()));
    QTest::keyClicks(s.find<QLineEdit>("Edit3"), "2121");
    QTest::keyClicks(s.find<QLineEdit>("Edit7"), "Fax");
    // Ticks CheckBox4; the built-in server stays off.
    QTest::mouseClick(s.find<QCheckBox>("CheckBox4"), Qt::LeftButton, {}, QPoint(5, 8));
    s.find<QComboBox>("ComboBox1")->setCurrentIndex(1);
    // Selecting all first makes the typed 15 replace the spin box's 60.
    s.find<QSpinBox>("SpinEdit3")->selectAll();
    QTest::keyClicks(s.find<QSpinBox>("SpinEdit3"), "15");
    // Queued so that the click lands inside exec's event loop; exec returns only when the dialog
    // closes.
    QTimer::singleShot(0, s.window.get(), [&] { QTest::mouseClick(s.find<QPushButton>("Button1"), Qt::LeftButton); });
    QCOMPARE(s.window->exec(), int(QDialog::Accepted));
    QVERIFY(!s.window->isVisible());
    QCOMPARE(s.sys("bd", "adress_t"), (s.dir / "data").string());
    QCOMPARE(s.sys("ftp_server", "port"), std::string("2121"));
    // The built-in server is off, so the save writes active=false and stops the switch once.
    QCOMPARE(s.sys("ftp_server", "active"), std::string("false"));
    QCOMPARE(s.cli("FTP", "true"), std::string("yes"));
    // Item 1 of the log list is saved as "no"; item 0 would be saved as "yes".
    QCOMPARE(s.cli("dir_log", "log name files date"), std::string("no"));
    QCOMPARE(s.cli("false_monitoring", "false_printer"), std::string("Fax"));
    QCOMPARE(s.sys("load", "interval_minutes"), std::string("15"));
    QCOMPARE(s.ftp.calls, std::vector<std::string>{"stop"});
}

void SettingsWindowTest::numberFieldWithLettersIsSavedAsZero() {
    Session s;
    s.window->show();
    auto* spin = s.find<QSpinBox>("SpinEdit1");
    auto* other = s.find<QSpinBox>("SpinEdit2");
    // Selected and replaced, so the box holds only the letters.
    spin->selectAll();
    QTest::keyClicks(spin, "abc");
    QCOMPARE(spin->text(), QString("abc"));
    // The number fields have no lower bound and step by 1.
    other->setFocus();
    // Two steps down from 0 give -2; there is no floor at zero.
    QTest::keyClick(other, Qt::Key_Down);
    QTest::keyClick(other, Qt::Key_Down);
    QCOMPARE(other->text(), QString("-2"));
    QTest::mouseClick(s.find<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_VERIFY(!s.window->isVisible());
    // The letters are saved as 0, and the -2 goes to both files.
    QCOMPARE(s.cli("dir_log", "del Print the file"), std::string("0"));
    QCOMPARE(s.cli("FTP", "time"), std::string("-2"));
    QCOMPARE(s.sys("ftp_server", "time"), std::string("-2"));
}

void SettingsWindowTest::saveErrorIsShownAndTheWindowStaysOpen() {
    // A folder named pagetally.ini stands where the file would go, so writing it fails.
    Session s([](const test::TempDir& dir, RecordingFtpSwitch&) { fs::create_directory(dir / "pagetally.ini"); });
    ui::MessageRecorder recorder;
    s.window->show();
    QTest::mouseClick(s.find<QPushButton>("Button1"), Qt::LeftButton);
    // Uses QTRY because the message may come through the event loop after the click.
    QTRY_COMPARE(recorder.messages().size(), std::size_t(1));
    QCOMPARE(recorder.messages().front(),
             QString::fromStdString("Unable to write to " + (s.dir / "pagetally.ini").string()));
    QVERIFY(s.window->isVisible());
    // system.ini is not written either.
    QCOMPARE(s.sys("bd", "adress_t"), std::string("<absent>")); // both files change or neither
}

void SettingsWindowTest::closeBoxWritesNothing() {
    Session s;
    s.window->show();
    // Ticks the built-in FTP box, which makes the ftp folder at once.
    QTest::mouseClick(s.find<QCheckBox>("CheckBox2"), Qt::LeftButton, {}, QPoint(5, 8));
    QTest::keyClicks(s.find<QLineEdit>("Edit4"), "agent");
    // Uses the close box, not Button1, so nothing is saved.
    QVERIFY(s.window->close());
    QTRY_VERIFY(!s.window->isVisible());
    QVERIFY(!fs::exists(s.dir / "system.ini"));
    QVERIFY(!fs::exists(s.dir / "pagetally.ini"));
    QVERIFY(s.ftp.calls.empty());
    // What was typed and ticked still counts: the FTP folder exists and is the data folder.
    QVERIFY(fs::is_directory(s.dir / "ftp"));
    QCOMPARE(s.live.dataFolder(), (s.dir / "ftp").string());
    // Shown again, the window keeps the ticked box and the typed login.
    s.window->show();
    QVERIFY(s.find<QCheckBox>("CheckBox2")->isChecked());
    QCOMPARE(s.find<QLineEdit>("Edit4")->text(), QString("agent"));
}

void SettingsWindowTest::loadErrorIsShownAndTheWindowIsStillMade() {
    // Made before the session, so it also records the message shown while the model is made.
    ui::MessageRecorder recorder;
    Session s([](const test::TempDir& dir, RecordingFtpSwitch& ftp) {
        dir.write("system.ini", "[ftp_server]\nactive=true\n");
        dir.write("pagetally.ini", "[FTP]\nlogin=agent\n");
        // The start that active=true makes the model attempt fails with this text.
        ftp.startError = "Could not bind socket. Address and port are already in use.";
    });
    // One message, the start error word for word.
    QCOMPARE(recorder.messages().size(), std::size_t(1));
    QCOMPARE(recorder.messages().front(), QString("Could not bind socket. Address and port are already in use."));
    QVERIFY(s.find<QCheckBox>("CheckBox2")->isChecked());
    QVERIFY(!s.find<QLineEdit>("Edit6")->isEnabled());
    // Every field is read before the server starts; the steps after the failed start (the address) were skipped.
    QCOMPARE(s.find<QLineEdit>("Edit4")->text(), QString("agent"));
    // system.ini is left exactly as written.
    QCOMPARE(s.dir.read("system.ini"), std::string("[ftp_server]\nactive=true\n"));
}

void SettingsWindowTest::switchOnAtStartUpShowsTheFtpFolder() {
    Session s([](const test::TempDir& dir, RecordingFtpSwitch&) {
        // active=true starts the server when the model is made.
        dir.write("system.ini", "[ftp_server]\nactive=true\nport=2121\n");
        dir.write("pagetally.ini", "[FTP]\nserver=10.1.1.1\nlogin=agent\n");
    });
    QVERIFY(s.find<QCheckBox>("CheckBox2")->isChecked());
    QVERIFY(!s.find<QLineEdit>("Edit6")->isEnabled());
    QCOMPARE(s.find<QLineEdit>("Edit6")->text(), QString::fromStdString((s.dir / "ftp").string()));
    QCOMPARE(s.find<QLineEdit>("Edit2")->text(), QString(kAddress));
    QCOMPARE(s.find<QLineEdit>("Edit4")->text(), QString("agent"));
    // pagetally.ini's server key is overwritten with this machine's address, replacing the one
    // written above.
    QCOMPARE(s.cli("FTP", "server"), std::string(kAddress));
    // One start and no stop.
    QCOMPARE(s.ftp.calls, std::vector<std::string>{"start"});
}

void SettingsWindowTest::fontAndPlaceOnTheScreen() {
    Session s;
    // The window's font family and point size are fixed.
    QCOMPARE(s.window->font().family(), QString("MS Sans Serif"));
    QCOMPARE(s.window->font().pointSize(), 8);
    QVERIFY(!s.window->isVisible()); // made hidden; shown only on demand
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QScreen* screen = s.window->screen();
    QVERIFY(screen);
    // The window must be within 2 px of the available area's centre, measured as a Manhattan
    // distance.
    const QPoint offset = s.window->frameGeometry().center() - screen->availableGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QString("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
    // The whole page shown when the screen has room for it; otherwise as much as fits, the page scrolling.
    const QSize page(272, 713 + ui::WebPasswordBox::kHeight);
    QCOMPARE(s.find<QWidget>("SettingsPage")->size(), page);
    QVERIFY(screen->availableGeometry().contains(s.window->frameGeometry()));
    // If the whole page fits, the window is exactly the page's size. Otherwise it is lower than
    // the page and wider than it.
    if (s.window->height() == page.height())
        QCOMPARE(s.window->width(), page.width());
    else
        QVERIFY(s.window->width() > page.width() && s.window->height() < page.height());
    // expectedFace may be empty, and then the face check is skipped.
    if (!test::expectedFace().isEmpty())
        QCOMPARE(QFontInfo(s.window->font()).family(), test::expectedFace());
    // The list from captionFaults must be empty; its entries are joined into the failure text.
    const QStringList faults = test::captionFaults(*s.window);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
}

void SettingsWindowTest::typedLogListTextChoosesTheItemItSpells() {
    const struct {
        const char* typed;
        const char* saved; // "<absent>": no item chosen, nothing written
    } cases[] = {{"Логи разбивать по дате", "no"}, {"Все логи в один файл", "yes"}, {"по дате", "<absent>"}};
    for (const auto& c : cases) {
        Session s;
        s.window->show();
        auto* combo = s.find<QComboBox>("ComboBox1");
        // Item 1 is chosen first, so typed text that matches no item must undo that choice.
        combo->setCurrentIndex(1); // chosen from the list first
        // Selected so that the typed keys replace the item's text.
        combo->lineEdit()->selectAll();
        for (QChar ch : QString::fromUtf8(c.typed)) { // key by key, as typed (keyClicks takes only ASCII)
            // Key_unknown with the character as its text inserts it as typed input.
            QTest::sendKeyEvent(QTest::Press, combo->lineEdit(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, combo->lineEdit(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        QCOMPARE(combo->currentText(), QString::fromUtf8(c.typed));
        s.find<QCheckBox>("CheckBox1")->click(); // another control's change leaves the typed text alone
        QCOMPARE(combo->currentText(), QString::fromUtf8(c.typed));
        QTest::mouseClick(s.find<QPushButton>("Button1"), Qt::LeftButton);
        QTRY_VERIFY(!s.window->isVisible());
        // Saved as "no" for item 1, "yes" for item 0, and "<absent>" when no item is chosen.
        QCOMPARE(s.cli("dir_log", "log name files date"), std::string(c.saved));
    }
}

// Each control, changed as a person changes it, changes the setting the window's table gives it and no other (the
// built-in FTP box also points the data folder at the FTP folder and shows this machine's address).
void SettingsWindowTest::eachControlChangesItsOwnSettingOnly() {
    Session s;
    s.window->show();
    // Every field's value in kSettingsFields order: text and numbers as text, check boxes as on or
    // off, and the log list as its item index.
    const auto state = [&] {
        std::vector<std::string> values;
        for (const SettingsFieldInfo& info : kSettingsFields) {
            switch (info.kind) {
            case FieldKind::Text:
            case FieldKind::Number:
                values.push_back(s.model->text(info.field));
                break;
            case FieldKind::Check:
                values.push_back(s.model->isChecked(info.field) ? "on" : "off");
                break;
            case FieldKind::Choice:
                values.push_back(std::to_string(s.model->logItem()));
                break;
            }
        }
        return values;
    };
    // For each field, changes its control once and compares every field before and after.
    for (const SettingsFieldInfo& info : kSettingsFields) {
        const QString control = QString::fromUtf8(ui::controlName(info.field));
        QWidget* widget = s.window->findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        const std::vector<std::string> before = state();
        switch (info.kind) {
        case FieldKind::Text:
            // Appends 7, so the text always differs from before.
            QTest::keyClicks(qobject_cast<QLineEdit*>(widget), "7");
            break;
        case FieldKind::Number:
            QTest::keyClicks(qobject_cast<QSpinBox*>(widget), "7");
            break;
        case FieldKind::Check:
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2));
            break;
        case FieldKind::Choice:
            // Index 1 differs from the window's start, where no item is chosen.
            qobject_cast<QComboBox*>(widget)->setCurrentIndex(1);
            break;
        }
        const std::vector<std::string> after = state();
        for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
            const SettingsField other = kSettingsFields[i].field;
            // The built-in FTP box may also change the data folder and the FTP address.
            const bool mayChange = other == info.field ||
                                   (info.field == SettingsField::BuiltInFtp &&
                                    (other == SettingsField::DataFolder || other == SettingsField::FtpAddress));
            // The field's own value must change, and fields that are not allowed to change must
            // stay equal.
            if (other == info.field)
                QVERIFY2(after[i] != before[i], qPrintable(control + " leaves " + QString::fromUtf8(info.name)));
            else if (!mayChange)
                QVERIFY2(after[i] == before[i],
                         qPrintable(control + " changes " + QString::fromUtf8(kSettingsFields[i].name)));
        }
    }
}

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
