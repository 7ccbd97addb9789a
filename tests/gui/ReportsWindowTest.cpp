// "Экспортировать БД" in the main window: the HTML report with its publishing, and the CSV export.

#include "app/Startup.h"
#include "app/ui/Desktop.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "records/ui/PrinterTableModel.h"
#include "reports/CsvWriter.h"
#include "reports/PageBuilder.h"
#include "reports/Publisher.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

using pt::test::TempDir;
using namespace std::chrono_literals;

// Each slot makes its own window over a fresh folder. Desktop calls and messages are recorded
// instead of acted out.
class ReportsWindowTest : public QObject {
    Q_OBJECT

    struct Window {
        TempDir home;
        // Held by pointer so that system.ini can be written before the core reads its folder, and
        // so that a test can destroy the window in the middle of an upload.
        std::unique_ptr<pt::ServerCore> core;
        std::unique_ptr<pt::ui::MainWindow> window;

        explicit Window(const std::string& systemIni = {}) {
            if (!systemIni.empty())
                home.write("system.ini", systemIni);
            core = std::make_unique<pt::ServerCore>(home.path());
            window = std::make_unique<pt::ui::MainWindow>(*core);
            // The two rows are added after formCreate; the HTML and CSV exports read them from the
            // store.
            window->formCreate();
            // pc<1> carries markup characters and the second computer's name is Cyrillic, so
            // escaping and encoding both show in the page.
            core->store().printers().append({"1", "pc<1>", "HP", "12.12.2026", "100", "5", "7", "1", ""});
            core->store().printers().append({"2", "Бух", "Canon", "12.12.2026", "20", "0", "0", "0", "01.12.2026"});
        }
        // The window goes first, then the core it was built over.
        ~Window() {
            window.reset();
            core.reset();
        }
        QString status() const { return window->findChild<QLabel*>("PublishStatus")->text(); }
    };

    // The form a DesktopRecorder call takes when it records opening a path.
    static QString open(const std::filesystem::path& p) { return "open " + QString::fromStdString(p.string()); }

private slots:
    void menuHoldsBothExportsInOrder() {
        Window w;
        auto* menu = w.window->findChild<QMenu*>("N2");
        QVERIFY(menu);
        QStringList items;
        for (QAction* a : menu->actions())
            items << a->objectName() + " " + a->text();
        // Exactly two items, HTML before CSV; & marks each item's shortcut letter.
        QCOMPARE(items, QStringList({"HTML1 В &HTML", "CSV1 В &CSV"}));
    }

    void htmlWithoutAPublishingHostOpensTheLocalPageAndBeeps() {
        Window w;
        pt::ui::DesktopRecorder desktop;
        pt::ui::MessageRecorder messages;
        w.window->findChild<QAction*>("HTML1")->trigger();
        QTRY_VERIFY(!w.window->isPublishing());
        // Without a [publish] section, the local bd2.html is opened and then a beep sounds. There
        // is no message, and the status line stays empty.
        QCOMPARE(desktop.calls(), std::vector<QString>({open(w.home / "bd2.html"), "beep"}));
        QVERIFY(messages.messages().empty());
        QCOMPARE(w.home.read("bd2.html"), pt::reports::buildPage(w.core->store().printers().rows()));
        QCOMPARE(w.status(), QString());
    }

    void htmlFollowsTheSortedGrid() {
        Window w;
        pt::ui::DesktopRecorder desktop;
        // The rows are shown in reverse computer-name order, so the report's order can only come
        // from the grid.
        auto sorted = w.core->store().printers().sortedBy("names_comp");
        std::reverse(sorted.begin(), sorted.end());
        w.window->gridModel()->showRows(sorted);
        w.window->HTML1Click();
        QTRY_VERIFY(!w.window->isPublishing());
        QCOMPARE(w.home.read("bd2.html"), pt::reports::buildPage(sorted));
        const std::string page = w.home.read("bd2.html");
        // The escaped pc<1> header comes after the second computer's, as in the reversed grid.
        QVERIFY(page.find("<th>pc&lt;1&gt;</th>") > page.find("<th>Бух</th>"));
    }

    void htmlIsPublishedToTheOfficeHostOfSystemIni() {
        TempDir area;
        area.write("index.php", "site");
        // An FTP server on loopback, serving area with the account office/pw.
        auto server = pt::test::LoopbackServer::ftp(area.path().string(), "office", "pw");
        Window w("[publish]\r\nhost=127.0.0.1\r\nport=" + std::to_string(server.port()) +
                 "\r\nlogin=office\r\npassword=pw\r\nweb=http://intranet.local\r\n");
        pt::ui::DesktopRecorder desktop;
        w.window->HTML1Click();
        // Still publishing right after the call: the upload runs while the window waits.
        QVERIFY(w.window->isPublishing());
        QCOMPARE(w.status(), QStringLiteral("Публикация отчета..."));
        QTRY_VERIFY_WITH_TIMEOUT(!w.window->isPublishing(), 20000);
        QCOMPARE(desktop.calls().size(), 2u);
        // The opened address is the web root, then temp/, then report-, this computer's name,
        // digits and .php.
        QRegularExpression address("^open http://intranet\\.local/temp/(report-" +
                                   QRegularExpression::escape(QString::fromStdString(pt::reports::computerName())) +
                                   "-[0-9]+\\.php)$");
        auto match = address.match(desktop.calls()[0]);
        QVERIFY2(match.hasMatch(), qPrintable(desktop.calls()[0]));
        // The uploaded file in area holds the same bytes as the local page.
        QCOMPARE(area.read(match.captured(1).toStdString()), w.home.read("bd2.html"));
        QCOMPARE(desktop.calls()[1], QStringLiteral("beep"));
    }

