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
    QHeaderView* header = m_grid->horizontalHeader();
    // Titles are measured with room for the sort arrow, so that sorting never cuts one.
    const bool arrowShown = header->isSortIndicatorShown();
    header->setSortIndicatorShown(true);
    m_grid->resizeColumnsToContents();
    // Names may run to 255 characters: a column is no wider than kWidestColumnChars characters (or its title), so one
    // long name cannot push the counts out of view; the cut name shows in full as its tooltip.
    const int widest = m_grid->fontMetrics().averageCharWidth() * kWidestColumnChars;
    m_fitted.clear();
    m_titles.clear();
    for (int c = 0; c < header->count(); ++c) {
        const int title = header->sectionSizeHint(c);
        const int width = std::min(header->sectionSize(c), std::max(widest, title));
        m_fitted << std::max(width, title);
        m_titles << title;
    }
    header->setSortIndicatorShown(arrowShown);
    share();
}

void GridColumns::share() {
    QHeaderView* header = m_grid->horizontalHeader();
    if (m_fitted.size() != header->count() || m_fitted.isEmpty())
        return;
    int fitted = 0;
    int spare = 0; // what the values take beyond their titles
    for (int c = 0; c < m_fitted.size(); ++c) {
        fitted += m_fitted[c];
        spare += m_fitted[c] - m_titles[c];
    }
    const int room = m_grid->viewport()->width();
    const int extra = room - fitted;
    int given = 0;
    for (int c = 0; c < m_fitted.size(); ++c) {
        const bool last = c + 1 == m_fitted.size();
        int width = m_fitted[c];
        if (extra > 0) {
            // Wider than the values need: each column gets a share in proportion to its width; the last takes what
            // rounding left over, so the columns fill the grid exactly.
            const int share = last ? extra - given : static_cast<int>(static_cast<long long>(extra) * m_fitted[c] / fitted);
            given += share;
            width += share;
        } else if (extra < 0 && spare > 0) {
            // Narrower: the values give up width in proportion to what they take beyond their titles, never
            // below a title; a value cut shows in full as its tooltip.
            const int deficit = std::min(-extra, spare);
            const int above = m_fitted[c] - m_titles[c];
            const int cut = last ? deficit - given
                                 : static_cast<int>((static_cast<long long>(deficit) * above + spare - 1) / spare);
            const int taken = std::min(std::max(cut, 0), above);
            given += taken;
            width -= taken;
        }
        header->resizeSection(c, width);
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
