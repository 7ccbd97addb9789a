#pragma once
// Checks shared by the window tests: the face the windows' font resolves to, and captions that fit.

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace pt::test {

/// The face the test run expects the window font to resolve to (PT_TEST_FACE), empty when the run names none.
inline QString expectedFace() {
    return qEnvironmentVariable("PT_TEST_FACE");
}

/// Every fault of the visible captions among the direct children of `area`: a caption wider than its control,
/// a control reaching out of the area, two controls that overlap. Empty when every caption reads in full.
inline QStringList captionFaults(const QWidget& area) {
    QStringList faults;
    QList<const QWidget*> shown;
    for (const QWidget* w : area.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            shown << w;
    for (const QWidget* w : shown) {
        int needed = 0;
        if (auto* label = qobject_cast<const QLabel*>(w); label && label->pixmap().isNull())
            needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
        else if (auto* button = qobject_cast<const QAbstractButton*>(w))
            needed = button->sizeHint().width();
        if (needed > w->width())
            faults << QStringLiteral("%1 is cut: needs %2 px, has %3").arg(w->objectName()).arg(needed).arg(w->width());
        if (!area.rect().contains(w->geometry()))
            faults << QStringLiteral("%1 reaches out of the window").arg(w->objectName());
        for (const QWidget* other : shown)
            if (other < w && other->geometry().intersects(w->geometry()))
                faults << QStringLiteral("%1 overlaps %2").arg(w->objectName(), other->objectName());
    }
    return faults;
}

} // namespace pt::test
