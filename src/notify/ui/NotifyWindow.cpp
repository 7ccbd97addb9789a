/*
 * Builds the notification settings dialog: one group of fields and a test button per channel, plus
 * the common fields. Each field writes its edits into m_settings, an in-memory copy. That copy is
 * reloaded from system.ini and pushed into the widgets by refresh when the dialog opens, and
 * written back only by save. A test runs sendTestMessage on a worker thread with a copy of the
 * settings. A QFutureWatcher per channel reports the answer back on the GUI thread and allows one
 * running test per channel.
 */
#include "notify/ui/NotifyWindow.h"

#include "common/ui/MessageBox.h"
#include "common/ui/WindowFont.h"
#include "notify/NotifyCommand.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pt::ui {
namespace {

using notify::Channel;
using notify::NotifyKey;

// Pairs a settings key with the caption shown in front of its field.
struct FieldPlace {
    NotifyKey key;
    const char* caption;
};

struct ChannelPlace {
    Channel channel;
    const char* title;
    std::vector<FieldPlace> fields;
};

// Built once. The order of entries sets the order of the group boxes in the dialog.
const std::vector<ChannelPlace>& channelPlaces() {
    static const std::vector<ChannelPlace> places = {
        {Channel::Mail,
         "Электронная почта",
         {{NotifyKey::SmtpHost, "Сервер SMTP"},
          {NotifyKey::SmtpPort, "Порт"},
          {NotifyKey::SmtpSecurity, "Защита"},
          {NotifyKey::SmtpUser, "Пользователь"},
          {NotifyKey::SmtpPassword, "Пароль"},
          {NotifyKey::MailFrom, "Отправитель"},
          {NotifyKey::MailTo, "Получатели (через запятую)"}}},
        {Channel::Telegram, "Telegram", {{NotifyKey::TelegramToken, "Ключ бота"}, {NotifyKey::TelegramChat, "Чат"}}},
        {Channel::Webhook, "Webhook", {{NotifyKey::WebhookUrl, "Адрес (POST JSON)"}}},
    };
    return places;
}

// Indexes kNotifyKeys by the key's numeric value, so entry i of that table must describe key i.
// m_fields and the secret check rely on the same rule.
const char* keyName(NotifyKey key) {
    return notify::kNotifyKeys[static_cast<std::size_t>(key)].name;
}

// Channel values serve directly as indices into the three-entry arrays m_answers, m_testButtons
// and m_tests, so they must stay within 0..2.
std::size_t indexOf(Channel channel) {
    return static_cast<std::size_t>(channel);
}

} // namespace

NotifyWindow::NotifyWindow(std::filesystem::path programFolder, QWidget* parent)
    : QDialog(parent), m_systemIni(std::move(programFolder) / "system.ini") {
    setObjectName("NotifyWindow");
    setWindowTitle("Уведомления");
    setFont(windowFont());
    build();
    m_settings = notify::NotifySettings::fromSystemIni(m_systemIni);
    refresh();
}

void NotifyWindow::build() {
    auto* layout = new QVBoxLayout(this);
    // Creates the widget for one key and records it in m_fields, so refresh can fill it later.
    // Every change goes straight into m_settings. Line-edit text is trimmed first; the combo's
    // text is stored as chosen.
    auto addField = [this](QFormLayout* form, const FieldPlace& place) {
        QWidget* field = nullptr;
        const NotifyKey key = place.key;
        if (key == NotifyKey::SmtpSecurity) {
            auto* combo = new QComboBox(this);
            combo->addItems({"starttls", "tls", "none"});
            connect(combo, &QComboBox::currentTextChanged, this,
                    [this](const QString& text) { m_settings.setValue(NotifyKey::SmtpSecurity, text.toStdString()); });
            field = combo;
        } else {
            auto* edit = new QLineEdit(this);
            // Keys flagged secret, such as the SMTP password, are shown masked.
            if (notify::kNotifyKeys[static_cast<std::size_t>(key)].secret)
                edit->setEchoMode(QLineEdit::Password);
            connect(edit, &QLineEdit::textChanged, this,
                    [this, key](const QString& text) { m_settings.setValue(key, text.trimmed().toStdString()); });
            field = edit;
        }
        field->setObjectName(keyName(key));
        m_fields[static_cast<std::size_t>(key)] = field;
        form->addRow(place.caption, field);
    };
    for (const ChannelPlace& place : channelPlaces()) {
        auto* box = new QGroupBox(place.title, this);
        auto* form = new QFormLayout(box);
        for (const FieldPlace& field : place.fields)
            addField(form, field);
        auto* row = new QHBoxLayout;
        auto* button = new QPushButton("Отправить пробное сообщение", box);
        button->setObjectName(QString("test_") + notify::channelName(place.channel));
        // Without auto-default, Enter typed in a field does not press this button.
        button->setAutoDefault(false);
        auto* answer = new QLabel(box);
        answer->setObjectName(QString("answer_") + notify::channelName(place.channel));
        answer->setTextFormat(Qt::PlainText); // the server's words
        answer->setWordWrap(true);
        row->addWidget(button);
        row->addWidget(answer, 1);
        form->addRow(row);
        const Channel channel = place.channel;
        connect(button, &QPushButton::clicked, this, [this, channel] { sendTest(channel); });
        m_testButtons[indexOf(channel)] = button;
        m_answers[indexOf(channel)] = answer;
        layout->addWidget(box);
    }
    // Settings that belong to no channel, so this group gets no test button.
    auto* common = new QGroupBox("Что и когда отправлять", this);
    auto* form = new QFormLayout(common);
    addField(form, {NotifyKey::Office, "Офис (пусто - имя компьютера)"});
    addField(form, {NotifyKey::ForecastDays, "Прогноз замены картриджа, дней"});
    addField(form, {NotifyKey::DigestTime, "Сводка раз в день в ЧЧ:ММ (пусто - после каждой загрузки)"});
    layout->addWidget(common);
    auto* buttons = new QHBoxLayout;
    auto* saveButton = new QPushButton("Сохранить", this);
    saveButton->setObjectName("save");
    saveButton->setAutoDefault(false);
    // The dialog closes only when writing succeeds. On failure save has already shown the error,
    // and the dialog stays open with the edits.
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    auto* closeButton = new QPushButton("Закрыть", this);
    closeButton->setObjectName("close");
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
}

