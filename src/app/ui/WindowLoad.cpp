/*
 * Runs a load's progress and messages through the window without letting the user act meanwhile.
 * The observer allows at most one bar move and one round of event processing per kIntervalMs, and
 * stores messages for later. The guard filters input for the whole application for as long as it
 * lives.
 */
#include "app/ui/WindowLoad.h"

#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <algorithm>

namespace pt::ui {

WindowLoadObserver::WindowLoadObserver(QProgressBar* bar) : m_bar(bar) {}

void WindowLoadObserver::progress(int value) {
    // A value not above the highest seen is ignored, so the bar never goes back. The first rise
    // moves the bar at once because m_sinceMove has not been started yet.
    if (value <= m_value)
        return;
    m_value = value;
    if (!m_sinceMove.isValid() || m_sinceMove.elapsed() >= kIntervalMs)
        moveBar();
}

void WindowLoadObserver::message(const std::string& text) {
    std::size_t end = std::string::npos; // the line end after the last line a box shows
    // Looks for the kMaxBoxLines-th line end; a text with fewer lines never gets that far and is
    // kept whole. With 31 lines, end stops at the 30th line end, and the count from there gives 1
    // more line.
    for (int line = 0; line < kMaxBoxLines; ++line) {
        end = text.find('\n', end == std::string::npos ? 0 : end + 1);
        if (end == std::string::npos) {
            m_messages.push_back(text);
            return;
        }
    }
    const auto more = std::count(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), '\n');
    m_messages.push_back(text.substr(0, end) + "\n… и ещё строк: " + std::to_string(more));
}

void WindowLoadObserver::yield() {
    if (m_sinceYield.isValid() && m_sinceYield.elapsed() < kIntervalMs)
        return;
    // Catches up a move that progress held back, then processes pending events so the window
    // repaints; any input among them is dropped by LoadInputGuard.
    if (m_value > 0 && m_bar->value() != m_value && (!m_sinceMove.isValid() || m_sinceMove.elapsed() >= kIntervalMs))
        moveBar();
    QApplication::processEvents();
    m_sinceYield.start();
}

void WindowLoadObserver::finish() {
    if (m_value > 0 && m_bar->value() != m_value)
        moveBar();
}

void WindowLoadObserver::moveBar() {
    m_bar->show();
    m_bar->setValue(m_value);
    m_sinceMove.start();
}

LoadInputGuard::LoadInputGuard() {
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

LoadInputGuard::~LoadInputGuard() {
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

// Returning true drops the event before any widget sees it.
bool LoadInputGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    case QEvent::Close:
        event->ignore(); // a close event starts accepted: only an ignored one keeps the window open
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace pt::ui
