/*
 * Sends the office's queued history records from its SQLite history file to a PostgreSQL central
 * server. pushQueued reads the queue in batches, oldest first, and passes each to pushBatch.
 * pushBatch writes the batch in one transaction guarded by the office's last_seq, and only after
 * that does pushQueued remove the batch from the queue and record the server as up or down.
 * CentralSender repeats pushQueued on a thread of its own whenever notified and backs off after
 * failures, while pushBeforeExit makes one last bounded attempt. statusText and checkCentral turn
 * the queue's state and a trial connection into text for the user.
 */
#include "central/CentralPush.h"

#include "central/CentralSchema.h"
#include "central/PgConnection.h"
#include "history/CalendarDay.h"
#include "store/SqliteDatabase.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

namespace pt::central {
namespace {

int monthIndex(history::Day day) {
    const history::Date d = history::dateOf(day);
    // Consecutive months get consecutive numbers across years: December 2023 gives 2023*12+11 =
    // 24287, and January 2024 gives 24288.
    return d.year * 12 + d.month - 1;
}

std::string text(const QueuedRecord& r, std::size_t i) {
    // A record with fewer texts yields empty strings for the missing ones rather than failing.
    return i < r.texts.size() ? r.texts[i] : std::string();
}

std::string localTimeText(std::int64_t seconds) {
    const history::Day day = history::dayOf(seconds);
    // The remainder is the seconds past the day's start: 45296 gives 12:34, since 45296/3600 = 12
    // and 45296/60 % 60 = 34.
    const std::int64_t inDay = seconds - day * 86400;
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60));
    return history::shortText(day) + " " + clock;
}

// The office's departments as its book holds them now, in place of those it sent before.
void replaceDepartments(PgConnection& conn, const std::string& office, const QueuedRecord& book) {
    std::vector<std::string> names, members, memberDepartments;
    // The book is read in pairs. An empty first text marks the second as a department name;
    // otherwise the pair is a member and its department. An unpaired last text is ignored.
    for (std::size_t i = 0; i + 1 < book.texts.size(); i += 2) {
        if (book.texts[i].empty()) {
            names.push_back(book.texts[i + 1]);
        } else {
            members.push_back(book.texts[i]);
            memberDepartments.push_back(book.texts[i + 1]);
        }
    }
    // Both tables are emptied for the office and refilled from the book, so departments and
    // members it no longer holds disappear. Rows that the table keys reject as duplicates are
    // skipped rather than failing the batch.
    conn.exec("DELETE FROM pagetally.department_members WHERE office = $1", {office});
    conn.exec("DELETE FROM pagetally.departments WHERE office = $1", {office});
    conn.exec("INSERT INTO pagetally.departments (office, department) SELECT $1, * FROM unnest($2::text[]) "
              "ON CONFLICT DO NOTHING",
              {office, textArray(names)});
    conn.exec("INSERT INTO pagetally.department_members (office, member, department) "
              "SELECT $1, * FROM unnest($2::text[], $3::text[]) ON CONFLICT DO NOTHING",
              {office, textArray(members), textArray(memberDepartments)});
}

// The office's price changes as its book holds them now (a cleared price: kopecks and per_pages NULL).
void replacePrices(PgConnection& conn, const std::string& office, const QueuedRecord& book) {
    std::vector<std::string> keys, kinds;
    std::vector<std::optional<long long>> days, kopecks, perPages;
    // An empty text becomes NULL. A text std::stoll cannot read throws, and the exception leaves
    // pushBatch before its commit.
    auto number = [](const std::string& text) -> std::optional<long long> {
        if (text.empty())
            return std::nullopt;
        return std::stoll(text);
    };
    // Each price takes five texts: key, kind, first day, kopecks and pages per price. An
    // incomplete last group is ignored.
    for (std::size_t i = 0; i + 4 < book.texts.size(); i += 5) {
        keys.push_back(book.texts[i]);
        kinds.push_back(book.texts[i + 1]);
        days.push_back(number(book.texts[i + 2]));
        kopecks.push_back(number(book.texts[i + 3]));
        perPages.push_back(number(book.texts[i + 4]));
    }
    conn.exec("DELETE FROM pagetally.prices WHERE office = $1", {office});
    conn.exec("INSERT INTO pagetally.prices (office, kind_key, kind, from_day, kopecks, per_pages) "
              "SELECT $1, * FROM unnest($2::text[], $3::text[], $4::integer[], $5::bigint[], $6::integer[]) "
              "ON CONFLICT DO NOTHING",
              {office, textArray(keys), textArray(kinds), integerArray(days), integerArray(kopecks),
               integerArray(perPages)});
}

} // namespace