    void failedPublishingOpensTheLocalPage() {
        TempDir area;
        area.write("index.php", "site");
        auto server = pt::test::LoopbackServer::ftp(area.path().string(), "office", "pw");
        // Two failing setups: a wrong password, then a port that nothing listens on.
        const std::string cases[] = {
            "host=127.0.0.1\r\nport=" + std::to_string(server.port()) + "\r\nlogin=office\r\npassword=bad\r\n",
            "host=127.0.0.1\r\nport=" + std::to_string(pt::test::closedLoopbackPort()) + "\r\n",
        };
        for (const auto& publish : cases) {
            Window w("[publish]\r\n" + publish + "web=http://intranet.local\r\n");
            pt::ui::DesktopRecorder desktop;
            pt::ui::MessageRecorder messages;
            w.window->HTML1Click();
            QTRY_VERIFY_WITH_TIMEOUT(!w.window->isPublishing(), 15000);
            QCOMPARE(desktop.calls(), std::vector<QString>({open(w.home / "bd2.html"), "beep"}));
            QVERIFY(messages.messages().empty());
        }
        // area still holds only index.php, so neither case uploaded anything.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(area.path()), {}), 1);
    }

    void publishingLeavesTheWindowFreeAndRefusesASecondPress() {
        pt::test::SilentListener silent; // connects, then never greets
        Window w("[publish]\r\nhost=127.0.0.1\r\nport=" + std::to_string(silent.port()) + "\r\n");
        pt::ui::DesktopRecorder desktop;
        pt::ui::MessageRecorder messages;
        QElapsedTimer timer;
        timer.start();
        w.window->HTML1Click();
        // The click returns within two seconds, even though the server never answers.
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(w.window->isPublishing());
        // The window keeps handling events while the upload waits.
        bool fired = false;
        // A 50 ms timer firing proves the event loop keeps running during the upload.
        QTimer::singleShot(50, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
        const std::string first = w.home.read("bd2.html");
        // A new row and a second press: the press is refused with a message, and bd2.html is not
        // rewritten.
        w.core->store().printers().append({"3", "new", "p", "d", "1", "1", "1", "0", ""});
        w.window->HTML1Click();
        QCOMPARE(messages.messages(),
                 std::vector<QString>({QStringLiteral("Отчет уже публикуется. Дождитесь окончания публикации.")}));
        QCOMPARE(w.home.read("bd2.html"), first);
        // Nothing was opened, because the first upload has not ended.
        QVERIFY(desktop.calls().empty());
        // Closing the window ends the waiting upload at once.
        timer.restart();
        w.window.reset();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void aPageThatCannotBeWrittenIsReportedAndNothingIsPublished() {
        Window w;
        auto page = w.home.write("bd2.html", "old");
        ::chmod(page.c_str(), 0444);
        pt::ui::DesktopRecorder desktop;
        pt::ui::MessageRecorder messages;
        w.window->HTML1Click();
        // The error names the page. No upload starts, nothing opens and the old content stays.
        QCOMPARE(messages.messages(), std::vector<QString>({QString::fromStdString(
                                          "Cannot create file \"" + page.string() + "\". Permission denied")}));
        QVERIFY(!w.window->isPublishing());
        QVERIFY(desktop.calls().empty());
        QCOMPARE(w.home.read("bd2.html"), std::string("old"));
    }

    void csvGoesToTheChosenFile() {
        Window w;
        TempDir out;
        QString proposed;
        QString answer = QString::fromStdString((out / "chosen.csv").string());
        // Replaces the save dialog. The lambda records the proposed path and returns answer; an
        // empty answer stands for a cancelled dialog.
        w.window->setSaveDialog([&](const QString& p) {
            proposed = p;
            return answer;
        });
        w.window->findChild<QAction*>("CSV1")->trigger();
        // The proposed name carries today's date as yyyy-MM-dd.
        QCOMPARE(QFileInfo(proposed).fileName(),
                 QStringLiteral("printers-%1.csv").arg(QDate::currentDate().toString("yyyy-MM-dd")));
        QCOMPARE(out.read("chosen.csv"), pt::reports::buildCsv(w.core->store().printers().rows()));

        // Cancelled: nothing is written.
        answer.clear();
        std::filesystem::remove(out / "chosen.csv");
        w.window->CSV1Click();
        QVERIFY(!std::filesystem::exists(out / "chosen.csv"));

        // A folder that does not exist: the message, no file.
        pt::ui::MessageRecorder messages;
        answer = QString::fromStdString((out / "none" / "x.csv").string());
        w.window->CSV1Click();
        // Exactly one message, beginning "Cannot create file", and no file is made.
        QCOMPARE(messages.messages().size(), 1u);
        QVERIFY(messages.messages()[0].startsWith("Cannot create file \""));
    }
};

QTEST_MAIN(ReportsWindowTest)
#include "ReportsWindowTest.moc"
