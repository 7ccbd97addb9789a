/*
 * Keeps the notification queue in SQLite tables so that pending sendings survive a restart.
 * takeNew compares the causes active now with those remembered in notify_active and returns only
 * the unseen ones. queue then files those causes under a message, with one delivery row per
 * webhook cause and one whole-message delivery per other channel. A sender calls due for a
 * channel, then reports each delivery through sent or failed, or discards deliveries through drop;
 * failed sets the channel's rest time, which due and nextDue respect. Messages and causes are
 * removed as soon as no delivery refers to them.
 */
#include "notify/Outbox.h"

#include "store/PrinterStore.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <algorithm>
#include <set>
#include <utility>

namespace pt::notify {
namespace {

// Schema notes: a NULL cause_id in notify_deliveries means the delivery carries every cause of its
// message. A notify_channels row first appears when sent or failed upserts it, so readers treat a
// missing row as no failures and no rest.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS notify_active (
    printer_key TEXT NOT NULL,
    cause TEXT NOT NULL,
    PRIMARY KEY (printer_key, cause)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS notify_messages (
    id INTEGER PRIMARY KEY,
    created_at INTEGER NOT NULL,
    due_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS notify_causes (
    id INTEGER PRIMARY KEY,
    message_id INTEGER NOT NULL REFERENCES notify_messages(id),
    printer_key TEXT NOT NULL,
    computer TEXT NOT NULL,
    printer TEXT NOT NULL,
    kind TEXT NOT NULL,
    text TEXT NOT NULL,
    cause TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS notify_deliveries (
    id INTEGER PRIMARY KEY,
    message_id INTEGER NOT NULL REFERENCES notify_messages(id),
    cause_id INTEGER REFERENCES notify_causes(id),
    channel TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS notify_channels (
    channel TEXT PRIMARY KEY,
    failures INTEGER NOT NULL DEFAULT 0,
    next_try INTEGER NOT NULL DEFAULT 0,
    last_answer TEXT NOT NULL DEFAULT '',
    last_ok_at INTEGER
);
)sql";

// Bounds for retryPause: the first pause and the cap that doubling never passes.
constexpr std::chrono::seconds kFirstPause{30};
constexpr std::chrono::seconds kLongestPause{24 * 60 * 60};

// Returns the id of the last INSERT on this connection. Each caller runs it directly after its own
// insert, so the id belongs to that row.
std::int64_t lastRowId(SqliteDatabase& db) {
    SqliteStatement last(db, "SELECT last_insert_rowid()");
    last.step();
    return last.columnInt(0);
}

// The caller passes `where` as a fragment with exactly one placeholder, bound to `key`. Rows come
// back in id order, which is the order queue inserted them.
std::vector<NotifyCause> causesOf(SqliteDatabase& db, const std::string& where, std::int64_t key) {
    std::vector<NotifyCause> causes;
    SqliteStatement select(db, "SELECT computer, printer, kind, text, cause FROM notify_causes WHERE " + where +
                                   " ORDER BY id");
    select.bindInt(1, key);
    while (select.step())
        causes.push_back({select.columnText(0), select.columnText(1), select.columnText(2), select.columnText(3),
                          select.columnText(4)});
    return causes;
}

} // namespace

// Worked example: 1 failure gives 30 s, 3 give 120 s, and 13 would give 122880 s but are cut to
// 86400 s. The loop stops once the cap is reached, so a large count never overflows. Zero or
// negative counts mean no rest.
std::chrono::seconds retryPause(int failures) {
    if (failures <= 0)
        return std::chrono::seconds(0);
    std::chrono::seconds pause = kFirstPause;
    for (int i = 1; i < failures && pause < kLongestPause; ++i)
        pause *= 2;
    return std::min(pause, kLongestPause);
}

Outbox::Outbox(SqliteDatabase& db) : m_db(db) {
    m_db.exec(kSchema);
}

// The set of causes already told is read before notify_active is rewritten. After this call the
// table holds exactly the pairs in `active`. A cause missing from one call is therefore forgotten
// and is reported as fresh again when it comes back. An empty `active` clears the whole table and
// returns nothing.
std::vector<NotifyCause> Outbox::takeNew(const std::vector<NotifyCause>& active) {
    std::set<std::pair<std::string, std::string>> told;
    {
        SqliteStatement select(m_db, "SELECT printer_key, cause FROM notify_active");
        while (select.step())
            told.emplace(select.columnText(0), select.columnText(1));
    }
    std::vector<NotifyCause> fresh;
    // This must come after the read above; otherwise `told` would be empty and every cause would
    // count as new.
    m_db.exec("DELETE FROM notify_active");
    // OR IGNORE lets a key/cause pair that appears twice in `active` collapse to one row instead
    // of violating the primary key.
    SqliteStatement insert(m_db, "INSERT OR IGNORE INTO notify_active (printer_key, cause) VALUES (?, ?)");
    for (const NotifyCause& c : active) {
        const std::string key = printerIdentity(c.computer, c.printer);
        if (!told.count({key, c.cause}))
            fresh.push_back(c);
        insert.bindText(1, key);
        insert.bindText(2, c.cause);
        insert.run();
    }
    return fresh;
}

void Outbox::queue(const std::vector<NotifyCause>& causes, const std::vector<Channel>& channels, std::int64_t now,
                   std::int64_t dueAt) {
    // With nothing to send or nowhere to send it, no empty message row is created.
    if (causes.empty() || channels.empty())
        return;
    std::int64_t message = 0;
    {
        // An open message is one queued for later than its creation time (due_at > created_at) and
        // due exactly at dueAt. This is a deferred message that has not been sent out yet. The
        // lowest such id wins.
        SqliteStatement open(m_db, "SELECT id FROM notify_messages WHERE due_at = ? AND due_at > created_at "
                                   "ORDER BY id LIMIT 1");
        open.bindInt(1, dueAt);
        // Joining happens only for a future dueAt. Example: with now=100 and dueAt=100, a new
        // message is always created, even if another one is due at 100.
        if (dueAt > now && open.step())
            message = open.columnInt(0);
    }
    if (!message) {
        SqliteStatement insert(m_db, "INSERT INTO notify_messages (created_at, due_at) VALUES (?, ?)");
        insert.bindInt(1, now);
        insert.bindInt(2, dueAt);
        insert.run();
        message = lastRowId(m_db);
    }
    SqliteStatement addCause(m_db, "INSERT INTO notify_causes (message_id, printer_key, computer, printer, kind, "
                                   "text, cause) VALUES (?, ?, ?, ?, ?, ?, ?)");
    SqliteStatement addDelivery(m_db, "INSERT INTO notify_deliveries (message_id, cause_id, channel) VALUES (?, ?, ?)");
    SqliteStatement hasWhole(m_db, "SELECT 1 FROM notify_deliveries WHERE message_id = ? AND channel = ? AND "
                                   "cause_id IS NULL");
    // Checked once here, so the per-cause loop below adds webhook deliveries only when the webhook
    // is among the channels.
    const bool webhook = std::find(channels.begin(), channels.end(), Channel::Webhook) != channels.end();
    for (const NotifyCause& c : causes) {
        addCause.bindInt(1, message);
        addCause.bindText(2, printerIdentity(c.computer, c.printer));
        addCause.bindText(3, c.computer);
        addCause.bindText(4, c.printer);
        addCause.bindText(5, c.kind);
        addCause.bindText(6, c.text);
        addCause.bindText(7, c.cause);
        addCause.run();
        const std::int64_t causeId = lastRowId(m_db);
        // The webhook takes one cause per request, so each is a sending of its own and goes once.
        if (webhook) {
            addDelivery.bindInt(1, message);
            addDelivery.bindInt(2, causeId);
            addDelivery.bindText(3, channelName(Channel::Webhook));
            addDelivery.run();
        }
    }
    // Every other channel gets a single delivery for the whole message (cause_id NULL). When
    // causes join an existing message, hasWhole finds the delivery already there, so the channel
    // still sends that message once.
    for (Channel channel : channels) {
        if (channel == Channel::Webhook)
            continue;
        hasWhole.bindInt(1, message);
        hasWhole.bindText(2, channelName(channel));
        const bool has = hasWhole.step();
        // The reset lets the same prepared statement be rebound and stepped for the next channel.
        hasWhole.reset();
        if (has)
            continue;
        addDelivery.bindInt(1, message);
        addDelivery.bindNull(2);
        addDelivery.bindText(3, channelName(channel));
        addDelivery.run();
    }
}

// Steps run in a fixed order. The webhook deliveries of the matching causes go first, because
// their subquery still needs those cause rows; then the causes themselves go. Then whole-message
// deliveries of messages left without causes are removed, and finally the emptied messages.
void Outbox::withdraw(const std::string& computer, const std::string& printer, const std::string& cause) {
    const std::string key = printerIdentity(computer, printer);
    SqliteStatement dropDeliveries(m_db, "DELETE FROM notify_deliveries WHERE cause_id IN (SELECT id FROM "
                                         "notify_causes WHERE printer_key = ? AND cause = ?)");
    dropDeliveries.bindText(1, key);
    dropDeliveries.bindText(2, cause);
    dropDeliveries.run();
    SqliteStatement dropCauses(m_db, "DELETE FROM notify_causes WHERE printer_key = ? AND cause = ?");
    dropCauses.bindText(1, key);
    dropCauses.bindText(2, cause);
    dropCauses.run();
    // A message with no cause left has nothing to say.
    m_db.exec("DELETE FROM notify_deliveries WHERE message_id NOT IN (SELECT message_id FROM notify_causes)");
    removeFinishedMessages();
}

// A channel with no notify_channels row has no rest. When it rests, the result is empty before any
// delivery is read. Only messages whose due_at has passed are returned, in delivery id order.
std::vector<Delivery> Outbox::due(Channel channel, std::int64_t now, bool ignoreRest) {
    std::vector<Delivery> result;
    if (!ignoreRest) {
        SqliteStatement rest(m_db, "SELECT next_try FROM notify_channels WHERE channel = ?");
        rest.bindText(1, channelName(channel));
        if (rest.step() && rest.columnInt(0) > now)
            return result;
    }
    SqliteStatement select(m_db, "SELECT d.id, m.created_at, d.message_id, d.cause_id FROM notify_deliveries d "
                                 "JOIN notify_messages m ON m.id = d.message_id WHERE d.channel = ? AND m.due_at <= ? "
                                 "ORDER BY d.id");
    select.bindText(1, channelName(channel));
    select.bindInt(2, now);
    while (select.step()) {
        Delivery d;
        d.id = select.columnInt(0);
        d.channel = channel;
        d.createdAt = select.columnInt(1);
        // A NULL cause_id loads every cause of the message; otherwise only that single cause is
        // loaded.
        d.causes = select.columnIsNull(3) ? causesOf(m_db, "message_id = ?", select.columnInt(2))
                                          : causesOf(m_db, "id = ?", select.columnInt(3));
        result.push_back(std::move(d));
    }
    return result;
}

// For each delivery this takes the later of its message's due time and its channel's next_try (0
// without a row), then the earliest of those. Example: due at 100 on a channel resting until 160
// gives 160. With no deliveries MIN yields NULL, which becomes nullopt.
std::optional<std::int64_t> Outbox::nextDue() {
    SqliteStatement select(m_db, "SELECT MIN(MAX(m.due_at, COALESCE(c.next_try, 0))) FROM notify_deliveries d "
                                 "JOIN notify_messages m ON m.id = d.message_id "
                                 "LEFT JOIN notify_channels c ON c.channel = d.channel");
    if (select.step() && !select.columnIsNull(0))
        return select.columnInt(0);
    return std::nullopt;
}

// The delivery is removed first, which may also remove its finished message. The upsert then
// clears the failure count and rest, and records the answer and the success time.
void Outbox::sent(const Delivery& delivery, const std::string& answer, std::int64_t now) {
    removeDelivery(delivery.id);
    SqliteStatement state(m_db, "INSERT INTO notify_channels (channel, failures, next_try, last_answer, last_ok_at) "
                                "VALUES (?, 0, 0, ?, ?) ON CONFLICT (channel) DO UPDATE SET failures = 0, "
                                "next_try = 0, last_answer = excluded.last_answer, last_ok_at = excluded.last_ok_at");
    state.bindText(1, channelName(delivery.channel));
    state.bindText(2, answer);
    state.bindInt(3, now);
    state.run();
}

// A channel with no row starts at one failure. The deliveries stay queued, so due returns them
// again once next_try has passed. On conflict last_ok_at is kept; a freshly inserted row leaves it
// NULL.
void Outbox::failed(Channel channel, const std::string& answer, std::int64_t now) {
    int failures = 1;
    {
        SqliteStatement select(m_db, "SELECT failures FROM notify_channels WHERE channel = ?");
        select.bindText(1, channelName(channel));
        if (select.step())
            failures = static_cast<int>(select.columnInt(0)) + 1;
    }
    SqliteStatement state(m_db, "INSERT INTO notify_channels (channel, failures, next_try, last_answer) "
                                "VALUES (?, ?, ?, ?) ON CONFLICT (channel) DO UPDATE SET failures = excluded.failures, "
                                "next_try = excluded.next_try, last_answer = excluded.last_answer");
    state.bindText(1, channelName(channel));
    state.bindInt(2, failures);
    state.bindInt(3, now + retryPause(failures).count());
    state.bindText(4, answer);
    state.run();
}

// Each removal also drops any message left without deliveries.
void Outbox::drop(const std::vector<Delivery>& deliveries) {
    for (const Delivery& d : deliveries)
        removeDelivery(d.id);
}

// One entry is made per channel in kChannels, whether or not it has a row. Channels without a row
// keep the defaults of ChannelState. For the webhook, `waiting` counts single causes rather than
// messages.
std::vector<ChannelState> Outbox::states() {
    std::vector<ChannelState> result;
    for (Channel channel : kChannels) {
        ChannelState s;
        s.channel = channel;
        SqliteStatement select(m_db, "SELECT failures, next_try, last_answer, last_ok_at FROM notify_channels "
                                     "WHERE channel = ?");
        select.bindText(1, channelName(channel));
        if (select.step()) {
            s.failures = static_cast<int>(select.columnInt(0));
            s.nextTry = select.columnInt(1);
            s.lastAnswer = select.columnText(2);
            if (!select.columnIsNull(3))
                s.lastOk = select.columnInt(3);
        }
        SqliteStatement count(m_db, "SELECT COUNT(*) FROM notify_deliveries WHERE channel = ?");
        count.bindText(1, channelName(channel));
        count.step();
        s.waiting = static_cast<int>(count.columnInt(0));
        result.push_back(std::move(s));
    }
    return result;
}

// Deleting one delivery may finish its message, hence the cleanup afterwards.
void Outbox::removeDelivery(std::int64_t id) {
    SqliteStatement remove(m_db, "DELETE FROM notify_deliveries WHERE id = ?");
    remove.bindInt(1, id);
    remove.run();
    removeFinishedMessages();
}

// Causes are deleted before messages, so no cause is left pointing at a removed message. A message
// stays as long as any channel still has a delivery for it.
void Outbox::removeFinishedMessages() {
    m_db.exec("DELETE FROM notify_causes WHERE message_id NOT IN (SELECT message_id FROM notify_deliveries); "
              "DELETE FROM notify_messages WHERE id NOT IN (SELECT message_id FROM notify_deliveries)");
}

} // namespace pt::notify
