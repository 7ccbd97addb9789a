// Departments, prices and the monthly report as the administrator uses them in the windows: the "Отделы" and
// "Цены" windows, the grid's "Назначить отдел…", the statistics by department with its cost column and Excel
// export, and "Отчёт за месяц…".

#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "history/Departments.h"
#include "history/Prices.h"
#include "history/ui/DepartmentsWindow.h"
#include "history/ui/PricesWindow.h"
#include "history/ui/StatisticsWindow.h"
#include "support/ChildProcess.h"
#include "support/FindChild.h"
#include "support/TempDir.h"

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

using namespace std::chrono_literals;
using pt::test::TempDir;
using pt::test::child;
namespace h = pt::history;

// Each slot builds its own history file in a fresh TempDir, so no slot sees another's loads,
// departments or prices.
class CostWindowsTest : public QObject {
    Q_OBJECT

    static h::Day day(const char* iso) { return *h::parseIsoDay(iso); }
    // Reads one column top to bottom; a cell with no item gives an empty string, so a blank cell
    // keeps its place in the list being compared.
    static QStringList column(QTableWidget* table, int c) {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return texts;
    }

private slots:
    // Adds two departments, one with the button and one with Return in the name field, then
    // removes one and tries a blank name.
    void departmentsWindowAddsAndRemovesDepartments() {
        TempDir home;
        const auto file = h::HistoryStore::fileIn(home.path());
        pt::ui::DepartmentsWindow window(file);
        auto* list = child<QListWidget>(window, "DepartmentList");
        QCOMPARE(list->count(), 0);
        // The spaces around the name are trimmed: the list shows "Склад".
        child<QLineEdit>(window, "DepartmentName")->setText(QStringLiteral("  Склад "));
        child<QPushButton>(window, "AddDepartment")->click();
        child<QLineEdit>(window, "DepartmentName")->setText(QStringLiteral("Бухгалтерия"));
        QTest::keyClick(child<QLineEdit>(window, "DepartmentName"), Qt::Key_Return);
        // The list is kept sorted by name, so the department added second is listed first.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Бухгалтерия"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("Склад"));

        {
            // The assignment goes through a second store opened on the same file and closed at the
            // end of the block; the window sees it only after refresh().
            h::HistoryStore store(file);
            h::DepartmentBook(store).assign("PC1", "Склад");
        }
        window.refresh();
        auto* members = child<QTableWidget>(window, "MemberTable");
        QCOMPARE(column(members, 0), QStringList{"PC1"});
        QCOMPARE(column(members, 1), QStringList{"Склад"});

        // Answers yes to every question, so the removal goes ahead once it has been asked.
        pt::ui::MessageRecorder messages(true);
        // Row 1 is "Склад", the department PC1 belongs to; removing it also empties the member
        // table.
        list->setCurrentRow(1);
        child<QPushButton>(window, "RemoveDepartment")->click();
        QCOMPARE(messages.messages().size(), std::size_t(1)); // the question
        QCOMPARE(list->count(), 1);
        QCOMPARE(members->rowCount(), 0);
        // A name that is only spaces is refused with the reason.
        messages.clear();
        child<QLineEdit>(window, "DepartmentName")->setText(QStringLiteral("   "));
        child<QPushButton>(window, "AddDepartment")->click();
        QCOMPARE(messages.messages().size(), std::size_t(1));
        QVERIFY(messages.messages()[0].contains(QStringLiteral("Не задано имя отдела")));
        // The refused name adds nothing to the list.
        QCOMPARE(list->count(), 1);
    }

