/*
 * Builds the web view's JSON answers from the program folder's databases and keeps each answer
 * until the files it came from change. Each public method of WebData names a cache key and the
 * files its answer depends on, then hands cached() a reader. cached() compares filesStamp of those
 * files with the kept entry. On a miss it runs the reader, which opens read-only stores of its
 * own, writes the answer with JsonWriter and returns the text. Answers longer than kCompressAbove
 * are also kept gzipped. The cache map is shared by all threads under m_mutex, but the reads
 * themselves run outside it.
 */
#include "web/WebData.h"

#include "common/Error.h"
#include "history/HistoryStore.h"
#include "history/Money.h"
#include "history/Warnings.h"
#include "records/SortOrder.h"
#include "snmp/NetworkPrinters.h"
#include "web/Json.h"

#include <sys/stat.h>
#include <zlib.h>

namespace pt::web {

namespace {

// Past this many kept answers (periods asked for), the cache starts again.
constexpr std::size_t kMaxCached = 64;
// Shorter answers go out as they are.
constexpr std::size_t kCompressAbove = 1024;

void writeStrings(JsonWriter& json, const std::vector<std::string>& items) {
    json.beginArray();
    for (const auto& item : items)
        json.value(item);
    json.endArray();
}

// Copies a fixed array of titles into a vector, so that printersJson can append the toner title to
// it.
template <std::size_t N> std::vector<std::string> toVector(const std::array<std::string, N>& items) {
    return {items.begin(), items.end()};
}

// The printer store as the web view reads it: every file opened read-only, so that nothing the web does can
// change a file (bd.ini included) or hold a write lock.
struct ReadOnlyStore {
    // Declared before history because history borrows this store's connection: the store is built
    // first and destroyed last, so the connection outlives its user.
    PrinterStore store;
    history::HistoryStore history;

