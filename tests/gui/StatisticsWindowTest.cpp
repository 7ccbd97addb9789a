// The statistics window over a small history: the period's table, its bars, the cartridge figures, the export,
// and how the main window opens it.

#include "history/ui/StatisticsWindow.h"
#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "history/HistoryStore.h"
#include "support/FindChild.h"
#include "support/TempDir.h"

#include <QAction>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QtTest>
#include <sqlite3.h>

using pt::test::TempDir;
using pt::test::child;
namespace h = pt::history;

// Tests the statistics window against a history file written by a stubbed clock, checking the
// pages table, the stacked daily bars, the cartridge table, the CSV export and how the main window
// opens it. Each test builds its own temporary home folder and history. The window queries in the
// background, so each test waits on isQuerying() before it reads a widget. A lock held by a
// separate SQLite connection shows that a slow query does not block the interface.
class StatisticsWindowTest : public QObject {
    Q_OBJECT

    static h::Day day(const char* iso) { return *h::parseIsoDay(iso); }

    // Three printers on two computers, loaded every day of December 2026 up to the 10th.
    static void writeHistory(const std::filesystem::path& file) {
        // The clock lambda reads this variable by reference, so each appendLoad is stamped with
        // whatever value it holds at that moment.
        h::LocalSeconds now = 0;
        h::HistoryStore store(file, h::HistoryClock{[&] { return now; }});
        for (h::Day d = day("2026-11-20"); d <= day("2026-12-10"); ++d) {
            // Stamps every load at 10:00 of day d, which gives one load a day for the 21 days from
            // 20 November to 10 December.
            now = d * h::kSecondsPerDay + 10 * 3600;
            store.appendLoad({{"PC1", "HP LaserJet PCL 6", 1000, 30},
                              {"PC1", "Canon", 500, 5},
                              {"PC2", "HP LaserJet PCL 5", 800, 10}});
        }
    }

    static QStringList column(QTableWidget* table, int c) {
        QStringList texts;
        // A missing cell gives an empty string, so the list keeps one entry per row and still
        // lines up with the expected list.
        for (int r = 0; r < table->rowCount(); ++r)
            texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return texts;
    }

private slots:
    void showsThePeriodTableBarsAndCartridges() {
        TempDir home;
        const auto file = h::HistoryStore::fileIn(home.path());
        writeHistory(file);
        std::vector<h::ReplacementMark> journal{{"PC1", "HP LaserJet PCL 6", day("2026-11-21")},
                                                {"PC1", "HP LaserJet PCL 6", day("2026-11-30")}};
        // The window is given 10 December as today and reads the replacement journal through the
        // lambda, so the marks above count as cartridge changes.
        pt::ui::StatisticsWindow window(file, day("2026-12-10"), [&] { return journal; });
        window.show();
        auto* table = child<QTableWidget>(window, "PagesTable");
        // Four rows are the three printers plus the total, and the query's result arrives
        // asynchronously.
        QTRY_VERIFY(!window.isQuerying() && table->rowCount() == 4);

        // "Этот месяц": 1 to 10 December.
        QCOMPARE(child<QComboBox>(window, "PeriodBox")->currentText(), QStringLiteral("Этот месяц"));
        // The preset period starts on the 1st of today's month.
        QCOMPARE(child<QDateEdit>(window, "FromDate")->date(), QDate(2026, 12, 1));
        QCOMPARE(column(table, 0),
                 (QStringList{"PC1\\HP LaserJet PCL 6", "PC2\\HP LaserJet PCL 5", "PC1\\Canon", "Итого"}));
        // Ten days of daily pages: 10 × 30 = 300, 10 × 10 = 100 and 10 × 5 = 50, for a total of
        // 450.
        QCOMPARE(column(table, 1), (QStringList{"300", "100", "50", "450"}));
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Принтер"));

        // Ten daily bars, one stack per printer, adding up to the total.
        const auto all = child<QChartView>(window, "PagesChart")->chart()->series();
        QCOMPARE(all.size(), 1);
        auto* series = qobject_cast<QStackedBarSeries*>(all.front());
        QVERIFY(series);
        QCOMPARE(series->count(), 3);
        qreal sum = 0;
        for (QBarSet* set : series->barSets()) {
            QCOMPARE(set->count(), 10);
            for (int i = 0; i < set->count(); ++i)
                sum += set->at(i);
        }
        // The bars hold the same pages as the table, so their sum equals the total row.
        QCOMPARE(sum, 450.0);

        // The HP has one used-up cartridge (21.11 to 29.11: 9 days of 30 pages), the others too little data.
        auto* cartridges = child<QTableWidget>(window, "CartridgeTable");
        QCOMPARE(cartridges->rowCount(), 3);
        QCOMPARE(cartridges->item(1, 0)->text(), QStringLiteral("PC1\\HP LaserJet PCL 6"));
        QCOMPARE(cartridges->item(1, 2)->text(), QStringLiteral("270"));
        // 330 is 11 days of 30 pages, counted from the change on 30.11 to 10.12.
        QCOMPARE(cartridges->item(1, 3)->text(), QStringLiteral("330"));
        // The date shown equals the day the window was given as today.
        QCOMPARE(cartridges->item(1, 5)->text(), QStringLiteral("10.12.2026"));
        QCOMPARE(cartridges->item(0, 5)->text(), QStringLiteral("недостаточно данных"));

        // By computer over a period typed by hand.
        child<QComboBox>(window, "GroupingBox")->setCurrentIndex(1);
        // Editing a date by hand moves the preset box to the custom period, and with 10 December
        // as the start only one day is counted.
        child<QDateEdit>(window, "FromDate")->setDate(QDate(2026, 12, 10));
        QCOMPARE(child<QComboBox>(window, "PeriodBox")->currentText(), QStringLiteral("Период"));
        // One day by computer: PC1 has 30 + 5 = 35 pages and PC2 has 10, so the total is 45.
        QTRY_VERIFY(!window.isQuerying() && table->rowCount() == 3 && table->item(2, 1)->text() == "45");
        QCOMPARE(column(table, 0), (QStringList{"PC1", "PC2", "Итого"}));
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Компьютер"));
        // Refilled tables still fit their counts' columns to the values now shown.
        for (QTableWidget* t : {table, cartridges})
            for (int c = 1; c < t->columnCount(); ++c) {
                QCOMPARE(t->horizontalHeader()->sectionResizeMode(c), QHeaderView::ResizeToContents);
                int widest = 0;
                for (const QString& text : column(t, c))
                    widest = std::max(widest, t->fontMetrics().horizontalAdvance(text));
                // The rows changed after the first fill, so this checks that the columns were
                // resized to the new texts and not only to the first ones.
                QVERIFY2(t->horizontalHeader()->sectionSize(c) >= widest,
                         qPrintable(t->objectName() + " column " + QString::number(c)));
            }

        // The export writes the table shown.
        const QString csv = QString::fromStdString((home / "out.csv").string());
        // The chooser ignores its argument and returns this path, so no file dialog opens during
        // the test.
        window.setSaveFileChooser([&](const QString&) { return csv; });
        child<QPushButton>(window, "ExportCsv")->click();
        // The export uses semicolons and CRLF line ends, and it follows the current grouping: its
        // header and its rows match the one-day by-computer table.
        QCOMPARE(home.read("out.csv"),
                 std::string("\xEF\xBB\xBFКомпьютер;Страниц\r\nPC1;35\r\nPC2;10\r\nИтого;45\r\n"));

        pt::ui::MessageRecorder messages;
        // The folder does not exist, so writing fails, exportCsv returns false and a single
        // message is recorded.
        QVERIFY(!window.exportCsv(QString::fromStdString((home / "missing" / "folder" / "out.csv").string())));
        QCOMPARE(messages.messages().size(), std::size_t(1));
    }