    // The window is opened some days after the load; prices set in it take effect from the
    // window's day.
    void pricesWindowSetsPerPageAndCartridgePricesFromToday() {
        TempDir home;
        const auto file = h::HistoryStore::fileIn(home.path());
        {
            h::LocalSeconds now = day("2026-12-01") * h::kSecondsPerDay;
            h::HistoryStore store(file, h::HistoryClock{[&] { return now; }});
            // One load with two printers; their kinds fill KindBox in sorted order, the load's "HP
            // LaserJet PCL 6" listed as "HP LaserJet".
            store.appendLoad({{"PC1", "HP LaserJet PCL 6", 100, 10}, {"PC2", "Canon", 100, 10}});
        }
        pt::ui::PricesWindow window(file, day("2026-12-10"));
        auto* kinds = child<QComboBox>(window, "KindBox");
        QCOMPARE(kinds->count(), 2);
        QCOMPARE(kinds->itemText(0), QStringLiteral("Canon"));
        QCOMPARE(kinds->itemText(1), QStringLiteral("HP LaserJet"));

        kinds->setEditText(QStringLiteral("HP LaserJet"));
        // A comma is accepted as the decimal mark: the price is stored as 135 kopecks and shown as
        // "1.35".
        child<QLineEdit>(window, "PriceEdit")->setText(QStringLiteral("1,35"));
        child<QPushButton>(window, "SetPrice")->click();
        kinds->setEditText(QStringLiteral("Canon"));
        // A price by cartridge needs a yield, so choosing it enables YieldEdit.
        child<QRadioButton>(window, "ByCartridge")->setChecked(true);
        QVERIFY(child<QLineEdit>(window, "YieldEdit")->isEnabled());
        child<QLineEdit>(window, "PriceEdit")->setText(QStringLiteral("4500"));
        child<QLineEdit>(window, "YieldEdit")->setText(QStringLiteral("3000"));
        child<QPushButton>(window, "SetPrice")->click();

        auto* table = child<QTableWidget>(window, "PriceTable");
        QCOMPARE(column(table, 0), (QStringList{"Canon", "HP LaserJet"}));
        QCOMPARE(column(table, 1), (QStringList{"10.12.2026", "10.12.2026"}));
        // Canon's per-page price is derived from its cartridge: 4500 / 3000 = 1.50.
        QCOMPARE(column(table, 2), (QStringList{"1.50", "1.35"}));
        QCOMPARE(column(table, 3), (QStringList{"4500.00 ₽ за 3000 стр.", ""}));

        pt::ui::MessageRecorder messages;
        // Neither "1.355" nor a yield of 0 is stored: each click brings one message and the table
        // keeps its two rows.
        child<QLineEdit>(window, "PriceEdit")->setText(QStringLiteral("1.355"));
        child<QPushButton>(window, "SetPrice")->click();
        child<QLineEdit>(window, "PriceEdit")->setText(QStringLiteral("4500"));
        child<QLineEdit>(window, "YieldEdit")->setText(QStringLiteral("0"));
        child<QPushButton>(window, "SetPrice")->click();
        QCOMPARE(messages.messages().size(), std::size_t(2));
        QCOMPARE(table->rowCount(), 2);

        h::HistoryStore store(file);
        const h::PriceTimeline prices = h::PriceBook(store).timeline();
        // Kinds are looked up lower-cased, and a price set on the window's day does not reach the
        // day before it.
        QVERIFY(!prices.on("hp laserjet", day("2026-12-09")));
        QCOMPARE(prices.on("hp laserjet", day("2026-12-10"))->kopecks, 135);
        // A later day of the month still finds Canon's price, with the cartridge yield of 3000
        // pages.
        QCOMPARE(prices.on("canon", day("2026-12-31"))->perPages, 3000);
    }