    ReadOnlyStore(const std::filesystem::path& home, const history::HistoryClock& clock)
        : store(home), history(history::HistoryStore::fileIn(home), clock) {
        // The store is made read-only first, and only then is its connection handed to the history
        // store.
        store.setReadOnly();
        history.useConnection(store.connection());
    }
};

// The rows are read without the tables' locks, so that the web view never stands in the way of a load or a record
// operation. Network printers are shown as the grid shows them: the toner column after the nine while one is
// known, their details beside the warning, and the count they do not report named so.
std::string printersJson(const std::filesystem::path& home, const history::HistoryClock& clock,
                         std::optional<PrinterColumn> sort, bool descending) {
    ReadOnlyStore stores(home, clock);
    PrinterStore& store = stores.store;
    std::vector<Row> rows = store.printers().rowsWithoutLock();
    if (sort)
        rows = sortRows(std::move(rows), *sort, descending);
    // Keyed by printerIdentity, the same key the rows use below. If two warnings share an
    // identity, emplace keeps the first and drops the second.
    std::map<std::string, history::PrinterWarning> warned;
    for (auto& w : history::WarningBook(stores.history).current())
        warned.emplace(printerIdentity(w.computer, w.printer), std::move(w));
    const std::vector<snmp::KnownPrinter> known = snmp::knownPrinters(home);
    // The pointers point into `known`, which lives until the function returns. If a printer is
    // listed twice, the first entry wins.
    std::map<std::string, const snmp::KnownPrinter*> network;
    for (const snmp::KnownPrinter& k : known)
        network.emplace(printerIdentity(snmp::kNetworkComputer, k.printer), &k);
    const auto computer = static_cast<std::size_t>(PrinterColumn::ComputerName);
    const auto printer = static_cast<std::size_t>(PrinterColumn::PrinterName);
    const auto count = static_cast<std::size_t>(PrinterColumn::TotalPages);
    // Identities first: the toner column makes the rows ten fields long.
    std::vector<std::string> identities;
    identities.reserve(rows.size());
    // A row too short to have the printer column gets an empty identity.
    for (const Row& row : rows)
        identities.push_back(row.size() > printer ? printerIdentity(row[computer], row[printer]) : std::string());
    rows = snmp::withTonerColumn(std::move(rows), known);

    JsonWriter json;
    json.beginObject().key("columns");
    // The toner title is added only while at least one network printer is known, which keeps the
    // column titles in step with the cells that withTonerColumn gives the rows.
    std::vector<std::string> columns = toVector(printerColumnTitles());
    if (!known.empty())
        columns.emplace_back(kTonerColumnTitle);
    writeStrings(json, columns);
    json.key("sort");
    // The sort is written as the column's number, or null when the rows keep their stored order.
    if (sort)
        json.value(std::int64_t{static_cast<int>(*sort)});
    else
        json.null();
    json.key("descending").boolean(descending);
    json.key("figures").beginArray();
    const auto figures = store.storedFigures();
    // The position in storedFigures is read as the Figure it stands for, so that each value gets
    // its own caption.
    for (std::size_t f = 0; f < figures.size(); ++f)
        json.beginObject()
            .key("caption")
            .value(figureCaption(static_cast<Figure>(f)))
            .key("value")
            .value(figures[f])
            .endObject();
    json.endArray();
    json.key("rows").beginArray();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Row& row = rows[r];
        // identities[r] was taken before the toner column was added. This lookup relies on
        // withTonerColumn keeping the rows' number and order.
        const auto n = network.find(identities[r]);
        const snmp::KnownPrinter* device = n != network.end() ? n->second : nullptr;
        // Only a network printer's blank page count is replaced by kNotReported. Other printers
        // keep their blank cell.
        if (device && row.size() > count && row[count].empty())
            row[count] = snmp::kNotReported;
        json.beginObject().key("cells");
        writeStrings(json, row);
        // When a printer has no current warning, both "warning" and "warningKind" are written as
        // null.
        const auto w = warned.find(identities[r]);
        json.key("warning");
        if (w != warned.end())
            json.value(w->second.text);
        else
            json.null();
        json.key("warningKind");
        if (w != warned.end())
            json.value(history::kindName(w->second.kind));
        else
            json.null();
        json.key("details");
        if (device)
            json.value(snmp::detailsText(device->reading));
        else
            json.null();
        json.endObject();
    }
    json.endArray().endObject();
    return json.take();
}

std::string statisticsJson(const std::filesystem::path& home, const history::HistoryClock& clock,
                           const history::Period& period, std::string_view by) {
    // The grouping is checked before any store is opened, so an unknown name fails without
    // touching a file.
    const auto grouping = history::groupingFromName(by);
    if (!grouping)
        throw Error("Группировка «" + std::string(by) + "» неизвестна: printer, computer, kind или department");
    ReadOnlyStore stores(home, clock);
    const auto s = history::queryStatistics(stores.history, period, *grouping);
    JsonWriter json;
    json.beginObject()
        .key("from")
        .value(history::isoText(period.from))
        .key("to")
        .value(history::isoText(period.to))
        .key("by")
        .value(by)
        .key("groupTitle")
        .value(history::groupTitle(*grouping))
        .key("pagesTitle")
        .value(history::kPagesTitle)
        .key("totalTitle")
        .value(history::kTotalRow)
        .key("priced")
        .boolean(s.priced)
        .key("costTitle")
        .value(history::kCostTitle);
    json.key("rows").beginArray();
    for (const auto& row : s.rows) {
        json.beginObject().key("name").value(row.name).key("pages").value(row.pages).key("cost");
        // A row's cost is null when nothing is priced, and also when this row has no cost of its
        // own.
        if (s.priced && row.cost)
            json.value(history::roublesText(*row.cost));
        else
            json.null();
        json.endObject();
    }
    json.endArray();
    json.key("total").value(s.total).key("cost");
    if (s.priced)
        json.value(history::roublesText(s.cost));
    else
        json.null();
    // Unless prices are known, unpricedPages is written as 0 and unpricedText as "". The text also
    // stays "" when every page is priced.
    json.key("unpricedPages").value(s.priced ? s.unpricedPages : std::int64_t{0});
    json.key("unpricedText").value(s.priced && s.unpricedPages != 0 ? history::unpricedLine(s.unpricedPages) : "");
    json.key("bars").beginObject().key("labels");
    writeStrings(json, s.bars.labels);
    json.key("stacks").beginArray();
    for (std::size_t i = 0; i < s.bars.stacks.size(); ++i) {
        // When there are fewer stack names than stacks, the extra stacks get an empty name.
        json.beginObject().key("name").value(i < s.bars.stackNames.size() ? s.bars.stackNames[i] : "");
        json.key("values").beginArray();
        for (const auto v : s.bars.stacks[i])
            json.value(v);
        json.endArray().endObject();
    }
    json.endArray().endObject().endObject();
    return json.take();
}

std::string warningsJson(const std::filesystem::path& home, const history::HistoryClock& clock) {
    ReadOnlyStore stores(home, clock);
    JsonWriter json;
    json.beginArray();
    for (const auto& w : history::WarningBook(stores.history).current())
        json.beginObject()
            .key("computer")
            .value(w.computer)
            .key("printer")
            .value(w.printer)
            .key("text")
            .value(w.text)
            .key("line")
            .value(w.line())
            .endObject();
    json.endArray();
    return json.take();
}

std::string journalJson(const std::filesystem::path& home, const history::HistoryClock& clock) {
    ReadOnlyStore stores(home, clock);
    PrinterStore& store = stores.store;
    JsonWriter json;
    json.beginObject().key("columns");
    writeStrings(json, toVector(printerColumnTitles()));
    json.key("rows").beginArray();
    // Each journal row is written as a plain array of cells, in the order the table gives them,
    // without sorting.
    for (const Row& row : store.journal().rowsWithoutLock())
        writeStrings(json, row);
    json.endArray().endObject();
    return json.take();
}

} // namespace

