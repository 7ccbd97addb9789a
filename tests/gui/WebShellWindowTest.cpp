// The main window's ties to the vendor's site, against a real HTTP server on loopback: the new-version notice,
// the banner, the menu links, and the about box.

#include "app/Startup.h"
#include "app/ui/AboutBox.h"
#include "app/ui/Desktop.h"
#include "app/ui/MainWindow.h"
#include "app/ui/WebShell.h"
#include "common/ui/MessageBox.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>

using pt::test::TempDir;

namespace {

// Variable names that ShellWindow sets before formCreate and clears after it, in the same order as
// its vendor, banner and advert arguments.
const char* const kEnvironment[] = {"PAGETALLY_VENDOR_URL", "PAGETALLY_BANNER_URL", "PAGETALLY_AD_URL"};

// A main window started with the given vendor, banner list and advertising addresses in the environment.
struct ShellWindow {
    // Declared first, so it is destroyed last, after the core and window that were built on its
    // path.
    TempDir home;
    std::unique_ptr<pt::ServerCore> core;
    std::unique_ptr<pt::ui::MainWindow> window;
    qint64 startMs = 0;

    // An empty argument leaves its variable unset, so ShellWindow() starts a window with no
    // addresses at all. The variables exist only while formCreate runs, so whatever the window
    // uses from them has been read by then. Clearing them afterwards also keeps one test's
    // addresses from reaching the next.
    explicit ShellWindow(const std::string& vendor = {}, const std::string& banner = {},
                         const std::string& advert = {}) {
        const std::string values[] = {vendor, banner, advert};
        for (int i = 0; i < 3; ++i)
            if (!values[i].empty())
                qputenv(kEnvironment[i], QByteArray::fromStdString(values[i]));
        core = std::make_unique<pt::ServerCore>(home.path());
        window = std::make_unique<pt::ui::MainWindow>(*core);
        // Times formCreate alone, so that the tests can require startMs < 1000, a startup that
        // does not wait on the network.
        QElapsedTimer timer;
        timer.start();
        window->formCreate();
        startMs = timer.elapsed();
        for (const char* name : kEnvironment)
            qunsetenv(name);
    }
    // Resets the window before the core it was constructed from, the reverse of the order in which
    // they were created.
    ~ShellWindow() {
        window.reset();
        core.reset();
    }
    pt::ui::WebShell* shell() const { return window->webShell(); }
    QLabel* label(const char* name) const { return window->findChild<QLabel*>(name); }
    // One Timer3 tick, to its end.
    bool tick() const {
        // The spy exists before the tick starts, so a bannerTickDone emitted synchronously inside
        // Timer3Timer is still counted by count() == 1. Otherwise the tick waits up to 20 s for a
        // later emission.
        QSignalSpy done(shell(), &pt::ui::WebShell::bannerTickDone);
        shell()->Timer3Timer();
        return done.count() == 1 || done.wait(20000);
    }
    // The pixmap's cache key changes when the label gets a new picture, so comparing keys before
    // and after a tick tells whether the picture was replaced.
    qint64 pictureKey() const { return label("Image2")->pixmap().cacheKey(); }
    QSize pictureSize() const { return label("Image2")->pixmap().size(); }
};

// Writes a solid red JPEG of the given size, creating its folders first. The banner tests compare
// the shown size with these dimensions.
void writeJpeg(const std::filesystem::path& file, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    std::filesystem::create_directories(file.parent_path());
    QVERIFY(image.save(QString::fromStdString(file.string()), "JPEG"));
}

} // namespace

// Each slot builds its own window or about box against one loopback HTTP server, which serves the
// files written under root.
class WebShellWindowTest : public QObject {
    Q_OBJECT

    TempDir root;
    // Created once in initTestCase and shared by every test function. A file written under root is
    // reachable at base plus its relative path.
    std::unique_ptr<pt::test::LoopbackServer> server;
    std::string base;

