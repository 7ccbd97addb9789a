#pragma once
// What the grid shows: the printer table in "№" order, or a sorted snapshot of it.

#include "store/PrinterStore.h"

#include <optional>
#include <vector>

namespace pt {

/// The display state of the grid. Sorted, it holds a read-only snapshot of the printer table, taken when the
/// order was chosen and again at each refresh(); record operations act on the table by key whatever is shown.
class GridView {
public:
    explicit GridView(Table& printers) : m_printers(printers) {}

    bool sorted() const { return m_column.has_value(); }
    std::optional<PrinterColumn> column() const { return m_column; }
    bool descending() const { return m_descending; }
    /// The sort list's item that matches the state: 0 to 7 while sorted, else nothing.
    std::optional<int> listIndex() const;

    /// The sort list's text changed: one of the eight fields sorts (again, refreshing the snapshot), "Выключить
    /// сортировку" ends sorting, other text changes nothing. True when the text named an item.
    bool chooseByListText(std::string_view text);
    /// A click on a column's title: sorts by that column, and a second click on the same column reverses the
    /// order. The "№" title ends sorting, as the table is in "№" order.
    void clickTitle(PrinterColumn column);
    /// Sorts by a field (a snapshot of the table's rows); raises the table's error when it cannot be read, and the
    /// grid then shows no rows.
    void sortBy(PrinterColumn column, bool descending);
    /// Back to the table (a load does this too).
    void end();
    /// Takes the snapshot again in the same order, after a change to the table.
    void refresh();

    /// The rows the grid shows while sorted.
    const std::vector<Row>& rows() const { return m_rows; }

private:
    Table& m_printers;
    std::optional<PrinterColumn> m_column;
    bool m_descending = false;
    std::vector<Row> m_rows;
};

} // namespace pt
