// The window's observer of a load: how often the bar moves and the window repaints.

#include "app/ui/WindowLoad.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class WindowLoadTest : public QObject {
    Q_OBJECT
private slots:
    // A load that reports thousands of steps moves the bar and repaints a few dozen times a second at most, the bar
    // never goes back, and the last value reached is shown at the end.
    void barAndRepaintsAreThrottled() {
        QProgressBar bar;
        bar.setRange(0, 100);
        bar.hide();
        QSignalSpy moves(&bar, &QProgressBar::valueChanged);
        int timerRuns = 0; // each repaint point processes events, and with them this timer's expiries
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, [&] { ++timerRuns; });
        ticker.start();

        pt::ui::WindowLoadObserver observer(&bar);
        QElapsedTimer clock;
        clock.start();
        int yields = 0;
        for (int step = 0; step < 20000; ++step) {
            // The stages of a load: rising values, and rows that alternate between two values.
            observer.progress(step < 10000 ? 10 + step / 200 : (step % 2 ? 80 : 90));
            observer.yield();
            ++yields;
        }
        observer.finish();
        const qint64 elapsed = clock.elapsed();
        const qint64 allowed = 2 + elapsed / pt::ui::WindowLoadObserver::kIntervalMs;

        QVERIFY(!bar.isHidden()); // shown from the first move on
        QCOMPARE(bar.value(), 90);
        QVERIFY2(moves.size() <= allowed, qPrintable(QString("%1 moves in %2 ms").arg(moves.size()).arg(elapsed)));
        for (int i = 1; i < moves.size(); ++i)
            QVERIFY(moves[i].at(0).toInt() > moves[i - 1].at(0).toInt());
        QVERIFY2(timerRuns >= 1 && timerRuns <= allowed,
                 qPrintable(QString("%1 repaint points of %2 in %3 ms").arg(timerRuns).arg(yields).arg(elapsed)));
    }

    // A box shows at most 30 lines of a message and counts the rest.
    void longMessagesAreCutForTheBox() {
        auto lines = [](int n) {
            std::string text = "Пропущены файлы отчётов:";
            for (int i = 1; i < n; ++i)
                text += "\n/data/pc" + std::to_string(i) + "/HP.txt: файл пуст";
            return text;
        };
        const struct {
            std::string text;
            std::string shown;
        } cases[] = {
            {"one line", "one line"},
            {lines(30), lines(30)},
            {lines(31), lines(30) + "\n… и ещё строк: 1"},
            {lines(10000), lines(30) + "\n… и ещё строк: 9970"},
        };
        for (const auto& c : cases) {
            QProgressBar bar;
            pt::ui::WindowLoadObserver observer(&bar);
            observer.message(c.text);
            QCOMPARE(observer.messages(), std::vector<std::string>{c.shown});
        }
    }
};

QTEST_MAIN(WindowLoadTest)
#include "WindowLoadTest.moc"
