/*
 * Maps a grid column to its hint text through a fixed nine-entry table indexed by the column's
 * enum value. Index 0 holds empty text.
 */
#include "records/ColumnHints.h"

#include <array>

namespace pt {

const std::string& columnHint(PrinterColumn column) {
    // Function-local statics are built once on the first call, so the returned references stay
    // valid for the rest of the program.
    static const std::array<std::string, 9> hints{"",
                                                  "Имя компьютера",
                                                  "Имя принтера",
                                                  "Дата обновления",
                                                  "общий счетчик",
                                                  "распечатано с последней проверки",
                                                  "распечатано после замены картриджа",
                                                  "сколько картриджей заменено",
                                                  "дата замены картриджа"};
    static const std::string none;
    const auto i = static_cast<std::size_t>(column);
    // An enum value of 9 or more gets the shared empty string instead of reading past the array.
    return i < hints.size() ? hints[i] : none;
}

} // namespace pt
