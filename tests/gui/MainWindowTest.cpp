// The main window as the administrator sees it after start-up.

#include "app/ui/MainWindow.h"
#include "WindowFontCheck.h"
#include "app/Startup.h"
#include "common/ui/MessageBox.h"
#include "ftp/FtpService.h"
#include "records/ui/PrinterTableModel.h"
#include "settings/SettingsField.h"
#include "support/FindChild.h"
#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

using pt::test::TempDir;
using pt::test::child;

// Each slot starts a ServerCore on its own TempDir, so every check begins from the files that slot
// writes itself.
class MainWindowTest : public QObject {
    Q_OBJECT

    // The menu bar as one line: "name caption{children}" for every item in order.
    // The text a tooltip shows, without its rich-text wrapping.
    static QString plainOf(const QString& tip) {
        // Setting the tooltip as HTML and reading it back as plain text strips the rich-text
        // wrapping, so the tooltip can be compared with the raw value.
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    }

    // Walks the actions in menu order and recurses into each submenu; separators are skipped, an
    // item with a submenu is named by the submenu's objectName, and a hidden item gets " (скрыт)",
    // so visibility is part of the string compared.
    static QString menuTree(const QList<QAction*>& actions) {
        QStringList items;
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            QMenu* sub = a->menu();
            QString item = (sub ? sub->objectName() : a->objectName()) + " " + a->text();
            if (!a->isVisible())
                item += " (скрыт)";
            if (sub)
                item += "{" + menuTree(sub->actions()) + "}";
            items << item;
        }
        return items.join(", ");
    }

    // Two rows of nine fields, one per grid column; field 4, shown under "общий счет.", is 100 for
    // pc1 and 20 for pc2.
    static void appendTwoPrinters(pt::Table& table) {
        table.append({"1", "pc1", "HP", "12.12.2026", "100", "5", "7", "1", ""});
        table.append({"2", "pc2", "Canon", "12.12.2026", "20", "0", "0", "0", ""});
    }

