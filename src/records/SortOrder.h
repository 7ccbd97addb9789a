#pragma once
// Sorting the grid: the sort list's choices and the order in which a person reads each field's values.

#include "store/PrinterStore.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

/// The main window's sort list: the eight fields by their grid titles, then this item, which ends sorting.
inline constexpr const char* kSortOff = "Выключить сортировку";
inline constexpr int kSortOffIndex = 8;

/// The field of each of the list's first eight items (the column after "№", in order).
PrinterColumn sortColumn(int index);
/// The list's nine item texts in order.
const std::array<std::string, 9>& sortListItems();
/// The item a list text names (0 to 8), or nothing for other text.
std::optional<int> sortListIndex(std::string_view text);

/// Compares two values of a field as a person reads them: counts as numbers (negative below zero), dates by
/// day, month and year in the short date format, names without regard to letter case with Latin and Cyrillic
/// letters each in their alphabet's order and runs of digits as numbers ("pc9" before "pc10"). Empty values
/// come last; text that is not a number (or date) comes after the numbers (dates), in text order.
int compareValues(PrinterColumn column, std::string_view a, std::string_view b);

/// The rows ordered by a field, ascending or descending; rows with equal values keep "№" order and empty
/// values stay last either way.
std::vector<Row> sortRows(std::vector<Row> rows, PrinterColumn column, bool descending = false);

} // namespace pt
