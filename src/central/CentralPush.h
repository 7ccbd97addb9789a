#pragma once
// Sending the office's queue to the central server.

#include "central/CentralQueue.h"
#include "central/CentralSettings.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pt::central {

class PgConnection;

/// Writes one batch of the office's records in one PostgreSQL transaction. Records the server already holds
/// (seq at most the office's last_seq there) are passed over, so a batch sent twice counts once. beforeCommit,
/// when set, runs just before the commit. Returns how many records were new to the server.
std::int64_t pushBatch(PgConnection& conn, const std::string& office, const std::vector<QueuedRecord>& records,
                       const std::function<void()>& beforeCommit = {});

struct PushResult {
    std::int64_t sent = 0; ///< records taken off the queue
    std::int64_t left = 0; ///< records still queued
    std::string error;     ///< why the server could not take them; empty when it did
};

/// Sends the queue of the history file in batches until it is empty or the deadline passes. A failure is
/// remembered in the queue (since when, and why) for the status; a success clears it. Nothing is sent when
/// [central] has no url.
PushResult pushQueued(const CentralSettings& settings, const std::filesystem::path& historyFile,
                      std::chrono::steady_clock::time_point deadline, int batchSize = 5000);

/// Before a command that changed the history ends: queues what the history of the program folder gained and
/// sends the queue, waiting at most 15 s; says on err why the server did not take it and how many records stay
/// queued. Nothing without a url in [central].
void pushBeforeExit(const std::filesystem::path& programFolder, std::ostream& err);

/// "центральный сервер доступен, в очереди N записей", or "центральный сервер недоступен с 13.12.2026 10:15,
/// в очереди N записей", and then why on a second line.
std::string statusText(const std::filesystem::path& historyFile);

/// "Проверить": connects with the settings, makes or updates the tables, and says what it found: "Соединение
/// установлено: ..." with the server's version and how many records of this office it holds, or why not.
std::string checkCentral(const CentralSettings& settings);

/// The background sender of a running program: sends the queue when told that it grew, and retries after a
/// failure every retry (doubling up to a minute) or at the next change, whichever comes first. Reads [central] from
/// system.ini at each attempt.
class CentralSender {
public:
    CentralSender(std::filesystem::path programFolder, std::chrono::milliseconds retry = std::chrono::seconds(5));
    ~CentralSender();
    CentralSender(const CentralSender&) = delete;
    CentralSender& operator=(const CentralSender&) = delete;

    /// The queue grew: send it soon.
    void notify();
    /// The last attempt's result.
    PushResult last() const;
    /// For the status bar: "центральный сервер недоступен с …, в очереди N записей" after a failed attempt,
    /// empty after a successful one.
    std::string statusLine() const;

private:
    void run();

    std::filesystem::path m_home;
    std::chrono::milliseconds m_retry;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = true;
    bool m_stop = false;
    PushResult m_last;
    std::string m_statusLine;
    std::thread m_thread;
};

} // namespace pt::central
