#include "app/ui/GridColumns.h"

#include "common/ui/PlainText.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

namespace pt::ui {
namespace {

constexpr int kWidestColumnChars = 40;

// Shows a cell's whole value as its tooltip when the column is too narrow for it, and the row's warning; no tooltip
// otherwise.
class CutValueToolTips : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // The cut value and the row's warning, shown as plain text: both may hold names from outside.
        const QString text = index.data(Qt::DisplayRole).toString();
        QStringList lines;
        if (!text.isEmpty() && sizeHint(option, index).width() > option.rect.width())
            lines << text;
        if (const QString warning = index.data(Qt::ToolTipRole).toString(); !warning.isEmpty())
            lines << warning;
        if (!lines.isEmpty())
            QToolTip::showText(event->globalPos(), plainToolTip(lines.join(QLatin1Char('\n'))), view->viewport(),
                               option.rect);
        else
            QToolTip::hideText();
        return true;
    }
};

} // namespace

GridColumns::GridColumns(QTableView* grid) : QObject(grid), m_grid(grid) {
    m_grid->setItemDelegate(new CutValueToolTips(m_grid));
    // With whole rows selected every column counts as selected, and highlighted titles would turn bold.
    m_grid->horizontalHeader()->setHighlightSections(false);
    // Rows are one line high: a value that does not fit is cut at its end, never broken at a space or hyphen with the
    // rest of it hidden.
    m_grid->setWordWrap(false);
    m_grid->viewport()->installEventFilter(this);
}

void GridColumns::fit() {
    m_grid->resizeColumnsToContents();
    QHeaderView* header = m_grid->horizontalHeader();
    // Names may run to 255 characters: a column is no wider than kWidestColumnChars characters (or its title), so one
    // long name cannot push the counts out of view; the cut name shows in full as its tooltip.
    const int widest = m_grid->fontMetrics().averageCharWidth() * kWidestColumnChars;
    m_fitted.clear();
    for (int c = 0; c < header->count(); ++c) {
        const int width = std::min(header->sectionSize(c), std::max(widest, header->sectionSizeHint(c)));
        header->resizeSection(c, width);
        m_fitted << width;
    }
    share();
}

void GridColumns::share() {
    QHeaderView* header = m_grid->horizontalHeader();
    if (m_fitted.size() != header->count() || m_fitted.isEmpty())
        return;
    int fitted = 0;
    for (int w : m_fitted)
        fitted += w;
    const int room = m_grid->viewport()->width();
    const int extra = room - fitted;
    int given = 0;
    for (int c = 0; c < m_fitted.size(); ++c) {
        // The last column takes what rounding left over, so the columns fill the grid exactly.
        const int share = extra <= 0 ? 0
                          : c + 1 == m_fitted.size()
                              ? extra - given
                              : static_cast<int>(static_cast<long long>(extra) * m_fitted[c] / fitted);
        given += share;
        header->resizeSection(c, m_fitted[c] + share);
    }
}

bool GridColumns::eventFilter(QObject* watched, QEvent* event) {
    // Only a change of width shares anew: a scroll bar that comes or goes under columns the user widened changes the
    // height, and must leave the user's widths alone.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            share();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pt::ui
