#pragma once
// Sending one text on one channel: e-mail over SMTP, the Telegram Bot API, a webhook POST. Each call blocks the
// calling thread for at most the limits' time and reports what the server answered.

#include "net/TransferLimits.h"
#include "notify/NotifySettings.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace pt::notify {

/// Time a channel is given to send one message.
inline constexpr std::chrono::seconds kChannelTimeout{15};

/// How a sending ended: ok, and what the server answered ("250 2.0.0 Ok", "HTTP 200 {...}") or why nothing came
/// back. Passwords and tokens never appear in the answer.
struct SendResult {
    bool ok = false;
    std::string answer;
};

net::TransferLimits channelLimits(const std::atomic<bool>* cancel = nullptr);

SendResult sendMail(const NotifySettings& settings, const std::string& subject, const std::string& body,
                    std::int64_t at, const net::TransferLimits& limits);
/// sendMessage of the Bot API at telegram_api (https://api.telegram.org unless set) for telegram_chat.
SendResult sendTelegram(const NotifySettings& settings, const std::string& text, const net::TransferLimits& limits);
/// A POST of the JSON to webhook_url; any 2xx status is success.
SendResult sendWebhook(const NotifySettings& settings, const std::string& json, const net::TransferLimits& limits);

} // namespace pt::notify
