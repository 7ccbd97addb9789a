#pragma once
// Asks many printers at once over SNMP: one socket per agent, every request sent without waiting, one select
// loop for all the answers (net-snmp's single-session API), so 254 silent addresses cost one timeout, not 254.

#include "snmp/PrinterReading.h"
#include "snmp/SnmpSettings.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace pt::snmp {

/// The agents asked at once; more addresses wait for a place (a /24 fits in one wave).
inline constexpr std::size_t kMaxOpenSessions = 512;

/// Reads every target's name, model, serial, page count, state and supplies (PrinterReading), in the targets'
/// order. Runs on the calling thread and blocks until every target has answered or gone silent: at most
/// settings.silenceMs() per wave of kMaxOpenSessions targets plus a second, whatever the agents do. `stop`, when
/// set, ends the poll early (targets not finished count as not answering). `now` stamps the answers.
std::vector<PrinterReading> pollPrinters(const std::vector<PollTarget>& targets, const SnmpSettings& settings,
                                         std::int64_t now, const std::atomic<bool>* stop = nullptr);

} // namespace pt::snmp