    // Joins the lines with CRLF endings into a file under lists/ and returns its address. For
    // example, name "two-lines.txt" gives base + "/lists/two-lines.txt".
    std::string bannerList(const std::string& name, const std::vector<std::string>& lines) {
        std::string body;
        for (const auto& line : lines)
            body += line + "\r\n";
        root.write("lists/" + name, body);
        return base + "/lists/" + name;
    }

private slots:
    // The four vendor rows rely on these files. denied holds no version file, current holds
    // 1.11.txt, and silent holds only a .hang entry, which its row names as a file that never
    // answers.
    void initTestCase() {
        server = std::make_unique<pt::test::LoopbackServer>(pt::test::LoopbackServer::http(root.path().string()));
        base = server->httpBase();
        writeJpeg(root / "pic.jpg", 300, 60);
        writeJpeg(root / "wide.jpg", 3000, 300);
        root.write("broken.jpg", "this is not a picture");
        root.write("denied/index.html", "");
        root.write("current/vuzerov_pagetally_server/1.11.txt", "1.11");
        root.write("silent/vuzerov_pagetally_server/1.11.txt.hang", "");
    }

    // Only the 404 row expects the notice. A 200, a 503 from the site and a request with no answer
    // all leave it hidden.
    void noticeIsShownOnlyWhenTheSiteDeniesThisVersion_data() {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<bool>("shown");
        QTest::newRow("version file 404") << QString::fromStdString(base + "/denied") << true;
        QTest::newRow("version file 200") << QString::fromStdString(base + "/current") << false;
        QTest::newRow("site down") << QString::fromStdString(base + "/status/503") << false;
        QTest::newRow("version file never answers") << QString::fromStdString(base + "/silent") << false;
    }
    // In every row, no message box may appear and timer2 must be running at 1000 ms once the check
    // ends. Only the shown case goes on to check the blinking and the click.
    void noticeIsShownOnlyWhenTheSiteDeniesThisVersion() {
        QFETCH(QString, vendor);
        QFETCH(bool, shown);
        pt::ui::MessageRecorder messages;
        ShellWindow w(vendor.toStdString());
        QSignalSpy done(w.shell(), &pt::ui::WebShell::updateCheckDone);
        QVERIFY(w.startMs < 1000);
        w.window->show();
        QVERIFY(done.wait(25000));
        QCOMPARE(w.label("Label2")->isVisible(), shown);
        QVERIFY(messages.messages().empty());
        QVERIFY(w.shell()->timer2()->isActive());
        QCOMPARE(w.shell()->timer2()->interval(), 1000);
        if (!shown)
            return;
        QCOMPARE(w.label("Label2")->text(), QStringLiteral("Обнаружена новая версия"));
        // Red and black in turn, a second each.
        const QString first = w.label("Label2")->styleSheet();
        QTRY_VERIFY_WITH_TIMEOUT(w.label("Label2")->styleSheet() != first, 2500);
        const QString second = w.label("Label2")->styleSheet();
        // Joining the two style sheets and counting "red" gives 1 only when one of the two states
        // is red and the other is not.
        QCOMPARE(QStringList({first, second}).join(",").count("red"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.label("Label2")->styleSheet(), first, 2500);
        // A click opens the vendor's site.
        pt::ui::DesktopRecorder desktop;
        QTest::mouseClick(w.label("Label2"), Qt::LeftButton);
        // The click opens exactly the vendor string the window was started with.
        QCOMPARE(desktop.calls(), std::vector<QString>({"open " + vendor}));
    }

    // Both the vendor and the banner list point at a port that never answers. Startup must stay
    // under a second, and the whole block, including destroying the window at its closing brace,
    // must stay under 4 s.
    void aSilentVendorNeitherDelaysTheWindowNorItsClosing() {
        pt::test::SilentListener silent;
        QElapsedTimer timer;
        timer.start();
        {
            ShellWindow w("http://127.0.0.1:" + std::to_string(silent.port()),
                          "http://127.0.0.1:" + std::to_string(silent.port()) + "/list.txt");
            QVERIFY(w.startMs < 1000);
            w.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
            // busy() shows the request is still outstanding, so the 4 s bound covers closing the
            // window with a pending request.
            QVERIFY(w.shell()->busy());
            QVERIFY(!w.label("Label2")->isVisible());
        }
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    }

    void withoutAddressesNothingIsAskedAndNothingHappens() {
        pt::ui::DesktopRecorder desktop;
        ShellWindow w;
        QVERIFY(!w.shell()->busy());
        QVERIFY(!w.shell()->timer3()->isActive());
        QVERIFY(w.shell()->bannerList().empty());
        QVERIFY(!w.label("Label2")->isVisible());
        QCOMPARE(w.label("Label3")->text(), QString());
        const qint64 picture = w.pictureKey();
        w.window->findChild<QAction*>("N14")->trigger();
        w.window->findChild<QAction*>("N15")->trigger();
        // Gives the click a browser to use, so an empty call list shows that the click did
        // nothing, and not merely that no browser was found.
        w.shell()->setBrowserList({"/bin/sh"});
        QTest::mouseClick(w.label("Image2"), Qt::LeftButton);
        QVERIFY(desktop.calls().empty());
        w.shell()->Timer3Timer(); // no list: the tick does nothing
        QVERIFY(!w.shell()->busy());
        QCOMPARE(w.pictureKey(), picture);
    }

    void menuLinksOpenTheSiteAndTheHelpPage() {
        pt::ui::DesktopRecorder desktop;
        ShellWindow w("http://vendor.invalid/");
        w.window->findChild<QAction*>("N14")->trigger();
        w.window->findChild<QAction*>("N15")->trigger();
        QCOMPARE(desktop.calls(),
                 std::vector<QString>({"open http://vendor.invalid", "open http://vendor.invalid/pagetally-help.php"}));
    }

    // Each case's list file is named from the case, with spaces replaced by dashes, so "one line"
    // becomes one-line.txt. Until the first tick, Label3 shows the advert address; one tick then
    // decides both the picture and the link.
    void bannerListsOfFewLines() {
        pt::ui::MessageRecorder messages;
        struct Case {
            const char* name;
            std::vector<std::string> lines;
            bool pictureChanges;
            QString link;
        };
        // With fewer than two lines, nothing changes. A broken or oversized picture keeps the old
        // picture but takes the list's link. A picture the server lacks keeps both the old picture
        // and the advert link.
        const Case cases[] = {
            {"empty", {}, false, "http://ad.example/"},
            {"one line", {base + "/pic.jpg"}, false, "http://ad.example/"},
            {"two lines", {base + "/pic.jpg", "http://link/pic"}, true, "http://link/pic"},
            {"not a JPEG", {base + "/broken.jpg", "http://link/broken"}, false, "http://link/broken"},
            {"5 MB", {base + "/bytes/5242880", "http://link/big"}, false, "http://link/big"},
            {"missing picture", {base + "/none.jpg", "http://link/none"}, false, "http://ad.example/"},
        };
        for (const auto& c : cases) {
            ShellWindow w({}, bannerList(QString(c.name).replace(' ', '-').toStdString() + ".txt", c.lines),
                          "http://ad.example/");
            // The test treats timer3 becoming active as the sign that the list has arrived. The
            // list's size is checked right after.
            QVERIFY2(QTest::qWaitFor([&] { return w.shell()->timer3()->isActive(); }, 10000), c.name);
            QCOMPARE(w.shell()->timer3()->interval(), 30000);
            QCOMPARE(w.shell()->bannerList().size(), c.lines.size());
            QCOMPARE(w.label("Label3")->text(), QStringLiteral("http://ad.example/"));
            const qint64 before = w.pictureKey();
            QVERIFY2(w.tick(), c.name);
            // Compares "changed" with the expectation, so an unexpected change fails just as a
            // missing one does.
            QVERIFY2((w.pictureKey() != before) == c.pictureChanges, c.name);
            QVERIFY2(w.label("Label3")->text() == c.link, qPrintable(w.label("Label3")->text()));
            if (c.pictureChanges) {
                QCOMPARE(w.pictureSize(), QSize(300, 60));
                // The same picture is not fetched again on the next tick.
                const qint64 shown = w.pictureKey();
                QVERIFY(w.tick());
                QCOMPARE(w.pictureKey(), shown);
            }
        }
        QVERIFY(messages.messages().empty());
    }

    // The list holds three lines, and the loop ticks up to 40 times until the picture changes. The
    // link shown is always either the advert or pic.jpg's link. A final size of 300x60 shows that
    // pic.jpg was displayed, not wide.jpg, which would appear at 1041x104.
    void threeLinesShowThePictureOrNothing() {
        ShellWindow w({}, bannerList("three.txt", {base + "/pic.jpg", "http://link/pic", base + "/wide.jpg"}),
                      "http://ad.example/");
        QVERIFY(QTest::qWaitFor([&] { return w.shell()->timer3()->isActive(); }, 10000));
        const qint64 before = w.pictureKey();
        for (int i = 0; i < 40 && w.pictureKey() == before; ++i) {
            QVERIFY(w.tick());
            QVERIFY(w.label("Label3")->text() == "http://ad.example/" ||
                    w.label("Label3")->text() == "http://link/pic");
        }
        QVERIFY(w.pictureKey() != before);
        QCOMPARE(w.pictureSize(), QSize(300, 60));
    }

    // The 3000x300 picture is scaled by a single factor: 3000 × 0.347 ≈ 1041 and 300 × 0.347 ≈
    // 104, which keeps the 10:1 shape.
    void aLargePictureIsShrunkWithItsProportions() {
        ShellWindow w({}, bannerList("wide.txt", {base + "/wide.jpg", "http://link/wide"}));
        QVERIFY(QTest::qWaitFor([&] { return w.shell()->timer3()->isActive(); }, 10000));
        QVERIFY(w.tick());
        QCOMPARE(w.pictureSize(), QSize(1041, 104));
    }

    // The browser list is tried in order. The missing path and the file without execute permission
    // are passed over, and the 0755 script is started.
    void bannerClickStartsTheFirstInstalledBrowserWithTheLink() {
        TempDir bin;
        auto browser = bin.write("browser", "#!/bin/sh\n");
        ::chmod(browser.c_str(), 0755);
        auto plain = bin.write("not-executable", "");
        ShellWindow w({}, bannerList("click.txt", {base + "/pic.jpg", "http://link/click"}), "http://ad.example/");
        pt::ui::DesktopRecorder desktop;
        const QString browserPath = QString::fromStdString(browser.string());
        w.shell()->setBrowserList(
            {QString::fromStdString((bin / "missing").string()), QString::fromStdString(plain.string()), browserPath});
        // This click comes before any tick, so it still carries the advert address. The click
        // after the tick carries the list's link.
        QTest::mouseClick(w.label("Image2"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return w.shell()->timer3()->isActive(); }, 10000));
        QVERIFY(w.tick());
        QTest::mouseClick(w.label("Image2"), Qt::LeftButton);
        QCOMPARE(desktop.calls(), std::vector<QString>({"start " + browserPath + " http://ad.example/",
                                                        "start " + browserPath + " http://link/click"}));
        // A link that is not a web address never reaches the browser (it could pass as one of its switches).
        for (const char* link :
             {"--renderer-cmd-prefix=/bin/sh", "file:///etc/passwd", "javascript:alert(1)", "http://", ""}) {
            w.label("Label3")->setText(QString::fromLatin1(link));
            QTest::mouseClick(w.label("Image2"), Qt::LeftButton);
        }
        // None of the five links added a call; the count stays at the two made above.
        QCOMPARE(desktop.calls().size(), 2u);
        // No browser installed: nothing.
        w.label("Label3")->setText("http://link/click");
        // With only a missing path in the list, a valid link starts nothing.
        w.shell()->setBrowserList({QString::fromStdString((bin / "missing").string())});
        QTest::mouseClick(w.label("Image2"), Qt::LeftButton);
        QCOMPARE(desktop.calls().size(), 2u);
    }