std::int64_t pushBatch(PgConnection& conn, const std::string& office, const std::vector<QueuedRecord>& records,
                       const std::function<void()>& beforeCommit) {
    const std::string name = storableText(office);
    // Creating the office row first lets the FOR UPDATE below find and lock it, even for the
    // office's first batch.
    PgTransaction transaction(conn);
    conn.exec("INSERT INTO pagetally.offices (office) VALUES ($1) ON CONFLICT (office) DO NOTHING", {name});
    // The row lock makes a second sender of the same office wait and then pass over what this one wrote.
    const std::int64_t lastSeq =
        conn.exec("SELECT last_seq FROM pagetally.offices WHERE office = $1 FOR UPDATE", {name}).integer(0, 0);

    std::map<int, const QueuedRecord*> printers; // the latest record of each printer in the batch
    std::vector<std::optional<long long>> loadSeq, loadAt, loadPrinter, loadTotal, loadPages;
    std::map<std::pair<int, int>, std::pair<long long, long long>> daily; // (day, printer) -> pages, loads
    std::map<std::pair<int, int>, long long> monthly;                     // (month, printer) -> pages
    std::vector<std::optional<long long>> eventSeq, eventAt, eventPrinter, eventCartridges;
    std::vector<std::string> eventKind;
    std::vector<std::optional<long long>> warningSeq, warningAt, warningPrinter;
    std::vector<std::string> warningKind, warningText;
    const QueuedRecord* departments = nullptr; // the latest of the office's books in the batch
    const QueuedRecord* prices = nullptr;
    std::int64_t fresh = 0, top = lastSeq;
    // Records at or below last_seq were committed before, for example when the queue could not be
    // trimmed after a commit. Skipping them means nothing is written twice; top becomes the
    // highest new seq.
    for (const QueuedRecord& r : records) {
        if (r.seq <= lastSeq)
            continue;
        ++fresh;
        top = std::max(top, r.seq);
        switch (r.kind) {
        case QueuedRecord::Kind::Printer:
            // A later record of the same printer replaces an earlier one, so each printer is
            // written once with its latest texts.
            printers[r.printerId] = &r;
            break;
        case QueuedRecord::Kind::Load: {
            loadSeq.push_back(r.seq);
            loadAt.push_back(r.at);
            loadPrinter.push_back(r.printerId);
            loadTotal.push_back(r.total ? std::optional<long long>(*r.total) : std::nullopt);
            loadPages.push_back(r.pages);
            const auto day = static_cast<int>(history::dayOf(r.at));
            // Pages and loads are summed in memory per day and printer, and pages per month and
            // printer. Two loads of printer 5 on one day with 10 and 3 pages give (13, 2) for that
            // day.
            auto& d = daily[{day, r.printerId}];
            d.first += r.pages;
            d.second += 1;
            monthly[{monthIndex(day), r.printerId}] += r.pages;
            break;
        }
        case QueuedRecord::Kind::Event:
            eventSeq.push_back(r.seq);
            eventAt.push_back(r.at);
            eventPrinter.push_back(r.printerId);
            eventCartridges.push_back(r.total ? std::optional<long long>(*r.total) : std::nullopt);
            eventKind.push_back(text(r, 0));
            break;
        case QueuedRecord::Kind::Departments:
            // Each of these books replaces the office's whole set, so only the last one in the
            // batch matters.
            departments = &r;
            break;
        case QueuedRecord::Kind::Prices:
            prices = &r;
            break;
        case QueuedRecord::Kind::Warning:
            warningSeq.push_back(r.seq);
            warningAt.push_back(r.at);
            warningPrinter.push_back(r.printerId);
            warningKind.push_back(text(r, 0));
            warningText.push_back(text(r, 1));
            break;
        }
    }
    if (!printers.empty()) {
        std::vector<std::optional<long long>> ids;
        // Texts 0 to 6 of each printer record fill the seven text columns, bound as $3 to $9 after
        // the office and the ids.
        std::vector<std::vector<std::string>> columns(7);
        for (const auto& [id, r] : printers) {
            ids.push_back(id);
            for (std::size_t c = 0; c < columns.size(); ++c)
                columns[c].push_back(text(*r, c));
        }
        std::vector<std::optional<std::string>> params{name, integerArray(ids)};
        for (const auto& column : columns)
            params.push_back(textArray(column));
        conn.exec("INSERT INTO pagetally.printers (office, printer_id, computer, printer, kind, computer_key, "
                  "printer_key, kind_key, department) "
                  "SELECT $1, * FROM unnest($2::integer[], $3::text[], $4::text[], $5::text[], $6::text[], "
                  "$7::text[], $8::text[], $9::text[]) "
                  "ON CONFLICT (office, printer_id) DO UPDATE SET computer = excluded.computer, "
                  "printer = excluded.printer, kind = excluded.kind, computer_key = excluded.computer_key, "
                  "printer_key = excluded.printer_key, kind_key = excluded.kind_key, "
                  "department = excluded.department",
                  params);
    }
    // Loads are plain inserts. The day and month sums are added to any rows already there, so
    // successive batches accumulate rather than overwrite.
    if (!loadSeq.empty()) {
        conn.exec("INSERT INTO pagetally.loads (office, seq, loaded_at, printer_id, total, pages) "
                  "SELECT $1, * FROM unnest($2::bigint[], $3::bigint[], $4::integer[], $5::bigint[], $6::bigint[])",
                  {name, integerArray(loadSeq), integerArray(loadAt), integerArray(loadPrinter),
                   integerArray(loadTotal), integerArray(loadPages)});
        std::vector<std::optional<long long>> days, dayPrinters, dayPages, dayLoads;
        for (const auto& [key, sums] : daily) {
            days.push_back(key.first);
            dayPrinters.push_back(key.second);
            dayPages.push_back(sums.first);
            dayLoads.push_back(sums.second);
        }
        conn.exec(
            "INSERT INTO pagetally.daily_pages (office, day, printer_id, pages, loads) "
            "SELECT $1, * FROM unnest($2::integer[], $3::integer[], $4::bigint[], $5::integer[]) "
            "ON CONFLICT (office, day, printer_id) DO UPDATE SET pages = daily_pages.pages + excluded.pages, "
            "loads = daily_pages.loads + excluded.loads",
            {name, integerArray(days), integerArray(dayPrinters), integerArray(dayPages), integerArray(dayLoads)});
        std::vector<std::optional<long long>> months, monthPrinters, monthPages;
        for (const auto& [key, pages] : monthly) {
            months.push_back(key.first);
            monthPrinters.push_back(key.second);
            monthPages.push_back(pages);
        }
        conn.exec("INSERT INTO pagetally.monthly_pages (office, month, printer_id, pages) "
                  "SELECT $1, * FROM unnest($2::integer[], $3::integer[], $4::bigint[]) "
                  "ON CONFLICT (office, month, printer_id) DO UPDATE SET "
                  "pages = monthly_pages.pages + excluded.pages",
                  {name, integerArray(months), integerArray(monthPrinters), integerArray(monthPages)});
    }
    if (!eventSeq.empty())
        conn.exec("INSERT INTO pagetally.events (office, seq, happened_at, printer_id, kind, cartridges) "
                  "SELECT $1, * FROM unnest($2::bigint[], $3::bigint[], $4::integer[], $5::text[], $6::bigint[])",
                  {name, integerArray(eventSeq), integerArray(eventAt), integerArray(eventPrinter),
                   textArray(eventKind), integerArray(eventCartridges)});
    if (!warningSeq.empty())
        conn.exec("INSERT INTO pagetally.warnings (office, seq, at, printer_id, kind, text) "
                  "SELECT $1, * FROM unnest($2::bigint[], $3::bigint[], $4::integer[], $5::text[], $6::text[])",
                  {name, integerArray(warningSeq), integerArray(warningAt), integerArray(warningPrinter),
                   textArray(warningKind), textArray(warningText)});
    if (departments)
        replaceDepartments(conn, name, *departments);
    if (prices)
        replacePrices(conn, name, *prices);
    // With no new records top equals last_seq, so only pushed_at changes.
    conn.exec("UPDATE pagetally.offices SET last_seq = $2, pushed_at = now() WHERE office = $1",
              {name, std::to_string(top)});
    // Runs inside the open transaction after every write; if it throws, nothing of the batch is
    // committed.
    if (beforeCommit)
        beforeCommit();
    transaction.commit();
    return fresh;
}

