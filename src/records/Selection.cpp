/*
 * Builds a PrinterId from "COMPUTER\PRINTER" text and a Selection from a full grid row, giving
 * nothing when the input lacks that shape.
 */
#include "records/Selection.h"

namespace pt {

std::optional<PrinterId> PrinterId::parse(std::string_view text) {
    const auto slash = text.rfind('\\');
    // An empty computer part is allowed: "\p" gives computer "" and printer "p", while "pc\" gives
    // nothing.
    if (slash == std::string_view::npos || slash + 1 == text.size())
        return std::nullopt;
    return PrinterId{std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::optional<Selection> Selection::fromRow(const Row& row) {
    // Only a row with exactly one cell per column is taken; an empty or short row gives nothing.
    if (row.size() != static_cast<std::size_t>(PrinterColumn::Count))
        return std::nullopt;
    auto at = [&row](PrinterColumn c) { return row[static_cast<std::size_t>(c)]; };
    Selection s;
    s.number = at(PrinterColumn::Number);
    s.id = {at(PrinterColumn::ComputerName), at(PrinterColumn::PrinterName)};
    s.cartridgesReplaced = at(PrinterColumn::CartridgesReplaced);
    s.pagesSinceLoad = at(PrinterColumn::PagesSinceLoad);
    s.pagesSinceReplacement = at(PrinterColumn::PagesSinceReplacement);
    return s;
}

} // namespace pt