    // Ten daily loads, prices for two of the three printers and one department holding two of the
    // computers.
    void statisticsByDepartmentShowTheCostAndExportItToExcel() {
        TempDir home;
        const auto file = h::HistoryStore::fileIn(home.path());
        {
            h::LocalSeconds now = 0;
            h::HistoryStore store(file, h::HistoryClock{[&] { return now; }});
            for (h::Day d = day("2026-12-01"); d <= day("2026-12-10"); ++d) {
                // Each load is stamped at 10:00 of its day.
                now = d * h::kSecondsPerDay + 10 * 3600;
                // Over ten days this gives 1000 × 10 = 10000 pages for PC1, 70 for PC2 and 30 for
                // PC3, which gets neither a price nor a department.
                store.appendLoad({{"PC1", "HP", 0, 1000}, {"PC2", "Canon", 0, 7}, {"PC3", "Epson", 0, 3}});
            }
            // Prices are kopecks for a number of pages: HP 135 for 1 page, Canon 450000 for 2800
            // pages.
            h::PriceBook(store).set("HP", {135, 1}, day("2026-12-01"));
            h::PriceBook(store).set("Canon", {450000, 2800}, day("2026-12-01"));
            h::DepartmentBook(store).assign("PC1", "Бухгалтерия");
            h::DepartmentBook(store).assign("PC2", "Бухгалтерия");
        }
        pt::ui::StatisticsWindow window(file, day("2026-12-10"), {});
        auto* table = child<QTableWidget>(window, "PagesTable");
        // Index 3 of GroupingBox is the grouping by department, as the next check confirms.
        child<QComboBox>(window, "GroupingBox")->setCurrentIndex(3);
        QCOMPARE(child<QComboBox>(window, "GroupingBox")->currentText(), QStringLiteral("По отделам"));
        // The table is refilled by a query started when the grouping changes, so the check retries
        // until the query has ended and the three rows are in.
        QTRY_VERIFY(!window.isQuerying() && table->columnCount() == 3 && table->rowCount() == 3 &&
                    table->item(0, 0)->text() == QStringLiteral("Бухгалтерия"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Стоимость, ₽"));
        // 10,000 pages at 1.35 and 70 pages at 4500 / 2800 (112.50).
        const QString nbsp(QChar(0x00A0));
        QCOMPARE(column(table, 0), (QStringList{"Бухгалтерия", "без отдела", "Итого"}));
        // Costs use a decimal comma and a no-break space between thousands; the row without a
        // department holds only PC3's unpriced pages, so its cost is blank.
        QCOMPARE(column(table, 2), (QStringList{"13" + nbsp + "612,50", "", "13" + nbsp + "612,50"}));
        auto* unpriced = child<QLabel>(window, "UnpricedLabel");
        // PC3's 30 pages have no price, so they enter no cost and are counted in this label
        // instead.
        QVERIFY(unpriced->isVisibleTo(&window));
        QCOMPARE(unpriced->text(), QStringLiteral("без цены: 30 стр."));

        const QString xlsx = QString::fromStdString((home / "statistics.xlsx").string());
        QString askedFor;
        // The chooser stands in for the save dialog and records which extension it was asked for.
        window.setSaveFileChooser([&](const QString& extension) {
            askedFor = extension;
            return xlsx;
        });
        child<QPushButton>(window, "ExportXlsx")->click();
        QCOMPARE(askedFor, QStringLiteral("xlsx"));
        // openpyxl reads the workbook in a child process and prints each row with repr, so
        // numbers, text and empty cells (None) are told apart.
        auto read = pt::test::runProgram("/usr/bin/python3",
                                         {"-c",
                                          "import openpyxl,sys\n"
                                          "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                          "for row in ws.iter_rows(values_only=True):\n"
                                          "    print(repr(row))\n",
                                          xlsx.toStdString()},
                                         30s);
        QCOMPARE(read.exitCode, std::optional<int>(0));
        // In the workbook the cost is the number 13612.5, not the formatted text, pages are 10000
        // + 70 = 10070 and 10070 + 30 = 10100, and the unpriced note is a last row of its own.
        QCOMPARE(QString::fromStdString(read.out),
                 QStringLiteral("('Отдел', 'Страниц', 'Стоимость, ₽')\n"
                                "('Бухгалтерия', 10070, 13612.5)\n"
                                "('без отдела', 30, None)\n"
                                "('Итого', 10100, 13612.5)\n"
                                "('без цены: 30 стр.', None, None)\n"));
    }

    void gridAssignsDepartmentsAndTheMenuWritesTheMonthlyReport() {
        TempDir home;
        // system.ini points adress_t in [bd] at the data folder, where each of the three computers
        // has one counter file.
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
        home.write("data/pc1/HP.txt", "150\r\n");
        home.write("data/pc2/Canon.txt", "10\r\n");
        home.write("data/pc3/Epson.txt", "10\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        core.loadSettings();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Button13Click();
        auto* grid = window.findChild<QTableView*>("DBGrid1");
        QTRY_COMPARE(grid->model()->rowCount(), 3);

        // Two rows selected as a person selects them: a click, then a Ctrl+click.
        auto rowCenter = [&](int row) { return grid->visualRect(grid->model()->index(row, 2)).center(); };
        // A plain click selects row 0; the Ctrl+click adds row 2 without dropping it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(2));
        const QStringList selected = window.selectedComputers();
        QCOMPARE(selected.size(), 2);
        QStringList offered;
        // No department exists yet, so the chooser is offered an empty list; the name it returns
        // is the one assigned to both computers.
        window.setDepartmentChooser([&](const QStringList& departments) {
            offered = departments;
            return QStringLiteral("Склад");
        });
        window.assignDepartmentToSelection();
        QCOMPARE(offered, QStringList{});
        {
            // Read back from the same history file the window's core writes to.
            h::HistoryStore store(core.history().file());
            const auto members = h::DepartmentBook(store).members();
            QStringList assigned;
            for (const h::DepartmentMember& m : members) {
                assigned << QString::fromStdString(m.member);
                QCOMPARE(m.department, std::string("Склад"));
            }
            // The members are compared with the selection sorted, and there must be exactly two of
            // them.
            QStringList expected = selected;
            expected.sort();
            QCOMPARE(assigned, expected);
            QCOMPARE(assigned.size(), 2);
        }

        // "В CSV" with a name ending in .xlsx writes the grid's rows as a workbook.
        const QString book = QString::fromStdString((home / "printers.xlsx").string());
        // CSV1Click is the "В CSV" item; the dialog hook returns a name ending in .xlsx.
        window.setSaveDialog([&](const QString&) { return book; });
        window.CSV1Click();
        auto read = pt::test::runProgram("/usr/bin/python3",
                                         {"-c",
                                          "import openpyxl,sys\n"
                                          "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                          "print(ws.max_row, sorted(r[1] for r in ws.iter_rows(min_row=2, "
                                          "values_only=True)), type(ws['E2'].value).__name__)\n",
                                          book.toStdString()},
                                         30s);
        QCOMPARE(read.exitCode, std::optional<int>(0));
        // Four rows are the heading and the three computers; E2, under "общий счет.", holds an
        // integer, not text.
        QCOMPARE(QString::fromStdString(read.out), QStringLiteral("4 ['pc1', 'pc2', 'pc3'] int\n"));

        const QDate today = QDate::currentDate();
        // The month chooser returns the current month; the save dialog gives the .csv path only
        // when the proposed name ends in that month and .xlsx, and an empty name otherwise.
        window.setMonthChooser([&] { return std::optional<QDate>(today); });
        const QString report = QString::fromStdString((home / "report.csv").string());
        window.setSaveDialog([&](const QString& proposed) {
            return proposed.endsWith(today.toString("yyyy-MM") + ".xlsx") ? report : QString();
        });
        window.findChild<QAction*>("MonthlyReportItem")->trigger();
        // The report is semicolon-separated with CRLF line ends; a line is looked for for the
        // assigned department and for the unassigned group, each as exact text.
        const std::string csv = home.read("report.csv");
        QVERIFY2(csv.find("Склад;0;;0\r\n") != std::string::npos, csv.c_str());
        QVERIFY2(csv.find("без отдела;0;;0\r\n") != std::string::npos, csv.c_str());
    }
};

QTEST_MAIN(CostWindowsTest)
#include "CostWindowsTest.moc"
