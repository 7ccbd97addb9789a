#pragma once
// The six summary figures under the grid, as the text they show, with their place in the side file.

#include "settings/IniDocument.h"
#include "settings/IniFile.h"
#include "store/PrinterStore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

/// The shown values of the six figures. Each is text ("0" before anything is shown); arithmetic reads the shown
/// text. The side file keeps each under key "равно" of the section named by its caption.
class SummaryFigures {
public:
    SummaryFigures();

    const std::string& text(Figure f) const;
    const std::array<std::string, 6>& texts() const { return m_values; }
    /// Shows a value; the change listener hears of it when it differs from the shown one.
    void set(Figure f, std::string value);
    void setAll(const std::array<std::string, 6>& values);
    /// All six show "0".
    void reset();

    /// Start-up: each figure whose section and key are present takes the stored value; the others keep theirs.
    void restore(const IniDocument& sideFile);
    void restore(const IniFile& sideFile) { restore(sideFile.load()); }
    /// Writes the shown value of one figure into the side file's content.
    void store(Figure f, IniDocument& sideFile) const;

    /// A cartridge replacement (+1) or its undo (-1): stores the shown value plus delta, then shows it. Raises
    /// "'%s' is not a valid integer value" when the shown text is no number, and "Unable to write to %s" when the
    /// side file refuses the write; the shown value then stays.
    void stepCartridges(int delta, const IniFile& sideFile);

    /// The six figures counted afresh from the printer table's rows (after a deletion): sheets from the totals,
    /// packs from the sheets, cartridges from the counts, printers, and computers and kinds with letter case and
    /// copy markers ignored, as a load counts them. Each is shown and written into the side file's content.
    void recount(const std::vector<Row>& rows, IniDocument& sideFile);

    /// Printed sheets / 500 in the shortest form: at most three decimals, no trailing zeros (750 -> "1,5").
    static std::string paperPacks(std::int64_t sheets, std::string_view decimalSeparator);

    void setChangeListener(std::function<void(Figure)> listener) { m_listener = std::move(listener); }

private:
    std::array<std::string, 6> m_values;
    std::function<void(Figure)> m_listener;
};

} // namespace pt
