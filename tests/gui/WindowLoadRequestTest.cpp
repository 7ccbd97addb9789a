// Loads the window runs without the button: asked for by a second program through the load socket, or due on the
// schedule; never while the window runs a record operation.

#include "app/LoadService.h"
#include "app/Startup.h"
#include "app/ui/GuiThreadRunner.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "service/LoadSocket.h"
#include "settings/SettingsField.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <future>

using namespace std::chrono_literals;
using pt::test::TempDir;

class WindowLoadRequestTest : public QObject {
    Q_OBJECT

    static QLabel* figure(QWidget& window, const char* name) { return window.findChild<QLabel*>(name); }
    static int gridRows(QWidget& window) { return window.findChild<QTableView*>("DBGrid1")->model()->rowCount(); }

    struct Program {
        TempDir home;
        pt::ServerCore core{home.path(), pt::ServerCore::Ftp::Off};
        pt::ui::MainWindow window{core};
        explicit Program(int intervalMinutes) {
            home.write("data/pc1/HP.txt", "100\r\n");
            home.write("data/pc2/Canon.txt", "650\r\n");
            window.formCreate();
            core.settings().setText(pt::SettingsField::DataFolder, (home / "data").string());
            core.settings().setText(pt::SettingsField::LoadIntervalMinutes, std::to_string(intervalMinutes));
        }
        pt::LoadRunner runner() {
            return pt::ui::guiThreadRunner(&window, [this] { return window.loadOnRequest(); });
        }
    };

private slots:
    void aSecondProgramsLoadRunsInTheWindowAndGetsItsFigures() {
        Program p(0);
        pt::LoadService loads(p.core, p.runner());
        QCOMPARE(QString::fromStdString(loads.socketError()), QString());
        pt::ui::MessageRecorder messages;
        auto answer = std::async(std::launch::async, [&] { return pt::requestLoad(p.home.path(), 20s); });
        QTRY_VERIFY_WITH_TIMEOUT(answer.wait_for(0s) == std::future_status::ready, 20000);
        auto report = answer.get();
        QVERIFY(report.has_value());
        QCOMPARE(report->exitCode, 0);
        QVERIFY2(report->out.find("Сколько распечатано всего листов: 750\n") != std::string::npos, report->out.c_str());
        // The window shows what the button's load shows.
        QCOMPARE(gridRows(p.window), 2);
        QCOMPARE(figure(p.window, "Label5")->text(), QStringLiteral("750"));
        QVERIFY(messages.messages().empty());
    }

    void aScheduledLoadWaitsForTheQuestionOfARecordOperation() {
        Program p(1);
        p.window.Button13Click();
        QCOMPARE(gridRows(p.window), 2);
        pt::LoadService loads(p.core, p.runner(), {}, 30ms);
        loads.configure(); // a load every 30 ms from now on
        int rowsSeenDuringTheQuestion = -1;
        // While Ctrl+Delete asks its question, a new report file arrives and many scheduled minutes pass.
        pt::ui::MessageBox::setHook([&](pt::ui::MessageBox::Kind, const QString&) {
            p.home.write("data/pc3/Xerox.txt", "5\r\n");
            QTest::qWait(400);
            rowsSeenDuringTheQuestion = gridRows(p.window);
            return false;
        });
        auto* grid = p.window.findChild<QTableView*>("DBGrid1");
        grid->setFocus();
        grid->selectRow(0);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        pt::ui::MessageBox::setHook({});
        QCOMPARE(rowsSeenDuringTheQuestion, 2);
        // Once the question is answered, the schedule loads the new file.
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(p.window), 3, 10000);
    }

    void aScheduledLoadWaitsForACartridgeReplacementAndItsMessage() {
        Program p(1);
        p.window.Button13Click();
        QCOMPARE(gridRows(p.window), 2);
        auto* grid = p.window.findChild<QTableView*>("DBGrid1");
        const QRect cell = grid->visualRect(grid->model()->index(0, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        pt::LoadService loads(p.core, p.runner(), {}, 30ms);
        loads.configure(); // a load every 30 ms from now on
        // The side file refuses the replacement. While its message is shown, the side file is writable again, a new
        // report file arrives and many scheduled minutes pass.
        const QString sideFile = QString::fromStdString((p.home / "bdd/bd.ini").string());
        QFile::setPermissions(sideFile, QFileDevice::ReadOwner);
        int rowsSeenDuringTheMessage = -1;
        pt::ui::MessageBox::setHook([&](pt::ui::MessageBox::Kind, const QString&) {
            QFile::setPermissions(sideFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            p.home.write("data/pc3/Xerox.txt", "5\r\n");
            QTest::qWait(400);
            rowsSeenDuringTheMessage = gridRows(p.window);
            return true;
        });
        QTest::mouseClick(p.window.findChild<QPushButton*>("Button2"), Qt::LeftButton);
        pt::ui::MessageBox::setHook({});
        QCOMPARE(rowsSeenDuringTheMessage, 2);
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(p.window), 3, 10000);
    }
};

QTEST_MAIN(WindowLoadRequestTest)
#include "WindowLoadRequestTest.moc"