    // Positions and sizes are fixed pixel values, and each of the four labels must be a child of
    // Panel1.
    void aboutBoxHoldsItsControlsInPlace() {
        QWidget parent;
        pt::ui::AboutBox box("http://vendor.example", &parent);
        QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(box.size(), QSize(281, 173));
        struct Control {
            const char* name;
            QPoint place;
            QString text;
        };
        const Control controls[] = {
            {"ProductName", {88, 16}, "pagetally server"},
            {"Version", {88, 40}, "1.11"},
            {"SiteLabel", {8, 80}, "Официальный сайт http://vendor.example"},
            {"Label1", {8, 99}, "Разработчик: команда pagetally"},
        };
        auto* panel = box.findChild<QFrame*>("Panel1");
        QVERIFY(panel);
        for (const auto& c : controls) {
            auto* label = box.findChild<QLabel*>(c.name);
            QVERIFY2(label, c.name);
            QCOMPARE(label->parentWidget(), panel);
            QCOMPARE(label->pos(), c.place);
            QCOMPARE(label->text(), c.text);
        }
        auto* icon = box.findChild<QLabel*>("ProgramIcon");
        QCOMPARE(icon->geometry(), QRect(8, 8, 65, 57));
        QVERIFY(!icon->pixmap().isNull());
        auto* ok = box.findChild<QPushButton*>("OKButton");
        QCOMPARE(ok->geometry(), QRect(98, 148, 75, 25));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());