private slots:
    // Start-up with an empty home: formCreate creates both database files, shows no message and
    // leaves the grid with nine titled columns and no rows.
    void firstStartShowsTheControlsOfTheWindow() {
        TempDir home;
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        QVERIFY(messages.messages().empty());

        // The caption is set only when start-up has gone through every step; the failing cases
        // below leave it different or empty.
        QCOMPARE(window.windowTitle(), QStringLiteral("pagetally server ver. 1.11"));
        QVERIFY(QFile::exists(QString::fromStdString((home / "bdd" / "basa.db").string())));
        QVERIFY(QFile::exists(QString::fromStdString((home / "bdd_stat" / "bdd_stat.db").string())));

        auto* grid = child<QTableView>(window, "DBGrid1");
        const QStringList titles = {"№",
                                    "Имя компьютера",
                                    "Имя принтера",
                                    "Дата обновления",
                                    "общий счет.",
                                    "Счет. с посл. пров.",
                                    "Счет. после зам. картр.",
                                    "Кол-во картр.",
                                    "Дата зам. картр."};
        QCOMPARE(grid->model()->columnCount(), 9);
        for (int c = 0; c < 9; ++c)
            QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
        QCOMPARE(grid->model()->rowCount(), 0);
        // The grid keeps the fixed geometry the window gives it, at the top left of the client
        // area.
        QCOMPARE(grid->geometry(), QRect(0, 0, 1057, 377));

        // Before any row exists the load button is the only one enabled; each button's caption and
        // geometry are fixed.
        struct ButtonCase {
            const char* name;
            const char* caption;
            bool enabled;
            QRect geometry;
        } buttons[] = {
            {"Button13", "Загрузить данные в базу", true, {8, 398, 203, 25}},
            {"Button2", "произошла замена картриджа", false, {8, 429, 203, 25}},
            {"Button4", "отменить замену картриджа", false, {8, 460, 203, 25}},
            {"Button1", "Удалить строку", false, {8, 497, 203, 25}},
            {"Button3", "сохранить коментарий", false, {253, 500, 209, 25}},
        };
        for (const auto& b : buttons) {
            auto* button = child<QPushButton>(window, b.name);
            // Captions are compared with their access-key ampersands removed.
            QCOMPARE(button->text().remove('&'), QString::fromUtf8(b.caption));
            QCOMPARE(button->isEnabled(), b.enabled);
            QCOMPARE(button->geometry(), b.geometry);
        }
        auto* sort = child<QComboBox>(window, "ComboBox4");
        QCOMPARE(sort->currentText(), QStringLiteral("Сортировка"));
        QCOMPARE(sort->count(), 9);
        QCOMPARE(sort->itemText(8), QStringLiteral("Выключить сортировку"));
        // The new-version notice and the progress bar are hidden at start.
        QVERIFY(child<QLabel>(window, "Label2")->isHidden());
        QVERIFY(child<QProgressBar>(window, "Gauge1")->isHidden());
        // With no bd.ini every one of the six figure labels reads 0.
        for (const char* value : {"Label5", "Label15", "Label7", "Label9", "Label11", "Label13"})
            QCOMPARE(child<QLabel>(window, value)->text(), QStringLiteral("0"));
        QCOMPARE(child<QLabel>(window, "Label4")->text(), QStringLiteral("Сколько распечатано всего листов"));
        QCOMPARE(child<QLabel>(window, "Label12")->text(), QStringLiteral("Сколько видов принтеров"));

        struct MenuCase {
            const char* name;
            const char* caption;
        } items[] = {{"N7", "Показать"},
                     {"N8", "Очистить"},
                     {"HTML1", "В HTML"},
                     {"N6", "Удалить БД"},
                     {"N3", "Настройки"},
                     {"N14", "Перейти на сайт программы"},
                     {"N15", "Инструкция к программе"},
                     {"N4", "О программе"}};
        for (const auto& item : items) {
            // findChild searches the whole window, so each item is found by objectName wherever it
            // sits in the menus.
            auto* action = window.findChild<QAction*>(QString::fromLatin1(item.name));
            QVERIFY2(action, item.name);
            QCOMPARE(action->text().remove('&'), QString::fromUtf8(item.caption));
        }
    }

    void storedFiguresAreRestored() {
        TempDir home;
        // bd.ini keeps each figure in a section named by its caption, under the key "равно".
        home.write("bdd/bd.ini", "[Сколько распечатано всего листов]\r\nравно=750\r\n"
                                 "[Сколько пачек бумаги]\r\nравно=1,5\r\n"
                                 "[Сколько видов принтеров]\r\nравно=3\r\n");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        window.formCreate();
        QCOMPARE(child<QLabel>(window, "Label5")->text(), QStringLiteral("750"));
        // The stored text is shown as it is, decimal comma included.
        QCOMPARE(child<QLabel>(window, "Label15")->text(), QStringLiteral("1,5"));
        QCOMPARE(child<QLabel>(window, "Label13")->text(), QStringLiteral("3"));
        // A figure that has no section falls back to 0.
        QCOMPARE(child<QLabel>(window, "Label7")->text(), QStringLiteral("0"));
    }

    // With bdd a plain file the first step fails: one message, a different caption, and
    // bdd_stat.db is never created because the later steps are skipped.
    void aFailingStepIsShownAndTheRestSkipped() {
        TempDir home;
        home.write("bdd", "a file where the folder should be");
        home.write("bdd_stat/.keep", "");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        QCOMPARE(messages.messages().size(), std::size_t{1});
        QVERIFY(window.windowTitle() != QStringLiteral("pagetally server ver. 1.11"));
        QVERIFY(!QFile::exists(QString::fromStdString((home / "bdd_stat" / "bdd_stat.db").string())));
    }

    // Ctrl+Delete asks before deleting and, only on yes, removes the row from the printer table;
    // pc1_HP's comment in bd.ini survives the deletion.
    void ctrlDeleteAsksAndDeletesOnlyTheGridRow() {
        TempDir home;
        home.write("bdd/bd.ini", "[pc1_HP]\r\nkoments=keep me\r\n");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        window.formCreate();
        auto& table = core.store().printers();
        table.append({"1", "pc1", "HP", "", "100", "0", "0", "0", ""});
        table.append({"2", "pc2", "Canon", "", "5", "0", "0", "0", ""});
        auto* grid = child<QTableView>(window, "DBGrid1");
        QTRY_COMPARE(grid->model()->rowCount(), 2);
        // pc1 is made the current row, the one the key deletes.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        {
            pt::ui::MessageRecorder refuse(false);
            QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
            // With no, the question is the only box and both rows remain.
            QCOMPARE(refuse.messages(), std::vector<QString>{QStringLiteral("Delete record?")});
            QCOMPARE(table.rowCount(), 2);
        }
        pt::ui::MessageRecorder confirm(true);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(table.rowCount(), 1);
        // The table loses the row at once; the grid follows through its model, hence the retry.
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("pc2"));
        QCOMPARE(QString::fromStdString(core.store().sideFile().readString("pc1_HP", "koments")),
                 QStringLiteral("keep me"));
    }

    void statusBarShowsTheFtpServer() {
        TempDir home;
        // port=0 lets the system choose a free port, which is read back through boundPort.
        home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
        home.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=secret\r\n");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        window.formCreate();
        auto* status = child<QLabel>(window, "FtpStatus");
        QCOMPARE(status->text(), QStringLiteral("FTP не запущен")); // start-up alone starts nothing
        try {
            core.loadSettings();
        } catch (const std::exception&) {
            // This machine's address may not be found here; the server has started before that step.
        }
        // The server is running after loadSettings whether or not it threw.
        QVERIFY(core.ftp().isRunning());
        const QString port = QString::number(core.ftpService()->boundPort());
        // The status shows the server's address with the bound port and a connection count of 0;
        // it is updated on its own, so the check retries.
        QTRY_VERIFY2(status->text().startsWith("FTP: ") && status->text().endsWith(":" + port + ", подключений: 0"),
                     qPrintable(status->text()));
        // Stopping the server directly brings the status back to "FTP не запущен".
        core.ftp().stop();
        QTRY_COMPARE(status->text(), QStringLiteral("FTP не запущен"));
    }

    // The window's program starts and stops the server on a worker thread; the status line follows.
    void statusBarFollowsAServerStartedInTheBackground() {
        TempDir home;
        home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
        home.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=secret\r\n");
        // ServeInBackground starts the server on a worker thread, so both the running flag and the
        // status are polled with QTRY.
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::ServeInBackground);
        pt::ui::MainWindow window(core);
        window.formCreate();
        auto* status = child<QLabel>(window, "FtpStatus");
        try {
            core.loadSettings();
        } catch (const std::exception&) {
            // No address for the agents on this machine: the server has been asked to start before that step.
        }
        QTRY_VERIFY(core.ftp().isRunning());
        QTRY_VERIFY2(status->text().startsWith("FTP: ") && status->text().endsWith(", подключений: 0"),
                     qPrintable(status->text()));
        // Turning off the built-in FTP setting and saving is enough to stop the server; there is
        // no direct stop call here.
        core.settings().setChecked(pt::SettingsField::BuiltInFtp, false);
        core.settings().save();
        QTRY_VERIFY(!core.ftp().isRunning());
        QTRY_COMPARE(status->text(), QStringLiteral("FTP не запущен"));
    }

    // The two counters give 100 + 650 = 750 sheets, shown as 1,5 packs at 500 a pack; Bad.txt
    // holds no number and is passed over with one message.
    void loadButtonRefillsTheGridAndMovesTheBar() {
        TempDir home;
        home.write("data/pc1/HP.txt", "100\r\n");
        home.write("data/pc2/Canon.txt", "650\r\n");
        home.write("data/pc2/Bad.txt", "x1\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        core.settings().setText(pt::SettingsField::DataFolder, (home / "data").string());
        auto* gauge = child<QProgressBar>(window, "Gauge1");
        // Records every value the bar takes during the load.
        QSignalSpy values(gauge, &QProgressBar::valueChanged);
        pt::ui::MessageRecorder messages;
        // The load runs to its end inside the click, so isLoading is already false on the next
        // line.
        QTest::mouseClick(child<QPushButton>(window, "Button13"), Qt::LeftButton);
        QVERIFY(!window.isLoading());
        QCOMPARE(child<QTableView>(window, "DBGrid1")->model()->rowCount(), 2);
        QCOMPARE(child<QLabel>(window, "Label5")->text(), QStringLiteral("750"));
        QCOMPARE(child<QLabel>(window, "Label15")->text(), QStringLiteral("1,5"));
        // Two printers are counted; Bad.txt adds none.
        QCOMPARE(child<QLabel>(window, "Label9")->text(), QStringLiteral("2"));
        QVERIFY(gauge->isHidden());
        // The bar starts at 10, only rises, and ends at 100.
        QStringList seen;
        bool rising = true;
        // Each value after the first must be greater than the one before it, so a repeat also
        // counts as not rising.
        for (int i = 0; i < values.size(); ++i) {
            seen << QString::number(values[i].at(0).toInt());
            rising = rising && (i == 0 || values[i].at(0).toInt() > values[i - 1].at(0).toInt());
        }
        QVERIFY2(rising && seen.size() >= 2 && seen.first() == "10" && seen.last() == "100",
                 qPrintable("bar values: " + seen.join(", ")));
        QCOMPARE(messages.messages().size(), std::size_t{1});
        QVERIFY(messages.messages()[0].contains("Bad.txt"));
        QVERIFY(messages.messages()[0].contains("'x1' is not a valid integer value"));
    }

    // Keys, clicks and a close request that reach the window while a load runs change nothing; the load's message
    // waits until the load has ended.
    void aLoadDropsUserInputAndShowsItsMessagesAfterItEnds() {
        TempDir home;
        home.write("data/pc1/HP.txt", "100\r\n");
        home.write("data/pc2/Canon.txt", "650\r\n");
        home.write("data/pc2/Bad.txt", "x1\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        core.settings().setText(pt::SettingsField::DataFolder, (home / "data").string());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* grid = child<QTableView>(window, "DBGrid1");
        auto* button = child<QPushButton>(window, "Button13");
        {
            // A first load fills the table so that a row can be current for the Ctrl+Delete below;
            // its message goes to this recorder.
            pt::ui::MessageRecorder first;
            button->click();
        }
        QCOMPARE(core.store().printers().rowCount(), 2);
        grid->setCurrentIndex(grid->model()->index(0, 1));

        std::vector<std::pair<QString, bool>> shown; // each box and whether a load was running when it came
        // The hook takes the place of every message box and notes, for each, whether a load was
        // running when it came.
        pt::ui::MessageBox::setHook([&](pt::ui::MessageBox::Kind, const QString& text) {
            shown.emplace_back(text, window.isLoading());
            return true; // "yes" to any question, such as "Delete record?"
        });
        const QPoint centre = button->rect().center();
        // Posted, not sent: these events wait in the queue and are delivered when events are next
        // processed, which the singleShot below shows to happen inside the load.
        QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier));
        QCoreApplication::postEvent(button,
                                    new QMouseEvent(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(button,
                                    new QMouseEvent(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre),
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        bool closeTriedDuringLoad = false; // as the window manager's close button would, while the load runs
        // Runs inside the load's event processing, notes that the load is running and asks the
        // window to close.
        QTimer::singleShot(0, &window, [&] {
            closeTriedDuringLoad = window.isLoading();
            window.close();
        });
        window.Button13Click();
        // Delivers anything still queued, so input that outlived the load would act now and show
        // up in the checks below.
        QCoreApplication::processEvents();
        pt::ui::MessageBox::setHook({});

        // Had the Ctrl+Delete or the click gone through, the hook would have seen "Delete record?"
        // or a second list of passed-over files.
        QCOMPARE(shown.size(), std::size_t{1}); // one load, one list of passed-over files, no question
        QVERIFY(shown[0].first.contains("Bad.txt"));
        // The single box came after the load had ended.
        QVERIFY(!shown[0].second);
        QCOMPARE(core.store().printers().rowCount(), 2);
        QCOMPARE(grid->model()->rowCount(), 2);
        QVERIFY(closeTriedDuringLoad);
        // The close request made during the load left the window open.
        QVERIFY(window.isVisible());
        QVERIFY(!window.isLoading());
    }

    // After each load the columns fit their values; extra width is shared among them; a value cut by a narrowed
    // column shows in full as its tooltip; clicking a row leaves the column titles as they were drawn.
    void gridColumnsFitEveryLoadAndShowCutValues() {
        TempDir home;
        const QString longName = QStringLiteral("БУХГАЛТЕРИЯ-КАБ-214"); // wider than the title
        home.write("data/pc1/HP.txt", "100\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        core.settings().setText(pt::SettingsField::DataFolder, (home / "data").string());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* grid = child<QTableView>(window, "DBGrid1");
        QHeaderView* header = grid->horizontalHeader();
        window.Button13Click();
        // A second computer whose name is wider than the column the first load fitted.
        home.write("data/" + longName.toStdString() + "/HP.txt", "5\r\n");
        window.Button13Click(); // the second load brings a name wider than the column the first one fitted
        QCOMPARE(grid->model()->rowCount(), 2);
        // Neither load shows a message.
        QVERIFY(messages.messages().empty());
        // Column 1 was widened to at least the new name's width.
        QVERIFY2(header->sectionSize(1) >= grid->fontMetrics().horizontalAdvance(longName),
                 qPrintable(QString::number(header->sectionSize(1))));

        // Sum of every section's width, compared with the viewport width to see that spare width
        // is shared out.
        auto sectionsWidth = [&] {
            int sum = 0;
            for (int c = 0; c < header->count(); ++c)
                sum += header->sectionSize(c);
            return sum;
        };
        QList<int> fitted;
        for (int c = 0; c < header->count(); ++c)
            fitted << header->sectionSize(c);
        // At 1900 pixels there is room to spare: every column grows past its fitted width and
        // together they fill the viewport exactly.
        window.resize(1900, window.height());
        QTRY_COMPARE(sectionsWidth(), grid->viewport()->width());
        for (int c = 0; c < header->count(); ++c)
            QVERIFY2(header->sectionSize(c) > fitted[c], qPrintable(QString::number(c)));

        // The header's pixels before the click, for comparison after it.
        const QPixmap titlesBefore = header->grab();
        // The long name may be in the first or the second row.
        const int row = grid->model()->index(0, 1).data().toString() == longName ? 0 : 1;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 4)).center());
        QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
        // Selecting a row leaves the header drawn exactly as before.
        QCOMPARE(header->grab().toImage(), titlesBefore.toImage());

        // Narrowed to 40 pixels the name no longer fits, so its tooltip holds it in full.
        header->resizeSection(1, 40);
        auto tipAt = [&](const QModelIndex& index) {
            const QPoint pos = grid->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, pos, grid->viewport()->mapToGlobal(pos));
            QCoreApplication::sendEvent(grid->viewport(), &help);
            return QToolTip::isVisible() ? plainOf(QToolTip::text()) : QString();
        };
        QCOMPARE(tipAt(grid->model()->index(row, 0)), QString()); // a value that fits has no tooltip
        QCOMPARE(tipAt(grid->model()->index(row, 1)), longName);
    }

    // Names may be 255 characters long; one such name keeps its column to a readable width (the whole name is the
    // cell's tooltip) and leaves the counts in view at the window's opening size.
    void aVeryLongNameLeavesTheCountsInView() {
        TempDir home;
        // A 200-character computer folder and a 248-character printer file name would stretch
        // their columns far past the window.
        const std::string computer(200, 'K');
        const std::string printer = "Printer-" + std::string(240, 'P');
        home.write("data/" + computer + "/" + printer + ".txt", "400000\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        core.settings().setText(pt::SettingsField::DataFolder, (home / "data").string());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Button13Click();
        auto* grid = child<QTableView>(window, "DBGrid1");
        QHeaderView* header = grid->horizontalHeader();
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 4).data().toString(), QStringLiteral("400000"));
        // Right edge of the count column in viewport coordinates; it must lie within the visible
        // width.
        const int countRight = header->sectionViewportPosition(4) + header->sectionSize(4);
        QVERIFY2(countRight <= grid->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(countRight).arg(grid->viewport()->width())));

        const QModelIndex name = grid->model()->index(0, 2);
        const QPoint pos = grid->visualRect(name).center();
        QHelpEvent help(QEvent::ToolTip, pos, grid->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(grid->viewport(), &help);
        QVERIFY(QToolTip::isVisible());
        // The cut cell's tooltip is the whole 248-character name.
        QCOMPARE(plainOf(QToolTip::text()), QString::fromStdString(printer));

        // The cut name fills its cell up to the ellipsis: it is not broken after "Printer-" with the rest hidden.
        const QRect cell = grid->visualRect(name);
        const QImage drawn = grid->viewport()->grab(cell).toImage();
        // The background colour is sampled at the cell's right edge, halfway down.
        const QRgb background = drawn.pixel(drawn.width() - 1, drawn.height() / 2);
        int inkRight = 0;
        // Finds the rightmost pixel at least 60 grey levels darker than the background, skipping a
        // 2-pixel border; ink past three quarters of the cell width means the name is drawn up to
        // its ellipsis.
        for (int x = 0; x < drawn.width() - 2; ++x)
            for (int y = 2; y < drawn.height() - 2; ++y)
                if (qGray(drawn.pixel(x, y)) + 60 < qGray(background))
                    inkRight = x;
        QVERIFY2(inkRight > drawn.width() * 3 / 4,
                 qPrintable(QStringLiteral("%1 of %2").arg(inkRight).arg(drawn.width())));
    }

    // Made as small as it goes, the window fits a 1366x768 screen: the grid gives up height and the controls under
    // it keep their places relative to each other, clear of each other.
    void windowFitsASmallScreen() {
        TempDir home;
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Controls below the grid; their places are taken relative to Button13, so the block may
        // move as long as its parts keep their spacing.
        const char* below[] = {"Button13", "Button1", "ComboBox4", "Memo1", "Label10", "Label13", "Image2"};
        QList<QPoint> offsets;
        for (const char* name : below)
            offsets << child<QWidget>(window, name)->pos() - child<QWidget>(window, "Button13")->pos();

        // A screen of 1366x768 less a panel of 40 and a title bar of 30 leaves 698 for the window itself.
        window.fitInto(QRect(0, 0, 1366, 728));
        // fitInto must bring the window within 1366x728.
        QVERIFY2(window.height() <= 728 && window.width() <= 1366,
                 qPrintable(QString("%1x%2").arg(window.width()).arg(window.height())));
        window.resize(window.width(), 698);
        QTRY_COMPARE(window.height(), 698);
        auto* grid = child<QTableView>(window, "DBGrid1");
        // The grid takes the loss of height: it keeps at least 120 pixels and is shorter than its
        // 377 at the opening size.
        QVERIFY2(grid->height() >= 120 && grid->height() < 377, qPrintable(QString::number(grid->height())));
        for (int i = 0; i < offsets.size(); ++i)
            QCOMPARE(child<QWidget>(window, below[i])->pos() - child<QWidget>(window, "Button13")->pos(), offsets[i]);
        // Button13 stays below the grid's bottom edge.
        QVERIFY(child<QWidget>(window, "Button13")->y() > grid->geometry().bottom());
        const QStringList faults = pt::test::captionFaults(*window.centralWidget());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        // The layout's minimum height must not exceed 698, so the height set above is one the
        // layout accepts.
        QVERIFY(window.minimumSizeHint().height() <= 698);
    }

    // A data folder that does not exist stops the load before anything changes: one message naming
    // the folder and system.ini, the settings opened once, and the figures and bar left as they
    // were.
    void loadWithoutDataFolderOpensTheSettings() {
        TempDir home;
        home.write("bdd/bd.ini", "[Сколько распечатано всего листов]\r\nравно=42\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        core.settings().setText(pt::SettingsField::DataFolder, (home / "missing").string());
        int settingsShown = 0;
        // The hook counts requests for the settings window instead of opening it.
        window.setShowSettings([&] { ++settingsShown; });
        pt::ui::MessageRecorder messages;
        QTest::mouseClick(child<QPushButton>(window, "Button13"), Qt::LeftButton);
        // The message names the folder looked for and where it is set.
        QCOMPARE(messages.messages(),
                 std::vector<QString>{QString::fromStdString(
                     "Не обнаружена папка с данными\nИскали папку \"" + (home / "missing").string() +
                     "\"; её задаёт параметр adress_t раздела [bd] файла " + (home / "system.ini").string() +
                     " (в окне настроек: \"Откуда брать данные\").")});
        QCOMPARE(settingsShown, 1);
        QCOMPARE(child<QLabel>(window, "Label5")->text(), QStringLiteral("42"));
        QVERIFY(child<QProgressBar>(window, "Gauge1")->isHidden());
    }

    // The window as it opens at its default size: the client area and every control's place, text and state.
    void shownWindowKeepsEveryControlInItsPlace() {
        TempDir home;
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The client area at the default size; every place below is in its coordinates.
        QCOMPARE(window.centralWidget()->size(), QSize(1057, 704));

        struct ControlCase {
            const char* name;
            const char* kind;
            QPoint place;
            QSize size; // empty: sized to its text
            const char* text;
            bool enabled;
            bool shown;
        } controls[] = {
            {"DBGrid1", "QTableView", {0, 0}, {1057, 377}, "", true, true},
            {"Button13", "QPushButton", {8, 398}, {203, 25}, "Загрузить данные в базу", true, true},
            {"Button2", "QPushButton", {8, 429}, {203, 25}, "произошла замена картриджа", false, true},
            {"Button4", "QPushButton", {8, 460}, {203, 25}, "отменить замену картриджа", false, true},
            {"Button1", "QPushButton", {8, 497}, {203, 25}, "Удалить строку", false, true},
            {"ComboBox4", "QComboBox", {8, 529}, {}, "Сортировка", true, true},
            {"Label2", "QLabel", {38, 550}, {}, "Обнаружена новая версия", true, false},
            {"Label1", "QLabel", {255, 398}, {}, "Коментарий к принтеру", true, true},
            {"Memo1", "QPlainTextEdit", {253, 417}, {209, 77}, "", true, true},
            {"Button3", "QPushButton", {253, 500}, {209, 25}, "сохранить коментарий", false, true},
            {"Label4", "QLabel", {510, 398}, {}, "Сколько распечатано всего листов", true, true},
            {"Label5", "QLabel", {718, 398}, {}, "0", true, true},
            {"Label14", "QLabel", {510, 430}, {}, "Сколько пачек бумаги", true, true},
            {"Label15", "QLabel", {718, 430}, {}, "0", true, true},
            {"Label6", "QLabel", {510, 465}, {}, "Сколько картриджей заменено", true, true},
            {"Label7", "QLabel", {718, 465}, {}, "0", true, true},
            {"Label8", "QLabel", {798, 398}, {}, "Сколько принтеров в базе", true, true},
            {"Label9", "QLabel", {1006, 398}, {}, "0", true, true},
            {"Label10", "QLabel", {798, 430}, {}, "Сколько компьютеров с принтерами", true, true},
            {"Label11", "QLabel", {1006, 430}, {}, "0", true, true},
            {"Label12", "QLabel", {798, 465}, {}, "Сколько видов принтеров", true, true},
            {"Label13", "QLabel", {1006, 465}, {}, "0", true, true},
            {"Image2", "QLabel", {8, 576}, {1041, 105}, "", true, true},
            {"Gauge1", "QProgressBar", {0, 684}, {1057, 20}, "", true, false},
        };
        // Each control must be a direct child of the central widget, with its place, its size when
        // one is given, its text without ampersands, and its enabled and shown state.
        for (const auto& c : controls) {
            auto* w = child<QWidget>(window, c.name);
            QVERIFY2(w->inherits(c.kind), c.name);
            QCOMPARE(w->parentWidget(), window.centralWidget());
            QCOMPARE(w->pos(), c.place);
            // An empty size marks a control sized to its text, so only its place is checked.
            if (!c.size.isEmpty())
                QCOMPARE(w->size(), c.size);
            QString text;
            if (auto* b = qobject_cast<QPushButton*>(w))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
                text = m->toPlainText();
            else if (auto* box = qobject_cast<QComboBox*>(w))
                text = box->currentText();
            QCOMPARE(text.remove('&'), QString::fromUtf8(c.text));
            QCOMPARE(w->isEnabled(), c.enabled);
            QCOMPARE(w->isVisible(), c.shown);
        }
        // Each caption stays clear of the value beside it.
        const std::pair<const char*, const char*> figurePairs[] = {{"Label4", "Label5"},   {"Label14", "Label15"},
                                                                   {"Label6", "Label7"},   {"Label8", "Label9"},
                                                                   {"Label10", "Label11"}, {"Label12", "Label13"}};
        // Each caption's text must end left of its value label's x, so the two never overlap.
        for (const auto& [captionName, valueName] : figurePairs) {
            auto* caption = child<QLabel>(window, captionName);
            QVERIFY2(caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()) <
                         child<QLabel>(window, valueName)->x(),
                     captionName);
        }

        // The sort box is editable, 203 wide, and offers the eight column titles after "№", then
        // the item that turns sorting off.
        auto* sort = child<QComboBox>(window, "ComboBox4");
        QVERIFY(sort->isEditable());
        QCOMPARE(sort->width(), 203);
        const QStringList sortItems = {"Имя компьютера", "Имя принтера",        "Дата обновления",
                                       "общий счет.",    "Счет. с посл. пров.", "Счет. после зам. картр.",
                                       "Кол-во картр.",  "Дата зам. картр.",    "Выключить сортировку"};
        QStringList items;
        for (int i = 0; i < sort->count(); ++i)
            items << sort->itemText(i);
        QCOMPARE(items, sortItems);

        // The new-version notice is red with a hand cursor; the banner is centred, carries a
        // picture and also has a hand cursor.
        auto* notice = child<QLabel>(window, "Label2");
        QCOMPARE(notice->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(notice->cursor().shape(), Qt::PointingHandCursor);
        auto* banner = child<QLabel>(window, "Image2");
        QCOMPARE(banner->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(banner->alignment(), Qt::AlignCenter);
        QVERIFY(!banner->pixmap().isNull());
        QCOMPARE(child<QProgressBar>(window, "Gauge1")->value(), 0);
        QCOMPARE(window.font().pointSize(), 8);

        // Every caption reads in full and clears its neighbours, in whatever face the font resolved to.
        if (!pt::test::expectedFace().isEmpty())
            QCOMPARE(QFontInfo(window.font()).family(), pt::test::expectedFace());
        // captionFaults lists every caption that is cut or runs into a neighbour; none is allowed.
        const QStringList faults = pt::test::captionFaults(*window.centralWidget());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }

    void menuHoldsEveryItemInItsPlace() {
        TempDir home;
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        // The whole menu tree as one string, so order, access keys and hidden items are all
        // checked at once.
        QCOMPARE(
            menuTree(window.menuBar()->actions()),
            // Each with its access key; the site and help items have no address in this build, so they are hidden.
            QStringLiteral("N1 &Файл{N5 &Журнал замен картриджей{N7 &Показать, N8 &Очистить}, "
                           "N2 &Экспортировать БД{HTML1 В &HTML, CSV1 В &CSV}, N6 &Удалить БД, "
                           "StatisticsItem &Статистика…, MonthlyReportItem &Отчёт за месяц…, "
                           "DepartmentsItem Отде&лы…, PricesItem &Цены…, "
                           "SuppliesItem &Расходные материалы…, DiscoveryItem Найти &принтеры в сети…, N3 &Настройки}, "
                           "N13 &О программе{N14 Перейти на &сайт программы (скрыт), "
                           "N15 &Инструкция к программе (скрыт), N4 &О программе}"));
        int settingsShown = 0;
        window.setShowSettings([&] { ++settingsShown; });
        // Triggering Настройки goes through the settings hook exactly once.
        window.findChild<QAction*>("N3")->trigger();
        QCOMPARE(settingsShown, 1);
    }

    void gridSelectsWholeRowsAndEditsNothing() {
        TempDir home;
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        // The tester is attached before formCreate, so every change the window makes to the model
        // from start-up on is checked for consistency.
        QAbstractItemModelTester modelCheck(window.gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.formCreate();
        appendTwoPrinters(core.store().printers());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* grid = child<QTableView>(window, "DBGrid1");
        QTRY_COMPARE(grid->model()->rowCount(), 2);
        QVERIFY(grid->showGrid());

        // The indicator column: there, narrow, and marking the clicked row only.
        QHeaderView* indicator = grid->verticalHeader();
        // The vertical header serves as the row indicator.
        QVERIFY(indicator->isVisible());
        QVERIFY2(indicator->width() >= 10 && indicator->width() <= 20, qPrintable(QString::number(indicator->width())));
        const QModelIndex cell = grid->model()->index(1, 4);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        const auto selected = grid->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 1);
        // Nine selected indexes, one per column: the whole row is selected.
        QCOMPARE(grid->selectionModel()->selectedIndexes().size(), 9);
        // Only the clicked row has a mark in its vertical header; other rows show an empty string.
        QVERIFY(grid->model()->headerData(1, Qt::Vertical).toString() != QString());
        QCOMPARE(grid->model()->headerData(0, Qt::Vertical).toString(), QString());

        // A double click or typing opens no editor and changes no value.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QTest::keyClicks(grid, "999");
        QTest::keyClick(grid, Qt::Key_F2);
        // No line edit appears inside the grid, so no editor was opened.
        QVERIFY(grid->findChildren<QLineEdit*>().isEmpty());
        QCOMPARE(cell.data().toString(), QStringLiteral("20"));
        // Neither the model nor the stored row changed.
        QCOMPARE(core.store().printers().find("2")->at(4), std::string("20"));

        // The administrator can widen a column.
        QHeaderView* header = grid->horizontalHeader();
        // Every column can be resized by hand.
        for (int c = 0; c < 9; ++c)
            QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
        header->resizeSection(2, 900); // wider than the grid: a scroll bar comes, and the width stays
        QTRY_VERIFY(grid->horizontalScrollBar()->isVisible());
        QCOMPARE(header->sectionSize(2), 900);
    }

    // Each figure is read on its own: a missing or keyless one becomes 0 without stopping the
    // others.
    void restoresEachStoredFigureAndKeepsZeroForMissingOnes() {
        TempDir home;
        home.write("bdd/bd.ini", "[Сколько картриджей заменено]\r\nравно=-2\r\n"
                                 "[Сколько принтеров в базе]\r\nравно=12\r\n"
                                 "[Сколько компьютеров с принтерами]\r\nравно=\r\n"
                                 "[Сколько видов принтеров]\r\nдругое=4\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        struct FigureCase {
            const char* label;
            const char* shown;
        } figures[] = {
            {"Label5", "0"},                   // no section
            {"Label15", "0"},                  // no section
            {"Label7", "-2"},                  // stored as it is, even below zero
            {"Label9", "12"}, {"Label11", ""}, // a key present with an empty value is that value
            {"Label13", "0"},                  // the section without the key
        };
        for (const auto& f : figures)
            QCOMPARE(child<QLabel>(window, f.label)->text(), QString::fromUtf8(f.shown));
    }

    // A step that fails shows its error once and skips every later step: caption, FTP server, figures.
    void aFailingStepSkipsEveryLaterStep() {
        // Three obstacles, each blocking a different start-up step; only the bdd_stat case comes
        // after the printer table is open.
        struct FailCase {
            const char* file; // what stands in start-up's way
            const char* bytes;
            bool printerTableOpen;
        } cases[] = {
            {"bdd", "a file where the folder should be", false},
            {"bdd/basa.db", "a damaged table, kept as it is", false},
            {"bdd_stat", "a file where the folder should be", true},
        };
        for (const auto& c : cases) {
            TempDir home;
            home.write(c.file, c.bytes);
            home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
            // bd.ini holds a figure of 750 whenever bdd can be a folder, so the check that Label5
            // stays 0 shows the figures step was skipped.
            if (std::string(c.file) != "bdd")
                home.write("bdd/bd.ini", "[Сколько распечатано всего листов]\r\nравно=750\r\n");
            pt::ServerCore core(home.path());
            pt::ui::MainWindow window(core);
            pt::ui::MessageRecorder messages;
            window.formCreate();
            QCOMPARE(messages.messages().size(), std::size_t{1});
            QVERIFY2(!messages.messages()[0].isEmpty(), c.file);
            // The caption is set only after every step, so any failure leaves it empty.
            QCOMPARE(window.windowTitle(), QString());
            QCOMPARE(core.store().printers().isOpen(), c.printerTableOpen);
            // The grid has columns only once the printer table is open.
            QCOMPARE(child<QTableView>(window, "DBGrid1")->model()->columnCount(), c.printerTableOpen ? 9 : 0);
            // The journal and the FTP server, which system.ini marks active, are not started once
            // a step has failed.
            QVERIFY(!core.store().journal().isOpen());
            QVERIFY(!core.ftp().isRunning());
            QCOMPARE(child<QLabel>(window, "Label5")->text(), QStringLiteral("0"));
            // Start-up leaves the obstructing file's bytes untouched.
            QCOMPARE(home.read(c.file), std::string(c.bytes));
        }
    }

    // Rows appended in one start are found by the next: the first core and window are destroyed at
    // the end of the block before the second opens the same home.
    void aSecondStartShowsTheStoredRows() {
        TempDir home;
        {
            pt::ServerCore first(home.path(), pt::ServerCore::Ftp::Off);
            pt::ui::MainWindow window(first);
            window.formCreate();
            appendTwoPrinters(first.store().printers());
        }
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        QVERIFY(messages.messages().empty());
        auto* model = child<QTableView>(window, "DBGrid1")->model();
        // pc1's HP row comes first and pc2's second, with its count of 20, as appended.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("HP"));
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("pc2"));
        QCOMPARE(model->index(1, 4).data().toString(), QStringLiteral("20"));
    }

    void ctrlDeleteOnTheReadOnlySortedViewAsksNothing() {
        TempDir home;
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        appendTwoPrinters(core.store().printers());
        // Shows the rows sorted by "all_caunt"; in that view Ctrl+Delete neither asks nor deletes,
        // even with yes set as the answer.
        window.gridModel()->showRows(core.store().printers().sortedBy("all_caunt"));
        auto* grid = child<QTableView>(window, "DBGrid1");
        grid->setCurrentIndex(grid->model()->index(0, 1));
        pt::ui::MessageRecorder messages(true);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(messages.messages().empty());
        QCOMPARE(core.store().printers().rowCount(), 2);
        QCOMPARE(grid->model()->rowCount(), 2);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
