/*
 * Keeps the six summary figures as the text they show, indexed by Figure, and tells a listener of
 * each real change. It moves them to and from the side file, with one section per figure caption
 * under key kFigureKey. Every change goes through set(), which skips equal text. recount()
 * rebuilds all six from table rows into an IniDocument. stepCartridges() writes the file first and
 * shows the new value only after the write has succeeded.
 */
#include "store/SummaryFigures.h"

#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "store/IngestionPass.h"

#include <set>

namespace pt {
namespace {

// Loops run over Figure::Count entries, and m_values.at() raises out_of_range for any index past
// the array's six slots.
constexpr std::size_t kFigureCount = static_cast<std::size_t>(Figure::Count);

} // namespace

SummaryFigures::SummaryFigures() {
    m_values.fill("0");
}

const std::string& SummaryFigures::text(Figure f) const {
    return m_values.at(static_cast<std::size_t>(f));
}

void SummaryFigures::set(Figure f, std::string value) {
    std::string& slot = m_values.at(static_cast<std::size_t>(f));
    // Equal text is skipped, so the listener hears nothing; reset() on figures that already show
    // "0" is silent.
    if (slot == value)
        return;
    slot = std::move(value);
    if (m_listener)
        m_listener(f);
}

void SummaryFigures::setAll(const std::array<std::string, 6>& values) {
    for (std::size_t i = 0; i < kFigureCount; ++i)
        set(static_cast<Figure>(i), values[i]);
}

void SummaryFigures::reset() {
    for (std::size_t i = 0; i < kFigureCount; ++i)
        set(static_cast<Figure>(i), "0");
}

void SummaryFigures::restore(const IniDocument& sideFile) {
    // A key that is missing reads as this marker, which no single-line value can hold.
    const std::string missing = "\n";
    for (std::size_t i = 0; i < kFigureCount; ++i) {
        auto f = static_cast<Figure>(i);
        std::string stored = sideFile.read(figureCaption(f), kFigureKey, missing);
        if (stored != missing)
            set(f, std::move(stored));
    }
}

void SummaryFigures::store(Figure f, IniDocument& sideFile) const {
    sideFile.write(figureCaption(f), kFigureKey, text(f));
}

void SummaryFigures::stepCartridges(int delta, const IniFile& sideFile) {
    // The sum is widened to 64 bits, so 2147483647 + 1 gives 2147483648 and does not overflow. A
    // shown text that is not a number raises in parseInt32, before anything is written.
    std::int64_t value = static_cast<std::int64_t>(parseInt32(text(Figure::Cartridges))) + delta;
    std::string next = intToText(value);
    // The file is written first: when writeString raises, set() is never reached and the shown
    // value stays.
    sideFile.writeString(figureCaption(Figure::Cartridges), kFigureKey, next);
    set(Figure::Cartridges, std::move(next));
}

void SummaryFigures::recount(const std::vector<Row>& rows, IniDocument& sideFile) {
    auto number = [](const Row& row, PrinterColumn c) -> std::int64_t {
        const auto i = static_cast<std::size_t>(c);
        // A missing cell or a cell that is not a number counts as 0.
        return i < row.size() ? tryParseInt32(row[i]).value_or(0) : 0;
    };
    std::int64_t sheets = 0;
    std::int64_t cartridges = 0;
    std::set<std::string> computers;
    std::set<std::string> kinds;
    for (const Row& row : rows) {
        // A short row is left out of every sum and set, yet Printers below still counts it through
        // rows.size().
        if (row.size() < static_cast<std::size_t>(PrinterColumn::Count))
            continue;
        sheets += number(row, PrinterColumn::TotalPages);
        cartridges += number(row, PrinterColumn::CartridgesReplaced);
        // Folding case makes "PC1" and "pc1" one computer.
        computers.insert(text::foldCase(row[static_cast<std::size_t>(PrinterColumn::ComputerName)]));
        kinds.insert(
            text::foldCase(IngestionPass::kindName(row[static_cast<std::size_t>(PrinterColumn::PrinterName)])));
    }
    set(Figure::PrintedSheets, intToText(sheets));
    set(Figure::PaperPacks, paperPacks(sheets, LocaleFormat::current().decimalSeparator));
    set(Figure::Cartridges, intToText(cartridges));
    set(Figure::Printers, std::to_string(rows.size()));
    set(Figure::Computers, std::to_string(computers.size()));
    set(Figure::Kinds, std::to_string(kinds.size()));
    // All six are written into the document only after every set(); saving the document is the
    // caller's work.
    for (std::size_t i = 0; i < kFigureCount; ++i)
        store(static_cast<Figure>(i), sideFile);
}

std::string SummaryFigures::paperPacks(std::int64_t sheets, std::string_view decimalSeparator) {
    // sheets / 500 has at most three decimals: the remainder r of 500 is 2r thousandths.
    const bool negative = sheets < 0;
    // Negating sheets + 1 and then adding 1 avoids overflow for the lowest int64, whose magnitude
    // 2^63 fits only in the unsigned type.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(sheets + 1)) + 1 : static_cast<std::uint64_t>(sheets);
    const std::uint64_t whole = magnitude / 500;
    // Example: 750 sheets gives whole 1 and remainder 250, so 500 thousandths, trimmed to "5":
    // "1,5". One sheet gives 2 thousandths, padded to "002": "0,002".
    std::uint64_t thousandths = (magnitude % 500) * 2;
    std::string out = negative ? "-" : "";
    out += std::to_string(whole);
    if (thousandths != 0) {
        std::string digits = std::to_string(thousandths);
        // Padding to three digits keeps the leading zeros of the fraction before the trailing ones
        // are stripped.
        digits.insert(0, 3 - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        out += decimalSeparator;
        out += digits;
    }
    return out;
}

} // namespace pt
