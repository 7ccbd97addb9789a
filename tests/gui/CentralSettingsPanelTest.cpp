// The settings window's section "Центральный сервер": its fields from system.ini, "Проверить" against a private
// PostgreSQL, and the save with the window's own.

#include "central/ui/CentralSettingsPanel.h"
#include "settings/IniFile.h"
#include "settings/ui/SettingsWindow.h"
#include "support/PostgresServer.h"
#include "support/RecordingFtpSwitch.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace pt;

class CentralSettingsPanelTest : public QObject {
    Q_OBJECT
private slots:
    void checkSaysWhatTheServerAnsweredAndTheWindowSavesTheFields();
};

void CentralSettingsPanelTest::checkSaysWhatTheServerAnsweredAndTheWindowSavesTheFields() {
    test::PostgresServer pg;
    QVERIFY2(pg.started(), pg.error().c_str());
    test::TempDir home;
    // The url's second part is a wrong password, so the first check fails at the login; the office
    // is read back below.
    home.write("system.ini", "[central]\r\nurl=" + pg.url("postgres", "wrong") + "\r\noffice=Север\r\n");
    LiveSettings live;
    test::RecordingFtpSwitch ftp;
    SettingsModel model(home.path(), live, ftp, [] { return std::string("192.0.2.44"); });
    ui::SettingsWindow window(model);
    // The size before the section is added, compared below to see that the window grew to hold it.
    const QSize before = window.size();
    auto* panel = new ui::CentralSettingsPanel(home / "system.ini");
    // findChild reaches the panel's fields only because addSection puts the panel inside the
    // window; the lambda is the save that Button1Click runs.
    window.addSection(panel, [panel] { panel->save(); });
    QVERIFY(window.height() > before.height());
    auto* url = window.findChild<QLineEdit*>("CentralUrl");
    auto* office = window.findChild<QLineEdit*>("CentralOffice");
    auto* check = window.findChild<QPushButton*>("CentralCheck");
    auto* answer = window.findChild<QLabel*>("CentralAnswer");
    QVERIFY(url && office && check && answer);
    QCOMPARE(office->text(), QString("Север"));

    // The wrong password: the answer says what to check, as plain text.
    check->click();
    // The check ends off the test thread, so the test polls for up to 20 s until the button is
    // enabled again and "Проверка…" is replaced.
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled() && answer->text() != "Проверка…", 20000);
    QVERIFY2(answer->text().contains("имя пользователя или пароль"), qPrintable(answer->text()));
    // Plain text keeps the server's answer from being read as rich-text markup.
    QCOMPARE(answer->textFormat(), Qt::PlainText);

    url->setText(QString::fromStdString(pg.url()));
    check->click();
    // With the right url the answer starts with "Соединение установлено" and tells that «Север»
    // has sent no history yet.
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled() && answer->text().startsWith("Соединение установлено"), 20000);
    QVERIFY2(answer->text().contains("«Север» ещё не передавал историю"), qPrintable(answer->text()));
    // Checked, not saved: system.ini keeps the old address until "Сохранить и выйти".
    QCOMPARE(IniFile(home / "system.ini").readString("central", "url"), pg.url("postgres", "wrong"));
    // "Сохранить и выйти" writes the window's own fields and runs the panel's save, so both url
    // and office reach system.ini.
    window.Button1Click();
    QCOMPARE(IniFile(home / "system.ini").readString("central", "url"), pg.url());
    QCOMPARE(IniFile(home / "system.ini").readString("central", "office"), std::string("Север"));
}

QTEST_MAIN(CentralSettingsPanelTest)
#include "CentralSettingsPanelTest.moc"
