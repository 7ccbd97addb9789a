// Network printers in the window: the load button polls them off the window's thread and loads them as rows of
// "Сеть", with the toner column, their details as tooltips, the warnings, the supplies window, the CSV export and
// the discovery window. The printers are snmpsimd agents serving the walks of tests/data/snmp.

#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "common/LocaleFormat.h"
#include "common/ui/MessageBox.h"
#include "records/ui/PrinterTableModel.h"
#include "support/SnmpSimulator.h"
#include "support/FindChild.h"
#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using pt::test::SimulatedAgent;
using pt::test::SnmpSimulator;
using pt::test::TempDir;
using pt::test::child;

class NetworkPrintersWindowTest : public QObject {
    Q_OBJECT

    static int rowOf(QAbstractItemModel* model, const QString& printer) {
        // Scans column 2, the printer name, and returns the first matching row, or -1 when none
        // matches.
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 2).data().toString() == printer)
                return r;
        return -1;
    }

private slots:
    void loadButtonPollsAndShowsNetworkPrinters() {
        // Resets the current format to a default one, so cell texts such as "120345" do not depend
        // on a format left set by earlier code.
        pt::LocaleFormat::setCurrent(pt::LocaleFormat{});
        // Five agents start, but system.ini lists only the first four; the fifth is left for the
        // discovery window to find.
        SnmpSimulator agents({{"laser-mono.snmprec"},
                              {"mfp-colour.snmprec"},
                              {"no-counter.snmprec"},
                              {"cyrillic.snmprec"},
                              {"some-remaining.snmprec"}});
        QVERIFY2(agents.ready(), agents.errors().c_str());
        const auto& a = agents.agents();
        TempDir home;
        // One local printer file, HP under PC1, gives the fifth row next to the four network
        // printers.
        home.write("data/PC1/HP.txt", "1000\r\n");
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() +
                                     "\r\n[snmp]\r\nprinters=" + a[0].address() + "," + a[1].address() + "," +
                                     a[2].address() + "," + a[3].address() + "\r\ntimeout_ms=2000\r\nretries=0\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        core.loadSettings();
        window.show();
        auto* model = window.gridModel();
        // The tester checks the model's signals and indexes for consistency while rows and the
        // toner column are added, and fails the test through QtTest.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->columnCount(), 9); // no network printer known yet: no toner column

        window.Button13Click();
        // Checked straight after the click: the poll is still running, which shows the click
        // returns before the poll ends.
        QVERIFY(window.isPolling()); // the poll runs on a worker thread; the load follows it
        // Five rows are the four network printers plus the local HP.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isPolling() && model->rowCount() == 5, 20000);
        QVERIFY(messages.messages().empty());

        QCOMPARE(model->columnCount(), 10);
        QCOMPARE(model->headerData(9, Qt::Horizontal).toString(), QStringLiteral("Тонер"));
        const int mfp = rowOf(model, "mfp-colour");
        const int cyrillic = rowOf(model, "Принтер-бух");
        // The no-counter agent's row is found by its address in the name column.
        const int noCounter = rowOf(model, QString::fromStdString(a[2].address()));
        const int agent = rowOf(model, "HP");
        QVERIFY(mfp >= 0 && cyrillic >= 0 && noCounter >= 0 && agent >= 0);
        QCOMPARE(model->index(mfp, 1).data().toString(), QStringLiteral("Сеть"));
        QCOMPARE(model->index(mfp, 4).data().toString(), QStringLiteral("120345"));
        QCOMPARE(model->index(mfp, 9).data().toString(), QStringLiteral("Magenta Toner 5 %"));
        QCOMPARE(model->index(cyrillic, 9).data().toString(), QStringLiteral("Чёрный 8 %"));
        QCOMPARE(model->index(noCounter, 4).data().toString(), QStringLiteral("не сообщается"));
        // The local HP row has an empty toner cell and no tooltip.
        QCOMPARE(model->index(agent, 9).data().toString(), QString());
        QVERIFY(model->index(agent, 2).data(Qt::ToolTipRole).toString().isEmpty());
        const QString tip = model->index(mfp, 2).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(QString::fromStdString("Адрес: " + a[1].address())), qPrintable(tip));
        QVERIFY2(tip.contains("Модель: Xerox WorkCentre 6515"), qPrintable(tip));
        QVERIFY2(tip.contains("ошибка принтера: замятие"), qPrintable(tip));
        QVERIFY2(tip.contains("Waste Toner Box есть"), qPrintable(tip));

        auto* warnings = child<QListWidget>(window, "WarningsList");
        QStringList lines;
        for (int i = 0; i < warnings->count(); ++i)
            lines << warnings->item(i)->text();
        // Only two warnings are expected, each prefixed "Сеть\" and the printer name, in this
        // order.
        QCOMPARE(lines, (QStringList{QStringLiteral("Сеть\\mfp-colour: ошибка принтера: замятие"),
                                     QStringLiteral("Сеть\\Принтер-бух: мало тонера: Чёрный 8 %")}));

        // "Расходные материалы": a row per supply, a row for a printer without any.
        child<QAction>(window, "SuppliesItem")->trigger();
        auto* supplies = child<QTableWidget>(window, "SuppliesTable");
        // Twelve rows in all: one per supply across the polled printers, plus one row for a
        // printer that reports none.
        QCOMPARE(supplies->rowCount(), 1 + 9 + 1 + 1);
        bool magenta = false;
        for (int r = 0; r < supplies->rowCount(); ++r)
            if (supplies->item(r, 4)->text() == "Magenta Toner") {
                magenta = true;
                QCOMPARE(supplies->item(r, 0)->text(), QStringLiteral("mfp-colour"));
                QCOMPARE(supplies->item(r, 3)->text(), QStringLiteral("замятие"));
                QCOMPARE(supplies->item(r, 5)->text(), QStringLiteral("5 %"));
            }
        QVERIFY(magenta);

        // The CSV export carries the toner column.
        window.setSaveDialog([&home](const QString&) { return QString::fromStdString((home / "out.csv").string()); });
        window.CSV1Click();
        const std::string csv = home.read("out.csv");
        // The header's last column is the toner column, and lines end in CRLF.
        QVERIFY2(csv.find(";Дата зам. картр.;Тонер\r\n") != std::string::npos, csv.c_str());
        QVERIFY2(csv.find(";Magenta Toner 5 %\r\n") != std::string::npos, csv.c_str());

        // Discovery finds the fifth agent, and adds it to the list the polls take.
        child<QAction>(window, "DiscoveryItem")->trigger();
        auto* discovery = child<QWidget>(window, "DiscoveryWindow");
        // The range is a single address, the fifth agent's.
        child<QLineEdit>(*discovery, "RangeEdit")->setText(QString::fromStdString(a[4].address()));
        QTest::mouseClick(child<QPushButton>(*discovery, "FindButton"), Qt::LeftButton);
        auto* found = child<QTableWidget>(*discovery, "FoundTable");
        // Discovery finishes asynchronously; the table is polled for up to 20 s until the one
        // agent appears.
        QTRY_COMPARE_WITH_TIMEOUT(found->rowCount(), 1, 20000);
        QCOMPARE(found->item(0, 1)->text(), QStringLiteral("brother-some"));
        QCOMPARE(found->item(0, 4)->text(), QStringLiteral("777"));
        QTest::mouseClick(child<QPushButton>(*discovery, "AddButton"), Qt::LeftButton);
        // The added address must end up at the end of the printers= line, directly before its
        // CRLF.
        QVERIFY2(home.read("system.ini").find("," + a[4].address() + "\r\n") != std::string::npos,
                 home.read("system.ini").c_str());
    }
};

QTEST_MAIN(NetworkPrintersWindowTest)
#include "NetworkPrintersWindowTest.moc"