PushResult pushQueued(const CentralSettings& settings, const std::filesystem::path& historyFile,
                      std::chrono::steady_clock::time_point deadline, int batchSize) {
    // A disabled setting or a missing history file returns an empty result without touching the
    // queue's up or down state.
    PushResult result;
    std::error_code ec;
    if (!settings.enabled() || !std::filesystem::exists(historyFile, ec))
        return result;
    std::unique_ptr<SqliteDatabase> db;
    std::optional<CentralQueue> queue;
    try {
        // A failure to open the file or queue is reported without marking the server down.
        db = std::make_unique<SqliteDatabase>(historyFile, false);
        queue.emplace(*db);
    } catch (const std::exception& e) {
        // The history file is busy or unreadable: the queue stays as it is for the next attempt.
        result.error = e.what();
        return result;
    }
    try {
        std::vector<QueuedRecord> batch = queue->oldest(batchSize);
        // The connection and the schema migration happen only when there is something to send; an
        // empty queue still marks the server up.
        if (!batch.empty()) {
            PgConnection conn(settings.url);
            migrateSchema(conn);
            while (!batch.empty()) {
                pushBatch(conn, settings.office, batch);
                // The batch leaves the queue only after pushBatch has committed it. sent counts
                // the whole batch, including records the server already held.
                queue->removeThrough(batch.back().seq);
                result.sent += static_cast<std::int64_t>(batch.size());
                // The deadline is checked only between batches, so it does not cut a batch short;
                // whatever is left waits for the next call.
                if (std::chrono::steady_clock::now() >= deadline)
                    break;
                batch = queue->oldest(batchSize);
            }
        }
        queue->markUp();
    } catch (const std::exception& e) {
        result.error = e.what();
        try {
            // Any failure in the connection, the migration or a batch marks the server down with
            // the current time and message. Batches committed before the failure stay removed from
            // the queue.
            queue->markDown(history::HistoryClock::system().now(), result.error);
        } catch (const std::exception&) {
            // The status shows the failure only while the history file can be written.
        }
    }
    try {
        result.left = queue->size();
    } catch (const std::exception&) {
        // Busy: the count is told next time.
    }
    return result;
}

