// Names from outside are text, never markup: a computer folder named <img src="file:..."> and a report whose first
// line is such a tag go through every place the window shows them, and Qt never opens the file they point at
// (a FIFO or /dev/zero there would freeze or kill the window). The file is watched with inotify.

#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "history/ui/StatisticsWindow.h"
#include "support/TempDir.h"

#include <QBarSet>
#include <QHeaderView>
#include <QMessageBox>
#include <QChartView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

using pt::test::TempDir;

namespace {

// Counts the opens of one file.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& file) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd < 0 || inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_ACCESS) < 0)
            qFatal("inotify: cannot watch %s", file.c_str());
    }
    ~OpenWatch() { ::close(m_fd); }
    /// Opens and reads since the last call.
    int events() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++count;
        return count;
    }

private:
    int m_fd;
};

QString plainOf(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

class HostileNamesTest : public QObject {
    Q_OBJECT

    // Grabs and closes the next modal box; its text goes to `text`.
    static void grabNextModal(QString& text) {
        auto* timer = new QTimer;
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, tries, &text] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal && ++*tries < 500)
                return;
            timer->stop();
            timer->deleteLater();
            if (!modal)
                return;
            modal->grab();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                text = box->text();
            modal->close();
        });
        timer->start(10);
    }

    // The tooltip the grid shows over a cell, as plain text; empty when none.
    static QString tipAt(QTableView* grid, const QModelIndex& index) {
        const QPoint pos = grid->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, pos, grid->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(grid->viewport(), &help);
        return QToolTip::isVisible() ? plainOf(QToolTip::text()) : QString();
    }

private slots:
    void aTagInANameIsShownAndNeverLoaded() {
        TempDir home;
        const auto probe = home.write("p.png", "not an image");
        QString encoded = QString::fromStdString(probe.string());
        encoded.replace('/', QStringLiteral("%2F"));
        // A folder name holds no slash: the path is written with %2F, as Qt's file URLs read it.
        const QString tag = QStringLiteral("<img src=\"file:%1\">").arg(encoded);
        const std::string computer = tag.toStdString();
        // A report's first line is quoted in the reason it is passed over, its tab shown as \x09 (a space would be
        // read as 0).
        const std::string line = "<img\tsrc=\"" + probe.string() + "\">";
        const QString quoted = QString::fromStdString("<img\\x09src=\"" + probe.string() + "\">");
        QVERIFY(line.size() <= 40);

        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
        home.write("data/" + computer + "/HP.txt", "100\r\n");
        home.write("data/pc2/Canon.txt", "5\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        core.loadSettings();
        {
            pt::ui::MessageRecorder quiet;
            window.Button13Click();
            home.write("data/" + computer + "/HP.txt", "300\r\n");
            window.Button13Click();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        OpenWatch watch(probe);
        // The passed-over list in a real box, and the warning it leaves.
        home.write("data/pc2/Canon.txt", line + "\r\n");
        home.write("data/" + computer + "/Broken.txt", "12a\r\n");
        QString shown;
        grabNextModal(shown);
        window.Button13Click();
        QVERIFY2(shown.contains(quoted) && shown.contains(tag + QStringLiteral("/Broken.txt")), qPrintable(QString(shown).replace(QLatin1Char('\n'), QLatin1Char('|'))));
        QCOMPARE(watch.events(), 0);

        auto* grid = window.findChild<QTableView*>("DBGrid1");
        int hostileRow = -1, warnedRow = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QString name = grid->model()->index(r, 1).data().toString();
            if (name == tag)
                hostileRow = r;
            else if (name == QLatin1String("pc2"))
                warnedRow = r;
        }
        QVERIFY(hostileRow >= 0 && warnedRow >= 0);
        grid->horizontalHeader()->resizeSection(1, 30);
        window.grab();
        QCOMPARE(tipAt(grid, grid->model()->index(hostileRow, 1)), tag);
        QVERIFY2(tipAt(grid, grid->model()->index(warnedRow, 4)).contains(quoted),
                 qPrintable(tipAt(grid, grid->model()->index(warnedRow, 4))));
        auto* warnings = window.findChild<QListWidget*>("WarningsList");
        QVERIFY(warnings->isVisible());
        QStringList listed;
        for (int i = 0; i < warnings->count(); ++i)
            listed << warnings->item(i)->text();
        QVERIFY2(listed.join('\n').contains(tag + QStringLiteral("\\Broken: файл не прочитан")), qPrintable(listed.join("; ")));
        warnings->grab();
        QCOMPARE(watch.events(), 0);

        // The questions that name the printer, as real boxes.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(hostileRow, 3)).center());
        for (const char* button : {"Button1", "Button2"}) {
            shown.clear();
            grabNextModal(shown);
            QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);
            QVERIFY2(shown.contains(tag + QStringLiteral("\\HP")), qPrintable(shown));
        }
        QCOMPARE(grid->model()->rowCount(), 2); // both answered "Нет"
        QCOMPARE(watch.events(), 0);

        // The statistics: the table, the chart's legend and the cartridge list.
        window.showStatistics();
        auto* statistics = window.findChild<pt::ui::StatisticsWindow*>();
        QVERIFY(statistics);
        QTRY_VERIFY(!statistics->isQuerying());
        QTRY_VERIFY(!statistics->shown().rows.empty());
        auto* chart = statistics->findChild<QChartView*>("PagesChart");
        auto* series = qobject_cast<QStackedBarSeries*>(chart->chart()->series().value(0));
        QVERIFY(series);
        QStringList legend;
        for (QBarSet* set : series->barSets())
            legend << set->label();
        QVERIFY2(legend.contains(tag.toHtmlEscaped() + QStringLiteral("\\HP")), qPrintable(legend.join(", ")));
        statistics->grab();
        QCOMPARE(statistics->findChild<QTableWidget*>("PagesTable")->item(0, 0)->text(), tag + QStringLiteral("\\HP"));
        QCOMPARE(watch.events(), 0);

        // The watch does see Qt load the file when a label takes the name for markup.
        QLabel markup(tag);
        markup.show();
        markup.grab();
        QVERIFY(watch.events() > 0);
    }
};

QTEST_MAIN(HostileNamesTest)
#include "HostileNamesTest.moc"