        // Blue under the mouse over either label, black after.
        auto colour = [&] { return box.siteLabel()->palette().color(QPalette::WindowText); };
        QCOMPARE(colour(), QColor(Qt::black));
        QTest::mouseMove(box.findChild<QLabel*>("Label1"));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(box.findChild<QLabel*>("Label1"), &enter);
        QCOMPARE(colour(), QColor(0, 0, 255));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(box.findChild<QLabel*>("Label1"), &leave);
        QCOMPARE(colour(), QColor(Qt::black));
        QApplication::sendEvent(box.siteLabel(), &enter);
        QCOMPARE(colour(), QColor(0, 0, 255));

        pt::ui::DesktopRecorder desktop;
        QTest::mouseClick(box.siteLabel(), Qt::LeftButton);
        QTest::mouseClick(box.findChild<QLabel*>("Label1"), Qt::LeftButton);
        // Both labels open the same vendor address, so the recorder sees two identical calls.
        QCOMPARE(desktop.calls(), std::vector<QString>(2, "open http://vendor.example"));

        box.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    // With an empty vendor, the label keeps its prefix and trailing space, and a click opens
    // nothing.
    void aboutBoxWithoutAVendorOpensNothing() {
        pt::ui::AboutBox box("");
        pt::ui::DesktopRecorder desktop;
        QTest::mouseClick(box.siteLabel(), Qt::LeftButton);
        QVERIFY(desktop.calls().empty());
        QCOMPARE(box.siteLabel()->text(), QStringLiteral("Официальный сайт "));
    }

    void menuShowsTheAboutBox() {
        ShellWindow w;
        int shown = 0;
        // Replaces how the about box is shown, so the test counts the calls made by menu action N4
        // instead of showing a box.
        w.window->setShowAbout([&] { ++shown; });
        w.window->findChild<QAction*>("N4")->trigger();
        QCOMPARE(shown, 1);
    }
};

QTEST_MAIN(WebShellWindowTest)
#include "WebShellWindowTest.moc"
