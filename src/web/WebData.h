#pragma once
// The web view's answers: the printer table, the statistics, the warnings and the journal as JSON, read from the
// program folder's files on connections of their own (never through the window's objects).

#include "history/CalendarDay.h"
#include "history/Statistics.h"
#include "store/PrinterStore.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt::web {

/// What identifies the state of some files: each one's size, time of change and inode (an empty file counts as
/// missing). Two equal stamps mean nothing was written in between (SQLite's WAL file included, so a commit
/// changes the stamp).
std::string filesStamp(const std::vector<std::filesystem::path>& files);

/// One answer of the API: its JSON text and the same compressed with gzip (empty when too short to gain), shared
/// by every request that gets it.
struct Document {
    std::string json;
    std::string gzip;
};
using DocumentPtr = std::shared_ptr<const Document>;

/// gzip of the bytes (RFC 1952).
std::string gzipped(std::string_view bytes);

/// The API's documents for one program folder. Each answer is kept with the stamp of the files it was read from
/// and given again while they are unchanged, so many clients asking at once cost one read. Any thread may call.
class WebData {
public:
    explicit WebData(std::filesystem::path programFolder,
                     history::HistoryClock clock = history::HistoryClock::system());

    /// {"columns": [...nine titles, "Тонер" while a network printer is known], "rows": [{"cells": [...], "warning":
    /// text|null, "warningKind": "low_toner"|"printer_error"|...|null, "details": a network printer's lines|null}],
    /// "figures": [{"caption", "value"}], "sort": column|null, "descending": bool}. Rows in "№" order or sorted as
    /// the grid sorts them; the cells as the grid shows them (the toner, "не сообщается" for a missing count).
    DocumentPtr printers(std::optional<PrinterColumn> sort, bool descending);
    /// {"from", "to", "by", "groupTitle", "pagesTitle", "totalTitle", "priced", "costTitle", "rows": [{"name",
    /// "pages", "cost"}], "total", "cost", "unpricedPages", "unpricedText", "bars": {"labels": [...], "stacks":
    /// [{"name", "values": [...]}]}}: the figures of --stats (costs as --stats writes them, null without a price).
    /// Raises pt::Error for an unknown grouping.
    DocumentPtr statistics(const history::Period& period, std::string_view by);
    /// [{"computer", "printer", "text", "line"}], as --warnings lists them.
    DocumentPtr warnings();
    /// {"columns": [...], "rows": [[...]]}: the replacement journal in "№" order, as --journal lists it.
    DocumentPtr journal();

    /// Today by the clock the statistics use.
    history::Day today() const;

private:
    DocumentPtr cached(const std::string& key, const std::vector<std::filesystem::path>& files,
                       const std::function<std::string()>& read);
    std::filesystem::path basaFile() const;
    std::filesystem::path historyFile() const;

    std::filesystem::path m_home;
    history::HistoryClock m_clock;
    struct Entry {
        std::string stamp;
        DocumentPtr document;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_cache;
};

} // namespace pt::web