void pushBeforeExit(const std::filesystem::path& programFolder, std::ostream& err) {
    // Queues the history's latest changes first, then gives the whole queue up to 15 seconds.
    // Anything still left is reported to err as waiting for a later send.
    const auto settings = CentralSettings::fromSystemIni(programFolder / "system.ini");
    if (!settings.enabled())
        return;
    const auto file = history::HistoryStore::fileIn(programFolder);
    try {
        history::HistoryStore history(file);
        CentralQueue::enqueue(history);
    } catch (const std::exception&) {
        // What stays unqueued is queued by the next change; the queue already there is sent below.
    }
    const auto result = pushQueued(settings, file, std::chrono::steady_clock::now() + std::chrono::seconds(15));
    if (!result.error.empty())
        err << result.error << "\n";
    if (result.left > 0)
        err << "центральный сервер недоступен, в очереди " << result.left << " записей; они будут отправлены позже"
            << std::endl;
}

std::string statusText(const std::filesystem::path& historyFile) {
    std::int64_t size = 0;
    std::optional<std::int64_t> since;
    std::string error;
    std::error_code ec;
    // Without a history file the queue counts as empty and the server as available. Errors opening
    // an existing file reach the caller.
    if (std::filesystem::exists(historyFile, ec)) {
        SqliteDatabase db(historyFile, false);
        CentralQueue queue(db);
        size = queue.size();
        since = queue.downSince();
        error = queue.lastError();
    }
    const std::string tail = ", в очереди " + std::to_string(size) + " записей";
    if (!since)
        return "центральный сервер доступен" + tail;
    // A set downSince means the last attempt failed, so the text gives its time and, on a second
    // line, the stored error.
    return "центральный сервер недоступен с " + localTimeText(*since) + tail + (error.empty() ? "" : "\n" + error);
}

