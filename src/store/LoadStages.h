#pragma once
// The load's stages, run in this order by IngestionPass::run: scan and read (one walk: each report file is read as
// it is found, so no list of the whole folder is held), sections, merge (each row stored as it is made) and store.
// Each is a function of its inputs and outputs, so that each can also be run alone (a side file parsed from text,
// report candidates made by hand). The warn stage follows a completed pass in the history (history::WarningBook).

#include "settings/IniDocument.h"
#include "store/IngestionPass.h"
#include "store/ReportFiles.h"

#include <cstdint>
#include <filesystem>
#include <functional>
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

/// A report file's first line as the read stage found it, with the names its path gives.
struct Total {
    std::string computer;
    std::string printer;
    std::string text;
    std::int64_t modified = 0;
    bool kept = false; ///< the file was passed over: its stored values stand in
};

/// What the load knows of a printer section beyond the values the side file holds (those are read from the
/// document itself, so that each is held once).
struct SectionValues {
    std::string previousTotal; ///< the total pages stored before this load
    std::int64_t fileTime = 0;
    bool kept = false;
};

/// The printers of the load: each one's section in the side file and its values, in load order.
using LoadedSections = std::vector<std::pair<IniDocument::SectionId, SectionValues*>>;

/// The quiet time a report file needs before the load reads it: a file modified less than `windowNs` before the
/// load's start (`startNs`, nanoseconds since 1970) may still be being written. A window of 0 reads every file.
struct Settle {
    std::int64_t startNs = 0;
    std::int64_t windowNs = 0;
};

/// Read, for one report file: its first line. A file that cannot be used is passed over (with the reason); its
/// printer still gets a total marked kept (the values bd.ini holds stand in), unless its names cannot be a
/// section's or a row's: then nothing. So is a file written within the settle window or changing while it is read:
/// it is read at the next load.
std::optional<Total> readStage(ReportCandidate&& report, std::vector<PassedOverFile>& passedOver,
                               const Settle& settle = {});

/// Scan and read: the data folder walked once, each report file that passes the path markers read as it is
/// found (ReportFiles::scan); the totals in scan order. Folders too deep to walk go to `tooDeep`.
std::vector<Total> scanAndReadStage(const std::filesystem::path& dataFolder, const Notify& notify,
                                    std::vector<PassedOverFile>& passedOver, const Settle& settle,
                                    std::vector<std::filesystem::path>* tooDeep = nullptr);

/// Polled: reports that no file carries, added to the totals as the read stage gives a file's first line.
void polledStage(const std::vector<PolledReport>& polled, std::vector<Total>& totals);

/// Sections: each printer's section brought up to date with its total, and the sheets figure. Each printer has a
/// section of its own (findPrinterSection, claimPrinterSection), even when its names give the same key as another
/// printer's; `sections` holds what the load knows of each section beyond the side file, by the section (names
/// the side file cannot tell apart, trimmed and letter case aside, are one section).
LoadedSections sectionStage(IniDocument& doc, const std::vector<Total>& totals, SummaryFigures& figures,
                            const Notify& notify, std::unordered_map<IniDocument::SectionId, SectionValues>& sections,
                            const std::string& today);

/// Takes each row as the merge stage makes it.
using RowSink = std::function<void(const Row&)>;

/// Merge: pages since the previous load and since the cartridge was replaced, the rows (numbered after
/// rowsBefore, each handed to `store` as it is made), the new baselines and the remaining figures. Returns the
/// number of rows.
int mergeStage(IniDocument& doc, const LoadedSections& loaded, const SelectedValues& selected, int rowsBefore,
               SummaryFigures& figures, const Notify& notify, const RowSink& store);

/// Store: the rows' savepoint of the load's transaction over every store is released, then the side file is
/// written (the document is let go of once its bytes are made, and left empty); the caller commits. When the commit fails, the side file is written back as committed.
void storeStage(TableTransaction& transaction, IniDocument& doc, PrinterStore& store);

/// What the load tells the history and the warnings about each printer it stored.
std::vector<LoadedPrinter> loadedPrinters(const IniDocument& doc, const LoadedSections& loaded);

} // namespace pt::load
