/*
 * Keeps the grid's sort column, direction and a sorted copy of the table's rows. All sorting goes
 * through sortBy(), and end() clears the state and the rows together.
 */
#include "records/GridView.h"

#include "records/SortOrder.h"

namespace pt {

std::optional<int> GridView::listIndex() const {
    if (!m_column)
        return std::nullopt;
    // List items start at the field after "№", so a column's list index is its enum value minus
    // one.
    return static_cast<int>(*m_column) - 1;
}

bool GridView::chooseByListText(std::string_view text) {
    const auto index = sortListIndex(text);
    if (!index)
        return false;
    if (*index == kSortOffIndex)
        end();
    else
        sortBy(sortColumn(*index), false);
    return true;
}

void GridView::clickTitle(PrinterColumn column) {
    if (column == PrinterColumn::Number || column >= PrinterColumn::Count) {
        end();
        return;
    }
    // Only a repeat click on the current column flips the direction; a different column starts
    // ascending.
    sortBy(column, m_column == column ? !m_descending : false);
}

void GridView::sortBy(PrinterColumn column, bool descending) {
    m_column = column;
    m_descending = descending;
    // Rows are cleared before the read so that a failing read leaves no stale snapshot on show.
    m_rows.clear();
    m_rows = sortRows(m_printers.rows(), column, descending);
}

void GridView::end() {
    m_column.reset();
    m_descending = false;
    m_rows.clear();
}

void GridView::refresh() {
    if (m_column)
        sortBy(*m_column, m_descending);
}

} // namespace pt
