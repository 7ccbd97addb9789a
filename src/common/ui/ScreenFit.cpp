/*
 * Sizes windows to their screen's free area, less the frame the window manager adds or, before a
 * window is framed, at least a usual 8x38 pixel border and title bar.
 */
#include "common/ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace pt::ui {
namespace {
// A title bar and thin borders, as common window managers draw them.
constexpr QSize kUsualFrame(8, 38);
} // namespace

QSize frameExtra(const QWidget& window) {
    const QSize extra = window.frameGeometry().size() - window.geometry().size();
    // An unshown window has no real frame yet, so each dimension is raised to at least
    // kUsualFrame.
    if (window.isVisible() && (extra.width() > 0 || extra.height() > 0))
        return extra;
    return extra.expandedTo(kUsualFrame);
}

QRect freeArea(const QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize fittedSize(const QWidget& window, QSize wanted, const QRect& available) {
    if (!available.isValid())
        return wanted;
    // Example: a free area of 1280x720 with an 8x38 frame caps a wanted 800x900 at 800x682.
    return wanted.boundedTo(available.size() - frameExtra(window));
}

} // namespace pt::ui
