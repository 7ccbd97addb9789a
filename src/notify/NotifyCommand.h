#pragma once
// The command line's notification modes, --notify-status and --notify-test, for the window's program and the
// headless one alike.

#include "notify/ChannelSend.h"
#include "notify/NotifySettings.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace pt::notify {

/// A test message on one channel, now, bounded by the channel's time-out; the server's answer.
SendResult sendTestMessage(const NotifySettings& settings, Channel channel);
/// "почта: отправлено; ответ сервера: 250 OK" or "почта: не отправлено: ..."
std::string testResultText(Channel channel, const SendResult& result);

/// --notify-status: each channel's state, one line each. Returns the exit code.
int printNotifyStatus(const std::filesystem::path& programFolder, std::ostream& out, std::ostream& err);
/// --notify-test [mail|telegram|webhook]: a test message on the channel, or on every channel set up, and what
/// each server answered. Returns 0 when every message was accepted.
int sendNotifyTest(const std::filesystem::path& programFolder, const std::string& channel, std::ostream& out,
                   std::ostream& err);

} // namespace pt::notify