// Builds one "size,seconds.nanoseconds,inode;" piece per file, in the order given. For example, a
// 4096-byte file gives "4096,<sec>.<nsec>,<inode>;", and a missing or empty file gives "-;". A
// write that keeps the size still changes the time of change, and a file that is replaced changes
// its inode.
std::string filesStamp(const std::vector<std::filesystem::path>& files) {
    std::string stamp;
    for (const auto& file : files) {
        struct stat st {};
        // A missing file and an empty one are the same state: SQLite makes an empty WAL file when a reader opens
        // the database and removes it when the last connection closes.
        if (::stat(file.c_str(), &st) != 0 || st.st_size == 0) {
            stamp += "-;";
            continue;
        }
        stamp += std::to_string(st.st_size) + "," + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec) + "," + std::to_string(st.st_ino) + ";";
    }
    return stamp;
}

WebData::WebData(std::filesystem::path programFolder, history::HistoryClock clock)
    : m_home(std::move(programFolder)), m_clock(std::move(clock)) {}

// A PrinterStore is built here only to learn the path of its printers file.
std::filesystem::path WebData::basaFile() const {
    return PrinterStore(m_home).printers().file();
}

std::filesystem::path WebData::historyFile() const {
    return history::HistoryStore::fileIn(m_home);
}

history::Day WebData::today() const {
    return history::dayOf(m_clock.now());
}

// A windowBits of 15 + 16 makes zlib write a gzip header and trailer instead of a zlib wrapper.
// Z_BEST_SPEED keeps the cost of compressing each answer low.
std::string gzipped(std::string_view bytes) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("zlib: deflateInit2 failed");
    // deflateBound gives the largest output possible for this input size, so one deflate call with
    // Z_FINISH can finish the stream.
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The buffer is cut to the bytes actually written.
    out.resize(zs.total_out);
    // The stream is freed before the result is checked, so the zlib state is released even when
    // the call throws.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw Error("zlib: deflate failed");
    return out;
}

DocumentPtr WebData::cached(const std::string& key, const std::vector<std::filesystem::path>& files,
                            const std::function<std::string()>& read) {
    // The stamp is taken before reading, so a write that happens during the read makes the stamps
    // differ afterwards.
    const std::string before = filesStamp(files);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_cache.find(key);
        // An entry is given again only when its stamp equals the current one, and then without
        // reading anything.
        if (it != m_cache.end() && it->second.stamp == before)
            return it->second.document;
    }
    // The read runs outside the lock. Requests that miss the same key at once each read, and the
    // last one to finish replaces the entry.
    auto document = std::make_shared<Document>();
    document->json = read();
    if (document->json.size() > kCompressAbove)
        document->gzip = gzipped(document->json);
    // Kept only when nothing was written while it was read; the next request reads again otherwise.
    if (filesStamp(files) == before) {
        std::lock_guard lock(m_mutex);
        // The cache is not trimmed entry by entry. With 64 keys kept, a 65th distinct key empties
        // the map and then stays as its only entry.
        if (m_cache.size() >= kMaxCached)
            m_cache.clear();
        // The answer is stored with the stamp taken before the read, which the check just
        // confirmed still holds.
        m_cache[key] = {before, document};
    }
    return document;
}

DocumentPtr WebData::printers(std::optional<PrinterColumn> sort, bool descending) {
    const auto basa = basaFile();
    const auto historyDb = historyFile();
    // For example, sorting by column 3 in descending order gives "printers:3d", and no sort in
    // ascending order gives "printers:-a".
    const std::string key =
        "printers:" + (sort ? std::to_string(static_cast<int>(*sort)) : std::string("-")) + (descending ? "d" : "a");
    // The network printers' readings and the list of them in system.ini change without a database write.
    return cached(key,
                  {basa, basa.string() + "-wal", PrinterStore(m_home).sideFilePath(), historyDb,
                   historyDb.string() + "-wal", snmp::ReadingsFile::in(m_home).file(), m_home / "system.ini"},
                  [&] { return printersJson(m_home, m_clock, sort, descending); });
}

DocumentPtr WebData::statistics(const history::Period& period, std::string_view by) {
    const auto historyDb = historyFile();
    // Today is part of the key, so an answer kept yesterday is read again today even when the
    // history files are unchanged.
    const std::string key = "stats:" + std::to_string(period.from) + ":" + std::to_string(period.to) + ":" +
                            std::string(by) + ":" + std::to_string(today());
    return cached(key, {historyDb, historyDb.string() + "-wal"},
                  [&] { return statisticsJson(m_home, m_clock, period, by); });
}

DocumentPtr WebData::warnings() {
    const auto historyDb = historyFile();
    return cached("warnings", {historyDb, historyDb.string() + "-wal"}, [&] { return warningsJson(m_home, m_clock); });
}

DocumentPtr WebData::journal() {
    // The journal's answer depends only on its own database file and that file's WAL.
    const auto file = PrinterStore(m_home).journal().file();
    return cached("journal", {file, file.string() + "-wal"}, [&] { return journalJson(m_home, m_clock); });
}

} // namespace pt::web
