// Warnings in the main window: marked grid rows with the warning as tooltip, the panel under the grid, a click
// that selects the printer's row, and "Скрыть".

#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "common/LocaleFormat.h"
#include "common/ui/MessageBox.h"
#include "records/ui/PrinterTableModel.h"
#include "support/FindChild.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using pt::test::TempDir;
using pt::test::child;
namespace h = pt::history;

// Tests the main window's warnings: a load during which a counter goes down or a file cannot be
// read adds a warning. The warning then tints the printer's grid row, sets the warning text as the
// row's tooltip, and lists it in a panel that opens directly under the grid. A stubbed clock moves
// forward one day between loads, and each load is started with Button13Click. A second test checks
// that warnings stored by an earlier run appear when the program starts.
class WarningsPanelTest : public QObject {
    Q_OBJECT

private slots:
    void warnedRowsAreMarkedListedSelectedAndHidden() {
        // Restores the default locale format so that the numbers in the warning texts have a known
        // format.
        pt::LocaleFormat::setCurrent(pt::LocaleFormat{});
        TempDir home;
        // Points the data folder at the temporary home, where each computer has a subfolder
        // holding one counter file per printer.
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
        // The clock starts at midnight on 1 December 2026 and is moved forward by hand before each
        // load.
        h::LocalSeconds now = *h::parseIsoDay("2026-12-01") * h::kSecondsPerDay;
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off, h::HistoryClock{[&] { return now; }});
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        core.loadSettings(); // as the settings window's creation does in the program
        window.show();
        auto* panel = child<QWidget>(window, "WarningsPanel");
        auto* grid = child<QTableView>(window, "DBGrid1");
        // The grid's height before any warning, used to check that it shrinks while the panel is
        // open and then gets its full height back.
        const int fullGrid = grid->height();

        home.write("data/PC1/HP.txt", "1000\r\n");
        home.write("data/PC2/Canon.txt", "500\r\n");
        home.write("data/PC3/Epson.txt", "70\r\n");
        window.Button13Click();
        // The first load only records counters, so there is nothing to warn about.
        QVERIFY(!panel->isVisible());

        now += h::kSecondsPerDay;
        home.write("data/PC1/HP.txt", "10\r\n");
        // HP's counter dropped from 1000 to 10 since the day before, which causes exactly one
        // warning.
        window.Button13Click();
        QVERIFY(panel->isVisible());
        // The ampersand is removed because it only marks the label's shortcut letter.
        QCOMPARE(child<QLabel>(window, "WarningsTitle")->text().remove('&'), QStringLiteral("Предупреждения (1)"));
        QVERIFY(grid->height() < fullGrid);
        QCOMPARE(panel->geometry().top(), grid->geometry().bottom() + 1);
        auto* list = child<QListWidget>(window, "WarningsList");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("PC1\\HP: счётчик уменьшился: было 1000, стало 10"));

        // Only the HP's row carries the tooltip and the tint.
        auto* model = window.gridModel();
        int hpRow = -1;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString tip = model->index(r, 2).data(Qt::ToolTipRole).toString();
            if (model->index(r, 2).data().toString() == "HP") {
                hpRow = r;
                QCOMPARE(tip, QStringLiteral("счётчик уменьшился: было 1000, стало 10"));
                QVERIFY(model->index(r, 0).data(Qt::BackgroundRole).isValid());
            } else {
                QVERIFY(tip.isEmpty());
                QVERIFY(!model->index(r, 0).data(Qt::BackgroundRole).isValid());
            }
        }
        QVERIFY(hpRow >= 0);
        // Moves the current row away from HP first, so the click below has to be what selects HP's
        // row.
        grid->setCurrentIndex(model->index(hpRow == 0 ? 1 : 0, 1));

        // A click on the warning selects the HP's row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QCOMPARE(grid->currentIndex().row(), hpRow);

        // "Скрыть": gone from the panel and the grid, also after the next load while its cause stays.
        child<QPushButton>(window, "HideWarning")->click();
        QVERIFY(!panel->isVisible());
        // Hiding the only warning closes the panel, and the grid gets its full height back.
        QCOMPARE(grid->height(), fullGrid);
        QVERIFY(model->index(hpRow, 2).data(Qt::ToolTipRole).toString().isEmpty());
        now += h::kSecondsPerDay;
        home.write("data/PC1/HP.txt", "20\r\n");
        // Another day and another load, during which the hidden warning must not come back.
        window.Button13Click();
        QVERIFY(!panel->isVisible());
        // No message box appeared at any point during the loads or the clicks.
        QVERIFY(messages.messages().empty());
    }

    void warningsOfAnEarlierLoadAreShownAtStartUp() {
        pt::LocaleFormat::setCurrent(pt::LocaleFormat{});
        TempDir home;
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
        {
            pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
            pt::StartupView view;
            core.runStartup(view);
            core.loadSettings();
            home.write("data/PC1/HP.txt", "1000\r\n");
            core.runLoad(nullptr);
            // A counter file that cannot be parsed as a number produces a "file not read" warning
            // on the next load.
            home.write("data/PC1/HP.txt", "x\r\n");
            core.runLoad(nullptr);
        }
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        window.show();
        auto* panel = child<QWidget>(window, "WarningsPanel");
        auto* grid = child<QTableView>(window, "DBGrid1");
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(child<QLabel>(window, "WarningsTitle")->text().remove('&'), QStringLiteral("Предупреждения (1)"));
        // The panel opens tall enough to be seen, even though the window was shown before the
        // warnings arrived.
        QVERIFY(panel->height() > 50);
        QCOMPARE(panel->geometry().top(), grid->geometry().bottom() + 1);
        QCOMPARE(window.gridModel()->index(0, 1).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("файл не прочитан: 'x' is not a valid integer value"));
    }
};

QTEST_MAIN(WarningsPanelTest)
#include "WarningsPanelTest.moc"
