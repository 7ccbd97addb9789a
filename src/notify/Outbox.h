#pragma once
// The messages waiting to be sent, kept in the history file so that they survive a restart and go out once.

#include "notify/NotifyCause.h"
#include "notify/NotifySettings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pt {
class SqliteDatabase;
}

namespace pt::notify {

/// One sending to do: a message on the mail or Telegram channel (all its causes), or one cause on the webhook.
struct Delivery {
    std::int64_t id = 0;
    Channel channel = Channel::Mail;
    std::int64_t createdAt = 0; ///< UTC seconds of the load that queued it
    std::vector<NotifyCause> causes;
};

/// A channel's state: how its last sending ended and what waits for it.
struct ChannelState {
    Channel channel = Channel::Mail;
    int waiting = 0;                    ///< deliveries not sent yet
    int failures = 0;                   ///< failures in a row since the last success
    std::int64_t nextTry = 0;           ///< UTC seconds; the channel rests until then after a failure
    std::string lastAnswer;             ///< the server's last answer, or why none came
    std::optional<std::int64_t> lastOk; ///< UTC seconds of the last success
};

/// The pause after `failures` failures in a row: 30 s, doubled after each further failure, at most 24 hours.
std::chrono::seconds retryPause(int failures);

/// The outbox's tables in the history file (created here when missing):
///   notify_active(printer_key, cause)                     causes already told that have not ended
///   notify_messages(id, created_at, due_at)               a message per load, or per digest
///   notify_causes(id, message_id, printer_key, computer, printer, kind, text, cause)
///   notify_deliveries(id, message_id, cause_id, channel)  sendings still to do (cause_id: the webhook's cause)
///   notify_channels(channel, failures, next_try, last_answer, last_ok_at)
/// Times are UTC seconds. Writing calls run inside a transaction the caller holds, so they can join another
/// write of the same file; reading calls need none.
class Outbox {
public:
    explicit Outbox(SqliteDatabase& db);

    /// Of the causes active now, those not told yet; remembers the active ones, so that a cause that ends and
    /// comes back later is told again.
    std::vector<NotifyCause> takeNew(const std::vector<NotifyCause>& active);
    /// Queues the causes for each channel, due at dueAt. When a message is already due at that same moment (a
    /// daily digest not sent yet), the causes join it.
    void queue(const std::vector<NotifyCause>& causes, const std::vector<Channel>& channels, std::int64_t now,
               std::int64_t dueAt);
    /// A cause that must not be sent any more (its warning was dismissed) leaves every message still waiting.
    void withdraw(const std::string& computer, const std::string& printer, const std::string& cause);

    /// The channel's deliveries due at `now`, oldest first; none while the channel rests after a failure,
    /// unless ignoreRest.
    std::vector<Delivery> due(Channel channel, std::int64_t now, bool ignoreRest = false);
    /// The next moment a delivery falls due (its message's time or its channel's rest), if any waits.
    std::optional<std::int64_t> nextDue();
    void sent(const Delivery& delivery, const std::string& answer, std::int64_t now);
    /// The channel failed: it rests for retryPause() of its failures in a row.
    void failed(Channel channel, const std::string& answer, std::int64_t now);
    /// Drops the deliveries (of a channel no longer set up).
    void drop(const std::vector<Delivery>& deliveries);

    std::vector<ChannelState> states();

private:
    void removeDelivery(std::int64_t id);
    void removeFinishedMessages();

    SqliteDatabase& m_db;
};

} // namespace pt::notify