// Widgets never created leave null entries in m_fields and are skipped. The signal blocker keeps
// the change handlers from writing the loaded value back into m_settings. A combo value that is
// not in its list shows the first item instead.
void NotifyWindow::refresh() {
    for (const notify::NotifyKeyInfo& info : notify::kNotifyKeys) {
        QWidget* field = m_fields[static_cast<std::size_t>(info.key)];
        if (!field)
            continue;
        const QString value = QString::fromStdString(m_settings.value(info.key));
        const QSignalBlocker blocker(field);
        if (auto* combo = qobject_cast<QComboBox*>(field))
            combo->setCurrentText(combo->findText(value) < 0 ? combo->itemText(0) : value);
        else if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->setText(value);
    }
}

void NotifyWindow::showEvent(QShowEvent* event) {
    // What the file says now: it may have been edited by hand since the window was last open.
    m_settings = notify::NotifySettings::fromSystemIni(m_systemIni);
    refresh();
    QDialog::showEvent(event);
}

// Any std::exception from writing becomes a message box and a false result, which the save button
// uses to keep the dialog open.
bool NotifyWindow::save() {
    try {
        m_settings.save(m_systemIni);
        return true;
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromUtf8(e.what()));
        return false;
    }
}

// A non-null m_tests[i] marks a test in progress, and further clicks are ignored until it ends.
// The watcher is parented to the dialog.
void NotifyWindow::sendTest(Channel channel) {
    const std::size_t i = indexOf(channel);
    if (m_tests[i])
        return; // one test per channel at a time
    m_testButtons[i]->setEnabled(false);
    m_answers[i]->setText("отправляется...");
    auto* watcher = new QFutureWatcher<notify::SendResult>(this);
    m_tests[i] = watcher;
    // The finished signal arrives on the GUI thread, so touching widgets here is fine. Clearing
    // m_tests[i] re-arms the channel, and deleteLater frees the watcher after this handler
    // returns.
    connect(watcher, &QFutureWatcher<notify::SendResult>::finished, this, [this, i, channel, watcher] {
        m_answers[i]->setText(QString::fromStdString(notify::testResultText(channel, watcher->result())));
        m_testButtons[i]->setEnabled(true);
        m_tests[i] = nullptr;
        watcher->deleteLater();
    });
    // The worker gets a copy of the values as typed and touches no widget.
    watcher->setFuture(
        QtConcurrent::run([settings = m_settings, channel] { return notify::sendTestMessage(settings, channel); }));
}

// The button is placed by fixed geometry rather than a layout. Using notifyWindow as the
// connection context drops the connection if the window is destroyed. exec shows the dialog
// modally.
QWidget* notifyButtonRow(NotifyWindow& notifyWindow) {
    auto* row = new QWidget;
    row->setObjectName("notifyRow");
    row->setFixedHeight(28);
    auto* button = new QPushButton("Уве&домления...", row);
    button->setObjectName("notifyButton");
    button->setAutoDefault(false);
    button->setGeometry(0, 1, 270, 25);
    QObject::connect(button, &QPushButton::clicked, &notifyWindow, [&notifyWindow] { notifyWindow.exec(); });
    return row;
}

// The label is owned by the window. The QPointer turns null if the label is deleted, so a late
// update does nothing.
void showNotifyStatus(QMainWindow& window, notify::Notifier& notifier) {
    auto* label = new QLabel(&window);
    label->setObjectName("notifyStatus");
    label->setTextFormat(Qt::PlainText); // a server's answer is outside text
    window.statusBar()->addPermanentWidget(label);
    auto update = [label = QPointer<QLabel>(label), &notifier] {
        if (label)
            label->setText(QString::fromStdString(notifier.statusLine()));
    };
    update();
    // Heard on the sending thread; the label changes on the window's thread, if it still exists then.
    notifier.setListener([update] { QMetaObject::invokeMethod(qApp, update, Qt::QueuedConnection); });
}

} // namespace pt::ui