std::string checkCentral(const CentralSettings& settings) {
    if (!settings.enabled())
        return "Адрес центрального сервера не задан: история остаётся только в этом офисе";
    // Migrates the schema and reports the server version and whether the office has a row yet; any
    // error becomes the returned text.
    try {
        PgConnection conn(settings.url);
        migrateSchema(conn);
        const std::string version = conn.exec("SHOW server_version").text(0, 0);
        PgRows rows =
            conn.exec("SELECT last_seq FROM pagetally.offices WHERE office = $1", {storableText(settings.office)});
        return "Соединение установлено: PostgreSQL " + version + ", офис «" + storableText(settings.office) + "» " +
               (rows.count() ? "уже передавал историю" : "ещё не передавал историю");
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The thread starts in the constructor and makes its first attempt at once, without waiting for
// notify.
CentralSender::CentralSender(std::filesystem::path programFolder, std::chrono::milliseconds retry)
    : m_home(std::move(programFolder)), m_retry(retry), m_thread([this] { run(); }) {}

CentralSender::~CentralSender() {
    {
        // m_stop is set under the mutex before the wake, so the thread sees it either in its wait
        // predicate or at the top of the loop. join waits for any push in progress to end.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// run clears m_pending before each push, so a notify that arrives during a push makes the
// following wait end at once and causes another pass.
void CentralSender::notify() {
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    m_wake.notify_all();
}

PushResult CentralSender::last() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

std::string CentralSender::statusLine() const {
    std::lock_guard lock(m_mutex);
    return m_statusLine;
}

void CentralSender::run() {
    auto wait = m_retry;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        m_pending = false;
        // The lock is released while pushing, so last, statusLine and notify never wait on the
        // network.
        lock.unlock();
        PushResult result;
        bool more = false;
        try {
            const CentralSettings settings = CentralSettings::fromSystemIni(m_home / "system.ini");
            result = pushQueued(settings, history::HistoryStore::fileIn(m_home),
                                std::chrono::steady_clock::now() + std::chrono::seconds(10));
            // Another pass without waiting is needed only when the push ended cleanly at its
            // deadline with records still queued.
            more = result.error.empty() && result.left > 0;
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        std::string line;
        // A status line exists only after a failure, and it is cut to its first line; a success
        // leaves it empty.
        if (!result.error.empty()) {
            try {
                line = statusText(history::HistoryStore::fileIn(m_home));
                line = line.substr(0, line.find('\n'));
            } catch (const std::exception&) {
                line = "центральный сервер недоступен";
            }
        }
        lock.lock();
        m_last = result;
        m_statusLine = std::move(line);
        if (more)
            continue;
        if (result.error.empty()) {
            // After a success the thread sleeps until notified, and the retry delay starts over
            // from m_retry.
            wait = m_retry;
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
        } else {
            // A new change is a good moment to try again too.
            m_wake.wait_for(lock, wait, [this] { return m_stop || m_pending; });
            // Each failure doubles the wait, up to one minute: with a retry of 5 s the waits run
            // 5, 10, 20, 40, 60, 60 s.
            wait = std::min<std::chrono::milliseconds>(wait * 2, std::chrono::minutes(1));
        }
    }
}

} // namespace pt::central
