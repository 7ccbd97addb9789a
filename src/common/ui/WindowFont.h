#pragma once
// The one font of every window: "MS Sans Serif", 8 points.

#include <QFont>

namespace pt::ui {

/// "MS Sans Serif" 8 points, as the windows are laid out for. Where that family is missing, Arial or one of its
/// metric twins stands in (Debian's Liberation Sans); where none of them is installed either, the face the system
/// gives is narrowed to Arial's width, so that no caption is cut or runs into the control beside it.
QFont windowFont();

} // namespace pt::ui
