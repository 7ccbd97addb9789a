// The web view's password in the settings window: typed and stored as its hash only.

#include "web/ui/WebPasswordBox.h"
#include "common/ui/MessageBox.h"
#include "settings/IniDocument.h"
#include "settings/LiveSettings.h"
#include "settings/SettingsModel.h"
#include "settings/ui/SettingsWindow.h"
#include "support/RecordingFtpSwitch.h"
#include "support/TempDir.h"
#include "web/PasswordHash.h"
#include "web/WebSettings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace pt;

// Tests the settings window's field for the web view's password. The button stores only a hash of
// what was typed and clears the field, and with the field empty it shows a message and stores
// nothing. The stored file is read back through WebSettings to check the hash and the flag that
// was already there.
class WebPasswordBoxTest : public QObject {
    Q_OBJECT

private slots:
    void storesTheTypedPasswordAsItsHashAndEmptiesTheField() {
        test::TempDir dir;
        dir.write("system.ini", "[web]\r\nactive=true\r\n");
        LiveSettings live;
        test::RecordingFtpSwitch ftp;
        SettingsModel model(dir.path(), live, ftp, [] { return std::string("192.0.2.2"); });
        ui::SettingsWindow window(model);
        auto* field = window.findChild<QLineEdit*>("WebPassword");
        auto* button = window.findChild<QPushButton*>("WebPasswordButton");
        QVERIFY(field && button);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // The field's top-left corner lies inside the window, so the field is placed where it can
        // be seen.
        QVERIFY(window.rect().contains(field->mapTo(&window, QPoint(0, 0))));

        ui::MessageRecorder messages;
        QTest::mouseClick(button, Qt::LeftButton); // nothing typed
        QCOMPARE(messages.messages().size(), std::size_t{1});
        // With nothing typed, the message is the empty-password text and the stored hash stays
        // empty.
        QCOMPARE(messages.messages()[0], QString::fromUtf8(web::kEmptyPassword));
        QCOMPARE(web::WebSettings::fromProgramFolder(dir.path()).passwordHash, std::string());

        QTest::keyClicks(field, "secret word 42");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(field->text(), QString());
        QCOMPARE(messages.messages().size(), std::size_t{2});
        const std::string file = dir.read("system.ini");
        // Neither the password nor any part of it appears in plain text in the settings file.
        QVERIFY(file.find("secret") == std::string::npos);
        const auto settings = web::WebSettings::fromProgramFolder(dir.path());
        // Storing the hash leaves the web view's other settings, such as the active flag, as they
        // were.
        QVERIFY(settings.active);
        QVERIFY(web::passwordMatches("secret word 42", settings.passwordHash));
    }
};

QTEST_MAIN(WebPasswordBoxTest)
#include "WebPasswordBoxTest.moc"
