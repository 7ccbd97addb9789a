#pragma once
// How the main window runs a load: the window repaints and the progress bar moves a few dozen times a second at
// most, the load's messages wait until it has ended, and the user's input is dropped meanwhile, so that no command
// can change the table inside the load's open transaction.

#include "store/PassObserver.h"

#include <QElapsedTimer>
#include <QObject>
#include <string>
#include <vector>

class QProgressBar;

namespace pt::ui {

/// The window's observer of one load.
class WindowLoadObserver : public PassObserver {
public:
    /// The shortest time between two moves of the bar, and between two repaints of the window.
    static constexpr int kIntervalMs = 40;

    explicit WindowLoadObserver(QProgressBar* bar);

    /// The bar shows the highest value reached so far; it moves when that rises and the last move is at least
    /// kIntervalMs old.
    void progress(int value) override;
    /// The most lines a message box shows of one message; the rest are counted on a last line.
    static constexpr int kMaxBoxLines = 30;

    /// Kept for after the load: a message box now would run user commands inside the load. A message longer than
    /// kMaxBoxLines lines keeps its first ones and says how many more there are.
    void message(const std::string& text) override;
    /// Lets the window repaint, at most once per kIntervalMs.
    void yield() override;

    /// Moves the bar to the highest value reached, which a throttled move may have held back.
    void finish();
    const std::vector<std::string>& messages() const { return m_messages; }

private:
    void moveBar();

    QProgressBar* m_bar;
    QElapsedTimer m_sinceMove;
    QElapsedTimer m_sinceYield;
    int m_value = 0;
    std::vector<std::string> m_messages;
};

/// While it lives, every key, mouse, wheel, touch and context-menu event of the application is dropped, every
/// request to close a window is refused, and the mouse pointer shows that the program is busy.
class LoadInputGuard : public QObject {
public:
    LoadInputGuard();
    ~LoadInputGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace pt::ui
