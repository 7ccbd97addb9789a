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
    case PrinterColumn::AllCaunt:
    case PrinterColumn::LastLoadPrint:
    case PrinterColumn::CauntOtherCartridg:
    case PrinterColumn::CartridgCaunt:
    case PrinterColumn::Number:
        return ValueKind::Count;
    case PrinterColumn::DataUpdate:
    case PrinterColumn::DataZameniCartidg:
        return ValueKind::Date;
    default:
        return ValueKind::Name;
    }
}

int sign(long long v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Decodes one UTF-8 code point at i (a stray byte stands for itself).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b < 0x80 || extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return b;
    }
    char32_t cp = b & (0x3F >> extra);
    std::size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        const auto c = static_cast<unsigned char>(s[j]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i = j;
    return cp;
}

// A letter's place for name order: code points of the folded text, with "ё" put right after "е" as the Russian
// alphabet has it (its code point stands after "я").
unsigned long weight(char32_t cp) {
    if (cp == U'ё')
        return static_cast<unsigned long>(U'е') * 2 + 1;
    return static_cast<unsigned long>(cp) * 2;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Names: letter case ignored, digit runs compared as numbers. Names that differ only in letter case are equal.
int compareNames(std::string_view a, std::string_view b) {
    const std::string fa = text::foldCase(a);
    const std::string fb = text::foldCase(b);
    std::size_t i = 0, j = 0;
    while (i < fa.size() && j < fb.size()) {
        if (isDigit(fa[i]) && isDigit(fb[j])) {
            std::size_t ei = i, ej = j;
            while (ei < fa.size() && isDigit(fa[ei]))
                ++ei;
            while (ej < fb.size() && isDigit(fb[ej]))
                ++ej;
            std::string_view da = std::string_view(fa).substr(i, ei - i);
            std::string_view db = std::string_view(fb).substr(j, ej - j);
            da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
            db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (int c = da.compare(db))
                return sign(c);
            i = ei;
            j = ej;
            continue;
        }
        const unsigned long wa = weight(nextCodePoint(fa, i));
        const unsigned long wb = weight(nextCodePoint(fb, j));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (i < fa.size() || j < fb.size())
        return i < fa.size() ? 1 : -1;
    return 0;
}

// Values of one kind parsed to a number, or nothing when the text is not such a value.
std::optional<long long> parsed(ValueKind kind, std::string_view value) {
    if (kind == ValueKind::Count) {
        auto n = tryParseInt32(text::trim(value));
        return n ? std::optional<long long>(*n) : std::nullopt;
    }
    auto d = LocaleFormat::current().parseShortDate(text::trim(value));
    return d ? std::optional<long long>(*d) : std::nullopt;
}

// Empty last, then values of the kind before other text.
int rank(bool empty, bool isValue) {
    return empty ? 2 : isValue ? 0 : 1;
}

} // namespace

PrinterColumn sortColumn(int index) {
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
        return compareNames(a, b);
    }
    const auto va = emptyA ? std::nullopt : parsed(kind, a);
    const auto vb = emptyB ? std::nullopt : parsed(kind, b);
    const int ra = rank(emptyA, va.has_value());
    const int rb = rank(emptyB, vb.has_value());
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (va && vb)
        return sign(*va - *vb);
    return compareNames(a, b);
}

std::vector<Row> sortRows(std::vector<Row> rows, PrinterColumn column, bool descending) {
    const auto c = static_cast<std::size_t>(column);
    auto value = [c](const Row& r) -> std::string_view { return c < r.size() ? std::string_view(r[c]) : ""; };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) {
        const std::string_view a = value(x);
        const std::string_view b = value(y);
        const bool emptyA = text::trim(a).empty();
        const bool emptyB = text::trim(b).empty();
        if (emptyA || emptyB)
            return !emptyA && emptyB; // empty values last in either direction
        const int order = compareValues(column, a, b);
        return descending ? order > 0 : order < 0;
    });
    return rows;
}

} // namespace pt
