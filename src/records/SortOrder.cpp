/*
 * Turns sort-list texts into columns and orders rows by a column. Each column is classed as a
 * count, a date or a name; counts and dates are parsed, and names are compared by
 * text::compareNames. sortRows() applies compareValues() in a stable sort with empty values held
 * at the end.
 */
#include "records/SortOrder.h"

#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"

#include <algorithm>

namespace pt {
namespace {

enum class ValueKind { Count, Date, Name };

ValueKind kindOf(PrinterColumn column) {
    switch (column) {
    case PrinterColumn::TotalPages:
    case PrinterColumn::PagesSinceLoad:
    case PrinterColumn::PagesSinceReplacement:
    case PrinterColumn::CartridgesReplaced:
    // "№" sorts as a number, though it is not in the sort list.
    case PrinterColumn::Number:
        return ValueKind::Count;
    case PrinterColumn::LoadDate:
    case PrinterColumn::ReplacementDate:
        return ValueKind::Date;
    default:
        return ValueKind::Name;
    }
}

int sign(long long v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Values of one kind parsed to a number, or nothing when the text is not such a value.
std::optional<long long> parsed(ValueKind kind, std::string_view value) {
    if (kind == ValueKind::Count) {
        // Spaces around the value are ignored, so " 12 " parses as 12.
        auto n = tryParseInt32(text::trim(value));
        return n ? std::optional<long long>(*n) : std::nullopt;
    }
    // Only Date reaches here, since compareValues() returns before parsing for Name.
    auto d = LocaleFormat::current().parseShortDate(text::trim(value));
    return d ? std::optional<long long>(*d) : std::nullopt;
}

// Empty last, then values of the kind before other text.
int rank(bool empty, bool isValue) {
    // Example: "5" ranks 0, "abc" ranks 1 and "" ranks 2, so ascending order gives 5, abc, then
    // the empty value.
    return empty ? 2 : isValue ? 0 : 1;
}

} // namespace

PrinterColumn sortColumn(int index) {
    // Index 0 gives the column right after "№", the inverse of GridView::listIndex().
    return static_cast<PrinterColumn>(index + 1);
}

const std::array<std::string, 9>& sortListItems() {
    static const std::array<std::string, 9> items = [] {
        std::array<std::string, 9> out;
        for (int i = 0; i < 8; ++i)
            out[static_cast<std::size_t>(i)] = printerColumnTitles()[static_cast<std::size_t>(i + 1)];
        out[8] = kSortOff;
        return out;
    }();
    return items;
}

std::optional<int> sortListIndex(std::string_view text) {
    const auto& items = sortListItems();
    // A whole, case-sensitive match: kSortOff gives 8.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == text)
            return static_cast<int>(i);
    return std::nullopt;
}

int compareValues(PrinterColumn column, std::string_view a, std::string_view b) {
    const ValueKind kind = kindOf(column);
    const bool emptyA = text::trim(a).empty();
    const bool emptyB = text::trim(b).empty();
    if (kind == ValueKind::Name) {
        if (emptyA != emptyB)
            return emptyA ? 1 : -1;
        return text::compareNames(a, b);
    }
    // Empty values are not parsed. A value that fails to parse ranks between the parsed values and
    // the empties.
    const auto va = emptyA ? std::nullopt : parsed(kind, a);
    const auto vb = emptyB ? std::nullopt : parsed(kind, b);
    const int ra = rank(emptyA, va.has_value());
    const int rb = rank(emptyB, vb.has_value());
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // Counts come from tryParseInt32, so their difference fits in long long.
    if (va && vb)
        return sign(*va - *vb);
    // Two unparsed texts, or two empties, fall back to name order.
    return text::compareNames(a, b);
}

std::vector<Row> sortRows(std::vector<Row> rows, PrinterColumn column, bool descending) {
    const auto c = static_cast<std::size_t>(column);
    // A row too short for the column reads as empty and so goes last.
    auto value = [c](const Row& r) -> std::string_view { return c < r.size() ? std::string_view(r[c]) : ""; };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) {
        const std::string_view a = value(x);
        const std::string_view b = value(y);
        const bool emptyA = text::trim(a).empty();
        const bool emptyB = text::trim(b).empty();
        // Emptiness is checked here, apart from compareValues(), so that descending order does not
        // bring empties to the front: values 3, empty and 1 sorted descending give 3, 1, empty.
        if (emptyA || emptyB)
            return !emptyA && emptyB; // empty values last in either direction
        const int order = compareValues(column, a, b);
        // Descending order swaps the comparison rather than reversing the result, so equal values
        // keep their input order under stable_sort.
        return descending ? order > 0 : order < 0;
    });
    return rows;
}

} // namespace pt