    // A query held up by a lock on the history: choosing another period meanwhile returns at once, and the window
    // shows the answer of the period chosen last once the lock is gone.
    void choosingAPeriodDuringASlowQueryDoesNotWait() {
        TempDir home;
        const auto file = h::HistoryStore::fileIn(home.path());
        writeHistory(file);
        sqlite3* lock = nullptr;
        // A second connection opened on the same file holds the lock that the window's queries
        // have to wait behind.
        QCOMPARE(sqlite3_open(file.c_str(), &lock), SQLITE_OK);
        // The exclusive locking mode together with an exclusive transaction keeps the window's
        // reads out until the COMMIT.
        QCOMPARE(sqlite3_exec(lock, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        pt::ui::StatisticsWindow window(file, day("2026-12-10"), {});
        window.show();
        // The query starts as soon as the window is shown.
        QVERIFY(window.isQuerying());
        QElapsedTimer timer;
        timer.start();
        child<QComboBox>(window, "GroupingBox")->setCurrentIndex(1);
        // Changing the grouping while the first query is still blocked must return quickly rather
        // than wait for the lock.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(300);
        // After 300 ms the query is still held up, which proves the lock works and the fast return
        // above was not simply a fast query.
        QVERIFY(window.isQuerying()); // the lock does hold the queries up
        sqlite3_exec(lock, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(lock);
        auto* table = child<QTableWidget>(window, "PagesTable");
        // Up to 10 s for the queries that were waiting to finish once the lock is released.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isQuerying(), 10000);
        QCOMPARE(column(table, 0), (QStringList{"PC1", "PC2", "Итого"}));
        // This month by computer: PC1 has 300 + 50 = 350 pages, so the answer shown belongs to the
        // grouping chosen last and not to the first query.
        QCOMPARE(column(table, 1), (QStringList{"350", "100", "450"}));
    }

    void emptyHistoryShowsOnlyTheTotal() {
        TempDir home;
        pt::ui::StatisticsWindow window(h::HistoryStore::fileIn(home.path()), day("2026-12-10"), {});
        auto* table = child<QTableWidget>(window, "PagesTable");
        QTRY_VERIFY(!window.isQuerying() && table->rowCount() == 1);
        QCOMPARE(column(table, 0), QStringList{"Итого"});
        QCOMPARE(column(table, 1), QStringList{"0"});
        // Reading statistics must not create a history file where none exists.
        QVERIFY(!std::filesystem::exists(h::HistoryStore::fileIn(home.path())));
    }

    void mainWindowOpensOneStatisticsWindowFromMenuAndToolbar() {
        TempDir home;
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        // The menu item and the toolbar button both open the window, and the second trigger must
        // reuse the window that is already open.
        window.findChild<QAction*>("StatisticsItem")->trigger();
        window.findChild<QAction*>("StatisticsButton")->trigger();
        const auto windows = window.findChildren<pt::ui::StatisticsWindow*>();
        QCOMPARE(windows.size(), 1);
        QVERIFY(windows.front()->isVisible());
        QCOMPARE(windows.front()->windowTitle(), QStringLiteral("Статистика"));
        QTRY_VERIFY(!windows.front()->isQuerying());
    }
};

QTEST_MAIN(StatisticsWindowTest)
#include "StatisticsWindowTest.moc"
