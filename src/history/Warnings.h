#pragma once
// Data-quality warnings: counters that fall or jump, report files that fail, agents that fall silent. Each load
// brings them up to date; they and their dismissals are kept in the history file.

#include "history/HistoryStore.h"
#include "store/IngestionPass.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pt::history {

enum class WarningKind { CounterFell, Silent, FileUnread, CounterJump, FileVanished, LowToner, PrinterError };

/// The kind's stored name ("counter_fell", "low_toner", ...), as the warnings table and the notifications keep it.
const char* kindName(WarningKind kind);

/// One printer's warning (at most one per printer).
struct PrinterWarning {
    std::string computer;
    std::string printer;
    WarningKind kind = WarningKind::Silent;
    std::string text; ///< "счётчик уменьшился: было 1250, стало 300", "нет данных 9 дн.", ...
    std::string cause; ///< what must change for a dismissed warning to come back
    /// "computer\printer: text", as --load and --warnings print it.
    std::string line() const;
};

struct WarningLoad;

/// Limits from system.ini section "warnings": silent_days (default 7) and jump_pages (default 100,000). A missing,
/// unreadable or non-positive value gives the default.
struct WarningLimits {
    int silentDays = 7;
    std::int64_t jumpPages = 100000;
    static WarningLimits fromSystemIni(const std::filesystem::path& systemIni);
};

/// The warnings of the history file: brought up to date by each load, read and dismissed by the window and the
/// command line.
class WarningBook {
public:
    explicit WarningBook(HistoryStore& history) : m_history(history) {}

    /// The warnings after a load of these printers (the rows the load wrote, passed-over files included) at the
    /// history clock's present moment. A printer known from an earlier load that this load did not see has lost
    /// its report file ("файл отчёта исчез"). A fallen counter's
    /// warning stays until it is dismissed. Returns the warnings not dismissed, in name order. `device` holds what
    /// loaded network printers say of themselves (low toner, an error): shown unless a counter or file warning of
    /// the same printer is.
    std::vector<PrinterWarning> update(const std::vector<LoadedPrinter>& loaded,
                                       const std::vector<PassedOverFile>& passedOver, const WarningLimits& limits,
                                       const std::vector<PrinterWarning>& device = {},
                                       std::optional<LocalSeconds> at = {});
    /// The warnings as the last load left them, without those dismissed; none for a missing file.
    std::vector<PrinterWarning> current();
    /// Hides the warning until its cause changes.
    void dismiss(const PrinterWarning& warning);
    /// Forgets the printers deleted from the printer table: their warnings, dismissals, kept falls and report
    /// states go, so that none of them warns of a printer nobody has any more (nor of its file as vanished).
    void forget(const std::vector<std::pair<std::string, std::string>>& printers);
    /// The same for every printer ("Удалить БД").
    void forgetAll();

private:
    std::vector<PrinterWarning> write(const std::vector<LoadedPrinter>& loaded,
                                      const std::vector<PassedOverFile>& passedOver, const WarningLimits& limits,
                                      const std::vector<PrinterWarning>& device, LocalSeconds now);
    /// The load as decideWarnings takes it: every printer by its id in the history.
    WarningLoad warningLoad(const std::vector<LoadedPrinter>& loaded, const std::vector<PassedOverFile>& passedOver,
                            const WarningLimits& limits, const std::vector<PrinterWarning>& device,
                            LocalSeconds now);

    HistoryStore& m_history;
};

} // namespace pt::history
