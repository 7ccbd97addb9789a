// The notifications window driven as the administrator uses it, the button that opens it from the settings, and
// the status bar's field.

#include "notify/ui/NotifyWindow.h"
#include "settings/IniDocument.h"
#include "settings/LiveSettings.h"
#include "settings/SettingsModel.h"
#include "settings/ui/SettingsWindow.h"
#include "support/RecordingFtpSwitch.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace pt;

// QtTest runs each private slot of this class as a separate test, in the order declared.
class NotifyWindowTest : public QObject {
    Q_OBJECT
private slots:
    void fieldsShowTheSectionAndSaveIt();
    void testButtonSaysWhatTheServerAnswered();
    void settingsWindowOpensIt();
    void statusBarFollowsTheChannels();
};

void NotifyWindowTest::fieldsShowTheSectionAndSaveIt() {
    // Each test gets its own temporary program folder, so no test sees another's system.ini.
    test::TempDir dir;
    // The [bd] section is written only so the check on saved.read("bd", "adress_t") can show that
    // saving the notify fields leaves other sections as they were.
    dir.write("system.ini", "[bd]\r\nadress_t=/data\r\n[notify]\r\nsmtp_host=mail.office\r\nsmtp_security=tls\r\n"
                            "smtp_password=old\r\n");
    ::chmod((dir / "system.ini").c_str(), 0644);
    ui::NotifyWindow window(dir.path());
    window.show();
    auto* host = window.findChild<QLineEdit*>("smtp_host");
    auto* password = window.findChild<QLineEdit*>("smtp_password");
    auto* security = window.findChild<QComboBox*>("smtp_security");
    QVERIFY(host && password && security);
    QCOMPARE(host->text(), QString("mail.office"));
    // The file has no smtp_port, so this "587" must come from the window itself.
    QCOMPARE(window.findChild<QLineEdit*>("smtp_port")->text(), QString("587"));
    QCOMPARE(security->currentText(), QString("tls"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(!window.findChild<QLineEdit*>("telegram_api")); // hidden keys have no field

    // The field is cleared first because keyClicks appends to the existing "old".
    password->clear();
    QTest::keyClicks(password, "n3w-secret");
    QTest::keyClicks(window.findChild<QLineEdit*>("mail_to"), "a@office, b@office");
    security->setCurrentText("starttls");
    QTest::mouseClick(window.findChild<QPushButton*>("save"), Qt::LeftButton);
    // Save closes the window, so the window going hidden is the first sign the save went through.
    QVERIFY(!window.isVisible());
    const IniDocument saved = IniDocument::load(dir / "system.ini");
    QCOMPARE(saved.read("bd", "adress_t"), std::string("/data"));
    QCOMPARE(saved.read("notify", "smtp_password"), std::string("n3w-secret"));
    QCOMPARE(saved.read("notify", "mail_to"), std::string("a@office, b@office"));
    QCOMPARE(saved.read("notify", "smtp_security"), std::string("starttls"));
    struct stat st {};
    QCOMPARE(::stat((dir / "system.ini").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and leaves only the permission bits, which must
    // be owner read and write alone.
    QCOMPARE(st.st_mode & 0777, 0600u);
}

void NotifyWindowTest::testButtonSaysWhatTheServerAnswered() {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "posts");
    // The receiver stores each request it gets as a record under posts, which receivedRecords
    // reads back below.
    auto receiver = test::LoopbackServer::postReceiver((dir / "posts").string());
    ui::NotifyWindow window(dir.path());
    window.show();
    // The values as typed, not saved yet.
    QTest::keyClicks(window.findChild<QLineEdit*>("webhook_url"), QString::fromStdString(receiver.httpBase() + "/h"));
    window.findChild<QLineEdit*>("office")->insert("Север <b>"); // keyClicks takes Latin-1 only
    auto* button = window.findChild<QPushButton*>("test_webhook");
    auto* answer = window.findChild<QLabel*>("answer_webhook");
    QVERIFY(button && answer);
    // Plain text means the "<b>" typed into the office field would show literally in the answer
    // and not as markup.
    QCOMPARE(answer->textFormat(), Qt::PlainText);
    QTest::mouseClick(button, Qt::LeftButton);
    // The macro keeps processing events while it polls, for up to 20 s, so the answer may arrive
    // after the click has returned.
    QTRY_VERIFY_WITH_TIMEOUT(answer->text().startsWith("webhook: отправлено; ответ сервера: HTTP 200"), 20000);
    QVERIFY(button->isEnabled());
    auto got = test::receivedRecords((dir / "posts").string());
    // Exactly one record means one click sent one message, whose JSON kind is "test" and whose
    // office matches the field byte for byte.
    QCOMPARE(got.size(), std::size_t{1});
    QCOMPARE(got[0]["json.kind"], std::string("test"));
    QCOMPARE(got[0]["json.office"], std::string("Север <b>"));
    QVERIFY(!std::filesystem::exists(dir / "system.ini")); // trying is not saving

    // A channel not set up says what it lacks.
    QTest::mouseClick(window.findChild<QPushButton*>("test_mail"), Qt::LeftButton);
    auto* mailAnswer = window.findChild<QLabel*>("answer_mail");
    // This folder has no system.ini and no host was typed, so the mail channel names smtp_host as
    // what it lacks.
    QTRY_COMPARE(mailAnswer->text(),
                 QString("почта: не отправлено: канал не настроен: не задан сервер почты (smtp_host)"));
}

void NotifyWindowTest::settingsWindowOpensIt() {
    test::TempDir dir;
    LiveSettings live;
    test::RecordingFtpSwitch ftp;
    SettingsModel model(dir.path(), live, ftp, [] { return std::string("192.0.2.44"); });
    ui::SettingsWindow settings(model);
    ui::NotifyWindow window(dir.path(), &settings);
    auto* page = settings.findChild<QWidget*>("SettingsPage");
    QVERIFY(page);
    // The page height and the save button's position are taken before the section is added, so the
    // checks below measure what addSection changed.
    const int before = page->height();
    auto* save = settings.findChild<QPushButton*>("Button1");
    const int saveTop = save->y();
    settings.addSection(ui::notifyButtonRow(window), [] {});
    auto* button = settings.findChild<QPushButton*>("notifyButton");
    QVERIFY(button);
    // On the settings page below its other controls and above "Сохранить и выйти", within the page, which scrolls
    // to it; Tab goes from the section to the save button.
    QCOMPARE(page->height(), before + 28);
    const QRect onPage(button->mapTo(page, QPoint(0, 0)), button->size());
    QVERIFY(page->rect().contains(onPage));
    // The row sits where the save button stood, and the button has moved below it.
    QVERIFY(onPage.top() >= saveTop);
    QVERIFY(save->y() > onPage.bottom());
    QCOMPARE(button->nextInFocusChain(), save);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    auto* area = settings.findChild<QScrollArea*>("SettingsScroll");
    area->ensureWidgetVisible(button);
    QVERIFY(area->viewport()->rect().contains(
        QRect(button->mapTo(area->viewport(), QPoint(0, 0)), button->size())));
    bool shown = false;
    // A zero-delay timer fires only once an event loop runs, so shown can be true only if the
    // click opens the window in a loop of its own, as a modal exec does; reject then ends that
    // loop and lets mouseClick return.
    QTimer::singleShot(0, &window, [&] {
        shown = window.isVisible();
        window.reject();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(shown);
}

void NotifyWindowTest::statusBarFollowsTheChannels() {
    test::TempDir dir;
    // Nothing listens on the closed loopback port, so every webhook send fails.
    dir.write("system.ini", "[notify]\r\nwebhook_url=http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) +
                                "/h\r\nforecast_days=0\r\n");
    notify::Notifier notifier(dir.path());
    QMainWindow window;
    ui::showNotifyStatus(window, notifier);
    auto* label = window.statusBar()->findChild<QLabel*>("notifyStatus");
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Before anything has been sent, the field reports all is well.
    QCOMPARE(label->text(), QString("Уведомления: в порядке"));
    history::HistoryStore history(history::HistoryStore::fileIn(dir.path()));
    const std::vector<history::PrinterWarning> warnings{
        {"PC1", "HP", history::WarningKind::Silent, "нет данных 9 дн.", "silent:1"}};
    // An empty string from afterLoad means the single Silent warning was taken without complaint.
    QCOMPARE(notifier.afterLoad(history, warnings, {}), std::string());
    notifier.startSending();
    // Only the prefix is compared, because the retry time that follows depends on when the failure
    // happened.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith("Уведомления: webhook - не отправлено, повтор в "), 20000);
}

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(NotifyWindowTest)
#include "NotifyWindowTest.moc"
