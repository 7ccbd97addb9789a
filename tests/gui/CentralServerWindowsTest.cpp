// The windows of the central server against a private PostgreSQL: the settings window's section
// "Центральный сервер" (its fields from system.ini, "Проверить", the save with the window's own) and the
// statistics window's scope "вся организация".

#include "central/CentralPush.h"
#include "central/OrgStatistics.h"
#include "central/PgConnection.h"
#include "central/ui/CentralSettingsPanel.h"
#include "history/ui/StatisticsWindow.h"
#include "settings/IniFile.h"
#include "settings/ui/SettingsWindow.h"
#include "support/PostgresServer.h"
#include "support/RecordingFtpSwitch.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace pt;

class CentralServerWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void checkSaysWhatTheServerAnsweredAndTheWindowSavesTheFields();
    void statisticsWindowShowsTheOrganisationWhenAsked();
};

void CentralServerWindowsTest::checkSaysWhatTheServerAnsweredAndTheWindowSavesTheFields() {
    test::PostgresServer pg;
    QVERIFY2(pg.started(), pg.error().c_str());
    test::TempDir home;
    // The url's second part is a wrong password, so the first check fails at the login; "Север" is
    // the office that the second check's answer names.
    home.write("system.ini", "[central]\r\nurl=" + pg.url("postgres", "wrong") + "\r\noffice=Север\r\n");
    LiveSettings live;
    test::RecordingFtpSwitch ftp;
    SettingsModel model(home.path(), live, ftp, [] { return std::string("192.0.2.44"); });
    ui::SettingsWindow window(model);
    auto* page = window.findChild<QWidget*>("SettingsPage");
    QVERIFY(page);
    // The page's height before the section is added, against which the growth is measured below.
    const int before = page->height();
    auto* save = window.findChild<QPushButton*>("Button1");
    // Where "Сохранить и выйти" stands before the section; the panel must take exactly this top.
    const int saveTop = save->y();
    auto* panel = new ui::CentralSettingsPanel(home / "system.ini");
    // findChild finds the panel's fields below only because addSection puts the panel inside the
    // window; the lambda is what Button1Click later runs to save the panel's fields.
    window.addSection(panel, [panel] { panel->save(); });
    // The section stands where "Сохранить и выйти" stood, which stays last on the page; the page scrolls when the
    // screen is too low for it.
    QCOMPARE(panel->y(), saveTop);
    QCOMPARE(save->y(), panel->geometry().bottom() + 1);
    // The page grows by exactly the panel's height, nothing more, because the save button only
    // moves down.
    QCOMPARE(page->height(), before + panel->height());
    auto* url = window.findChild<QLineEdit*>("CentralUrl");
    auto* office = window.findChild<QLineEdit*>("CentralOffice");
    auto* check = window.findChild<QPushButton*>("CentralCheck");
    auto* answer = window.findChild<QLabel*>("CentralAnswer");
    QVERIFY(url && office && check && answer);
    QCOMPARE(office->text(), QString("Север"));

    // The wrong password: the answer says what to check, as plain text.
    check->click();
    // The check ends off the test thread, so the test polls for up to 20 s until the button is
    // enabled again and the placeholder "Проверка…" is gone.
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled() && answer->text() != "Проверка…", 20000);
    QVERIFY2(answer->text().contains("имя пользователя или пароль"), qPrintable(answer->text()));
    // Plain text keeps the server's answer from being read as rich-text markup.
    QCOMPARE(answer->textFormat(), Qt::PlainText);

    url->setText(QString::fromStdString(pg.url()));
    check->click();
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled() && answer->text().startsWith("Соединение установлено"), 20000);
    QVERIFY2(answer->text().contains("«Север» ещё не передавал историю"), qPrintable(answer->text()));
    // Checked, not saved: system.ini keeps the old address until "Сохранить и выйти".
    QCOMPARE(IniFile(home / "system.ini").readString("central", "url"), pg.url("postgres", "wrong"));
    // The window's "Сохранить и выйти" also runs the panel's save registered with addSection.
    window.Button1Click();
    QCOMPARE(IniFile(home / "system.ini").readString("central", "url"), pg.url());
    QCOMPARE(IniFile(home / "system.ini").readString("central", "office"), std::string("Север"));
}

void CentralServerWindowsTest::statisticsWindowShowsTheOrganisationWhenAsked() {
    namespace h = pt::history;
    test::PostgresServer pg;
    QVERIFY2(pg.started(), pg.error().c_str());
    test::TempDir home;
    const h::Day day = *h::parseIsoDay("2026-12-01");
    // The clock lambda reads now by reference, so moving now forward a day makes the two loads
    // fall on 2026-12-01 09:00 and 2026-12-02 09:00.
    h::LocalSeconds now = day * h::kSecondsPerDay + 9 * 3600;
    {
        h::HistoryStore history(h::HistoryStore::fileIn(home.path()), h::HistoryClock{[&] { return now; }});
        LoadedPrinter hp{"PC1", "HP", 100, 0};
        history.appendLoad({hp});
        now += h::kSecondsPerDay;
        hp.pages = 40;
        history.appendLoad({hp});
        // Queued inside the block, while the store is still open; the push below reads the file
        // afresh.
        central::CentralQueue::enqueue(history);
    }
    // Sends the queued history as office "Юг" with a 15 s deadline; an empty error means every row
    // arrived.
    const auto pushed = central::pushQueued({pg.url(), "Юг"}, h::HistoryStore::fileIn(home.path()),
                                            std::chrono::steady_clock::now() + std::chrono::seconds(15));
    QCOMPARE(pushed.error, std::string());

    // Opened on day + 1, the day of the second load, which is the row the scopes below show.
    ui::StatisticsWindow window(h::HistoryStore::fileIn(home.path()), day + 1, {});
    auto* scope = window.findChild<QComboBox*>("ScopeBox");
    QVERIFY(scope);
    QVERIFY(scope->isHidden()); // no central server: no scope to choose
    // Every query opens a connection of its own from the url copied into the lambda.
    window.setOrganisation([url = pg.url()](const h::Period& period, h::Grouping grouping) {
        central::PgConnection conn(url);
        return central::asStatistics(central::queryOrgStatistics(conn, period, {false, grouping}));
    });
    QVERIFY(!scope->isHidden());
    // Index 1 is the whole organisation, whose rows carry the office name, as in "Юг — PC1\HP".
    scope->setCurrentIndex(1);
    // The query runs in the background, so the test waits until isQuerying turns false.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isQuerying(), 20000);
    QCOMPARE(window.shown().rows.size(), std::size_t(1));
    QCOMPARE(window.shown().rows[0].name, std::string("Юг — PC1\\HP"));
    QCOMPARE(window.shown().rows[0].pages, std::int64_t(40));
    // Back to index 0, the local scope, whose row has no office prefix.
    scope->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isQuerying(), 20000);
    QCOMPARE(window.shown().rows.size(), std::size_t(1));
    QCOMPARE(window.shown().rows[0].name, std::string("PC1\\HP"));
}

QTEST_MAIN(CentralServerWindowsTest)
#include "CentralServerWindowsTest.moc"
