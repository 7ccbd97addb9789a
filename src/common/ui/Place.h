#pragma once
// Fixed control places: the windows are laid out in pixels, each control at the place its window gives it.

#include <QString>

namespace pt::ui {

/// Names a control (for tests and look-ups) and puts it at x, y with the given size; a size left at -1 is the
/// control's own size for its text.
template <typename W> W* place(W* w, const char* name, int x, int y, int width = -1, int height = -1) {
    w->setObjectName(QString::fromLatin1(name));
    if (width < 0 || height < 0)
        w->adjustSize();
    w->setGeometry(x, y, width < 0 ? w->width() : width, height < 0 ? w->height() : height);
    return w;
}

} // namespace pt::ui
