#pragma once
// The texts a message is made of: the subject, one line per cause, the e-mail as sent, the webhook's JSON.

#include "notify/NotifyCause.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pt::notify {

/// "Учёт печати: N предупреждений" (the word agreeing with N).
std::string subjectOf(std::size_t count);
/// One line per cause, "COMPUTER\PRINTER: text", each ending with a line feed.
std::string bodyOf(const std::vector<NotifyCause>& causes);

/// The subject and the lines in at most maxChars characters (a Telegram message takes 4096): the lines that do not
/// fit are counted in a last line "... и ещё N".
std::string boundedText(const std::string& subject, const std::vector<NotifyCause>& causes, std::size_t maxChars);
inline constexpr std::size_t kTelegramChars = 4000;

inline constexpr const char* kTestSubject = "Учёт печати: пробное сообщение";
/// The body of a test message, naming the office.
std::string testBody(const std::string& office);

/// An e-mail as the SMTP DATA command sends it: headers (the subject as a UTF-8 encoded word), a blank line and
/// the body as UTF-8 text, every line ending in CR LF. `at` is the time of sending (UTC seconds).
std::string mailMessage(const std::string& from, const std::vector<std::string>& to, const std::string& subject,
                        const std::string& body, std::int64_t at);

/// The webhook's JSON object: office, kind, computer, printer, text and time.
std::string webhookJson(const std::string& office, const NotifyCause& cause, std::int64_t at);
/// The Bot API's sendMessage request: chat_id and text.
std::string telegramJson(const std::string& chat, const std::string& text);

/// ISO 8601 local time with the UTC offset, "2026-12-13T10:11:46+03:00".
std::string isoTime(std::int64_t utcSeconds);
std::string base64(std::string_view bytes);

} // namespace pt::notify
