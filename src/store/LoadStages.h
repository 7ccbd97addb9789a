#pragma once
// The load's stages, run in this order by IngestionPass::run: scan, read, sections, merge and store. Each is a
// function of its inputs and outputs, so that each can also be run alone (a side file parsed from text, report
// candidates made by hand). The warn stage follows a completed pass in the history (history::WarningBook).

#include "settings/IniDocument.h"
#include "store/IngestionPass.h"
#include "store/ReportFiles.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pt {
class Table;
class TableTransaction;
} // namespace pt

namespace pt::load {

/// Progress, pauses and messages of the load: given to its observer when there is one, and the messages kept in
/// the load's result.
class Notify {
public:
    Notify(PassObserver* observer, PassResult& result) : m_observer(observer), m_result(result) {}
    void progress(int value) const {
        if (m_observer)
            m_observer->progress(value);
    }
    void yield() const {
        if (m_observer)
            m_observer->yield();
    }
    void message(const std::string& text) const {
        m_result.messages.push_back(text);
        if (m_observer)
            m_observer->message(text);
    }

private:
    PassObserver* m_observer;
    PassResult& m_result;
};

/// A report file's first line as the read stage found it.
struct Total {
    const ReportCandidate* report;
    std::string text;
    std::int64_t modified = 0;
    bool kept = false; ///< the file was passed over: its stored values stand in
};

/// One printer section's values as the side file holds them during the load.
struct SectionValues {
    std::string computerName;
    std::string printerName;
    std::string loadDate;
    std::string totalPages;
    std::string totalAtLastLoad;
    std::string pagesSinceLoad;
    std::string pagesSinceReplacement;
    std::string cartridgesReplaced;
    std::string replacementDate;
    std::string previousTotal; ///< the total pages stored before this load
    std::int64_t fileTime = 0;
    bool kept = false;
};

/// The printers of the load: each one's section in the side file and its values, in load order.
using LoadedSections = std::vector<std::pair<IniDocument::SectionId, SectionValues*>>;

/// Scan: the data folder's report files that pass the path markers, in scan order.
std::vector<const ReportCandidate*> scanStage(const std::vector<ReportCandidate>& candidates, const Notify& notify);

/// The quiet time a report file needs before the load reads it: a file modified less than `windowNs` before the
/// load's start (`startNs`, nanoseconds since 1970) may still be being written. A window of 0 reads every file.
struct Settle {
    std::int64_t startNs = 0;
    std::int64_t windowNs = 0;
};

/// Read: each report's first line. A file that cannot be used is passed over (with the reason); its printer stays
/// in the list to keep the values bd.ini holds, unless its names cannot be a section's or a row's. So is a file
/// written within the settle window or changing while it is read: it is read at the next load.
std::vector<Total> readStage(const std::vector<const ReportCandidate*>& reports, const Notify& notify,
                             std::vector<PassedOverFile>& passedOver, const Settle& settle = {});

/// Polled: reports that no file carries, as the read stage gives a file's first line; `candidates` receives their
/// names and must outlive the totals.
void polledStage(const std::vector<PolledReport>& polled, std::vector<ReportCandidate>& candidates,
                 std::vector<Total>& totals);

/// Sections: each printer's section brought up to date with its total, and the sheets figure. Each printer has a
/// section of its own (findPrinterSection, claimPrinterSection), even when its names give the same key as another
/// printer's; `sections` holds their values by the section's name trimmed and folded, as the side file matches it.
LoadedSections sectionStage(IniDocument& doc, const std::vector<Total>& totals, SummaryFigures& figures,
                            const Notify& notify, std::unordered_map<std::string, SectionValues>& sections,
                            const std::string& today);

/// Merge: pages since the previous load and since the cartridge was replaced, the rows (numbered after
/// rowsBefore), the new baselines and the remaining figures.
std::vector<Row> mergeStage(IniDocument& doc, LoadedSections& loaded, const SelectedValues& selected, int rowsBefore,
                            SummaryFigures& figures, const Notify& notify);

/// Store: the rows inside the table's transaction (a savepoint of the load's transaction over every store), then
/// the side file; the caller commits. When the commit fails, the side file is written back as committed.
void storeStage(Table& table, TableTransaction& transaction, const std::vector<Row>& rows, IniDocument& doc,
                PrinterStore& store);

/// What the load tells the history and the warnings about each printer it stored.
std::vector<LoadedPrinter> loadedPrinters(const LoadedSections& loaded);

} // namespace pt::load
