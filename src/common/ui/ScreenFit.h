#pragma once
// Windows that fit the screen's free area (the screen less its panels) with the frame the window manager adds.

#include <QRect>
#include <QSize>

class QWidget;

namespace pt::ui {

/// What the window's frame adds to its size: as the window manager gave it, or, before the window is framed, a
/// common title bar and border, so that a window sized before it is shown still fits once framed.
QSize frameExtra(const QWidget& window);

/// The free area of the window's screen (of the primary screen when it has none yet); empty without a screen.
QRect freeArea(const QWidget& window);

/// The largest size up to `wanted` that fits `available` with the window's frame.
QSize fittedSize(const QWidget& window, QSize wanted, const QRect& available);

} // namespace pt::ui
