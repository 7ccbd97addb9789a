#pragma once
// The load: reads every report file of the data folder into the side file, rebuilds the printer table from it
// and computes the summary figures.

#include "store/PassObserver.h"
#include "store/PrinterStore.h"
#include "store/SummaryFigures.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

/// The fields of the grid row selected last, which a load records in section "test"; empty when none.
struct SelectedValues {
    std::string pagesSinceLoad;
    std::string pagesSinceReplacement;
};

enum class PassStatus {
    Done,         ///< the load completed
    NoDataFolder, ///< the data folder does not exist: nothing changed; the caller opens the settings window
    Failed        ///< an error stopped the load: the side file, the table and the figures are as they were
};

/// A report file that the load passed over, and why.
struct PassedOverFile {
    std::filesystem::path file;
    std::string reason;
    std::string computer; ///< the names its path gives
    std::string printer;
};

/// A printer whose report this load read, with the figures the load counted for it.
struct LoadedPrinter {
    std::string computer;
    std::string printer;
    std::optional<std::int64_t> total;         ///< the total read; empty when the file gave none
    std::int64_t pages = 0;                    ///< pages since the previous load, as stored in last_load_print
    std::optional<std::int64_t> previousTotal; ///< all_caunt as stored before this load; empty for a new printer
    std::int64_t fileTime = 0;                 ///< the report file's modification time (seconds since 1970, UTC)
    bool fileUnread = false;                   ///< the file was passed over: the row keeps the values stored in bd.ini
    bool network = false; ///< a network printer read over SNMP (set by whoever fed its PolledReport)
};

/// A report that no file carries (a network printer's reading): the load's stages take it as they take a report
/// file's first line.
struct PolledReport {
    std::string computer;
    std::string printer;
    std::string total;     ///< the page count as text; empty when the printer reports none
    std::int64_t time = 0; ///< when it was read (seconds since 1970, UTC): the report file's time
    bool kept = false;     ///< not read this time: the row keeps the values its bd.ini section holds
};

struct PassResult {
    PassStatus status = PassStatus::Done;
    std::string error;                      ///< the message to show for NoDataFolder and Failed
    std::array<std::string, 6> figures;     ///< the six figures as shown at the end
    int rowsLoaded = 0;                     ///< rows the load appended to the printer table
    std::vector<PassedOverFile> passedOver; ///< in scan order
    std::vector<std::string> messages;      ///< every message given to the observer, in order
    std::vector<LoadedPrinter> loaded;      ///< the printers of the rows loaded, in row order
};

/// One load. Reads bd.ini once, works on it in memory and replaces it once at the end, in step with one
/// transaction that swaps the printer table's rows: a load that fails leaves both as they were. A report file that
/// is empty, cannot be read or whose first line is not a whole number is passed over and listed at the end; the
/// rest loads.
/// A printer whose file is passed over keeps its row with the values its bd.ini section holds, as if the file had
/// not changed (its date of update stays as stored).
/// The pass runs in stages, each a function of its own (store/LoadStages.h): scan (report files that pass the path
/// markers), read (first lines; files passed over), sections and merge (bd.ini in memory, pages since, rows,
/// figures) and store (rows, side file, commit). The warn stage follows a completed pass in the history
/// (history::WarningBook).
class IngestionPass {
public:
    static constexpr const char* kNoDataFolder = "Не обнаружена папка с данными";
    /// A load that finds no report file while the printer table has rows refuses (a share that is not mounted
    /// looks like an empty folder); the data folder's path follows this text.
    static constexpr const char* kNoReports = "В папке с данными нет ни одного файла отчёта: загрузка не выполнена. "
                                              "Проверьте, подключена ли папка ";
    static std::string noReportsMessage(const std::filesystem::path& dataFolder);
    static constexpr const char* kCannotEmpty = "Cannot empty database";
    static constexpr const char* kCannotOpenExclusive = "cannot open table in exclusive mode";
    /// The first line of the message that lists the report files passed over, one per line after it.
    static constexpr const char* kPassedOverHeading = "Пропущены файлы отчётов:";
    /// How much of a first line that is not a number the message quotes.
    static constexpr std::size_t kQuotedLineChars = 40;

    /// The store's printer table must have been created; the load leaves it open exclusively when it can.
    IngestionPass(PrinterStore& store, SummaryFigures& figures, PassObserver* observer = nullptr);

    /// What the caller adds to the load's transaction before it commits (the history's records and warnings);
    /// an error it raises fails the whole load, which then changes nothing. It may mark the printers loaded (a
    /// network printer's flags) in place rather than copy them all.
    using BeforeCommit = std::function<void(PassResult&)>;

    /// The load's date for every row and section it writes, taken once by the caller at the load's start (a
    /// load over midnight keeps the date it began on). Unset: today's date at the start of run().
    void setToday(std::string today) { m_today = std::move(today); }
    /// How long a report file must have been left alone before the load reads it (default: 2 s, or the
    /// milliseconds in the environment variable PAGETALLY_SETTLE_MS, for scripts that write and load at once).
    void setSettleWindow(std::chrono::nanoseconds window) { m_settle = window; }
    static std::chrono::nanoseconds defaultSettleWindow();

    /// One load, in one transaction over every store: the printer table, bd.ini and whatever beforeCommit writes
    /// change together or not at all.
    PassResult run(const std::filesystem::path& dataFolder, const SelectedValues& selected = {},
                   const BeforeCommit& beforeCommit = {});

    /// Reports that come with the data folder's files into the next run, after them.
    void setPolledReports(std::vector<PolledReport> reports) { m_polled = std::move(reports); }

    /// The printer name with the markers " (Копия 1)", "PCL 5" and "PCL 6" taken out whole, each at its first
    /// occurrence, letter case ignored, and the rest trimmed: names that differ only by them are one kind.
    static std::string kindName(std::string_view printerName);

private:
    PrinterStore& m_store;
    SummaryFigures& m_figures;
    PassObserver* m_observer;
    std::vector<PolledReport> m_polled;
    std::string m_today;
    std::chrono::nanoseconds m_settle = defaultSettleWindow();
};

} // namespace pt
