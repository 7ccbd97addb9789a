/*
 * Stores page prices per printer kind in the prices table of the history database and reads them
 * back as a timeline. Every write goes through put. put checks the kind, creates the table if
 * needed, and replaces any row with the same folded kind and day inside one transaction. Reads
 * return rows ordered by kind key and day. timeline groups them by kind key, so PriceTimeline::on
 * can binary-search each kind's changes by day.
 */
#include "history/Prices.h"

#include "common/Error.h"
#include "common/Text.h"
#include "store/IngestionPass.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <algorithm>

namespace pt::history {
namespace {

// kopecks for per_pages pages; both NULL where the price was cleared.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS prices (
    kind_key TEXT NOT NULL,
    kind TEXT NOT NULL,
    from_day INTEGER NOT NULL,
    kopecks INTEGER CHECK (kopecks >= 0),
    per_pages INTEGER CHECK (per_pages > 0),
    PRIMARY KEY (kind_key, from_day)
) WITHOUT ROWID;
)sql";

} // namespace

std::string PriceBook::kindKey(std::string_view kind) {
    return text::foldCase(IngestionPass::kindName(text::trim(kind)));
}

std::optional<PagePrice> PriceTimeline::on(const std::string& kindKey, Day day) const {
    const std::vector<PriceChange>* changes = changesOf(kindKey);
    if (!changes)
        return std::nullopt;
    // upper_bound finds the first change after the day, and the one before it is in force. With
    // changes from days 1 and 10, day 10 gets the change from 10 and day 9 the change from 1.
    auto after =
        std::upper_bound(changes->begin(), changes->end(), day, [](Day d, const PriceChange& c) { return d < c.from; });
    if (after == changes->begin())
        return std::nullopt;
    // A cleared change holds no price, so it gives nothing here as well.
    return std::prev(after)->price;
}

const std::vector<PriceChange>* PriceTimeline::changesOf(const std::string& kindKey) const {
    auto it = m_byKind.find(kindKey);
    return it == m_byKind.end() ? nullptr : &it->second;
}

void PriceBook::set(std::string_view kind, const PagePrice& price, Day from) {
    if (price.kopecks < 0 || price.kopecks > kMaxKopecks)
        throw Error("Цена должна быть от 0 до " + roublesText(kMaxKopecks) + " ₽");
    if (price.perPages <= 0 || price.perPages > kMaxYield)
        throw Error("Ресурс картриджа должен быть от 1 до " + std::to_string(kMaxYield) + " страниц");
    put(kind, price, from);
}

void PriceBook::clear(std::string_view kind, Day from) {
    put(kind, std::nullopt, from);
}

void PriceBook::put(std::string_view rawKind, const std::optional<PagePrice>& price, Day from) {
    const std::string kind = IngestionPass::kindName(text::trim(rawKind));
    if (kind.empty())
        throw Error("Не задан вид принтера");
    if (!text::isValidUtf8(kind) || text::charCount(kind) > 255)
        throw Error("Вид принтера должен быть текстом UTF-8 не длиннее 255 знаков");
    SqliteDatabase& db = *m_history.database(true);
    // CREATE TABLE IF NOT EXISTS lets the first change create the table.
    db.exec(kSchema);
    SqliteWriteTransaction transaction(db);
    // The kind keeps the spelling of its first price, so that its lines read alike.
    SqliteStatement first(db, "SELECT kind FROM prices WHERE kind_key = ? ORDER BY from_day LIMIT 1");
    first.bindText(1, kindKey(kind));
    // Without an earlier row for the key, the kind as typed becomes the shown spelling.
    const std::string shown = first.step() ? first.columnText(0) : kind;
    first.reset();
    // OR REPLACE acts on the primary key (kind_key, from_day): a second change on the same day
    // overwrites the first.
    SqliteStatement insert(db, "INSERT OR REPLACE INTO prices (kind_key, kind, from_day, kopecks, per_pages) "
                               "VALUES (?, ?, ?, ?, ?)");
    insert.bindText(1, kindKey(kind));
    insert.bindText(2, shown);
    insert.bindInt(3, from);
    if (price) {
        insert.bindInt(4, price->kopecks);
        insert.bindInt(5, price->perPages);
    } else {
        // Both columns NULL mark a cleared price, which changes() reads as no price.
        insert.bindNull(4);
        insert.bindNull(5);
    }
    insert.run();
    transaction.commit();
}

std::vector<PriceChange> PriceBook::changes() {
    std::vector<PriceChange> result;
    SqliteDatabase* db = m_history.database(false);
    if (!db || !db->hasTable("prices"))
        return result;
    SqliteStatement select(*db, "SELECT kind, from_day, kopecks, per_pages FROM prices ORDER BY kind_key, from_day");
    while (select.step()) {
        PriceChange change{select.columnText(0), select.columnInt(1), std::nullopt};
        // A row with either column NULL, or with a per_pages that is not positive, reads as no
        // price.
        if (!select.columnIsNull(2) && !select.columnIsNull(3) && select.columnInt(3) > 0)
            change.price = PagePrice{select.columnInt(2), select.columnInt(3)};
        result.push_back(std::move(change));
    }
    // The sort is stable, so within a kind the changes keep the query's day order, while kinds
    // move into reading order.
    std::stable_sort(result.begin(), result.end(),
                     [](const PriceChange& a, const PriceChange& b) { return text::compareNames(a.kind, b.kind) < 0; });
    return result;
}

PriceTimeline PriceBook::timeline() {
    PriceTimeline timeline;
    for (PriceChange& change : changes()) {
        const std::string key = kindKey(change.kind);
        // Changes arrive in day order within each key, so each vector is oldest first, as the
        // binary search in on() needs.
        timeline.m_byKind[key].push_back(std::move(change));
    }
    return timeline;
}

} // namespace pt::history
