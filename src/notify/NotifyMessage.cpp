/*
 * Builds the texts of a message: the subject with its Russian plural, the plain body, a body cut
 * to a character budget for Telegram, the SMTP DATA text with encoded headers, and the JSON for
 * the webhook and the Bot API. The helpers in the anonymous namespace keep header values on one
 * line and encode non-ASCII display names; base64 serves both those names and the subject.
 * mailMessage also reads the process id and a counter shared by all its calls.
 */
#include "notify/NotifyMessage.h"

#include "common/JsonText.h"
#include "common/LocaleFormat.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace pt::notify {
namespace {

// Header values come from the settings: a line break there would start a header of its own.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Any byte at or above 0x80 makes the text non-ASCII, since every byte of a multi-byte UTF-8
// sequence has its high bit set.
bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// An address for a header: a display name outside ASCII becomes a UTF-8 encoded word, as mail readers expect.
std::string headerAddress(const std::string& address) {
    const std::string line = oneLine(address);
    const auto open = line.find('<');
    // These are returned as they stand: plain ASCII, text with no angle bracket, and text starting
    // with one, which has no display name before it.
    if (isAscii(line) || open == std::string::npos || open == 0)
        return line;
    std::string name = line.substr(0, open);
    // Spaces and quotes are stripped from both ends, so the encoded word holds the bare name,
    // followed by the bracketed part unchanged.
    while (!name.empty() && (name.back() == ' ' || name.back() == '"'))
        name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '"'))
        name.erase(0, 1);
    return "=?UTF-8?B?" + base64(name) + "?= " + line.substr(open);
}

std::size_t codePoints(std::string_view text) {
    std::size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "ёж", which is four
    // bytes, counts as 2.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

std::string subjectOf(std::size_t count) {
    // 1, 21 and 101 take "предупреждение"; 2–4 and 22–24 take "предупреждения"; 0, 5–20, 111–114
    // and the rest take "предупреждений".
    const std::size_t tens = count % 100, ones = count % 10;
    const char* word = "предупреждений";
    if (ones == 1 && tens != 11)
        word = "предупреждение";
    else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        word = "предупреждения";
    return "Учёт печати: " + std::to_string(count) + " " + word;
}

std::string bodyOf(const std::vector<NotifyCause>& causes) {
    std::string body;
    for (const NotifyCause& c : causes)
        body += c.line() + "\n";
    return body;
}

std::string boundedText(const std::string& subject, const std::vector<NotifyCause>& causes, std::size_t maxChars) {
    std::string text = subject + "\n";
    std::size_t length = codePoints(text);
    for (std::size_t i = 0; i < causes.size(); ++i) {
        const std::string line = causes[i].line() + "\n";
        // The rest counts cause i and every cause after it, the ones not yet written.
        const std::string rest = "... и ещё " + std::to_string(causes.size() - i) + "\n";
        // The last line must fit too, or what is left is named by its count only.
        const bool last = i + 1 == causes.size();
        // A line that is not the last must leave room for the rest line plus 16 more characters.
        // With maxChars 4000, a length of 3950, a 30-character line and a 12-character rest line,
        // 4008 > 4000, so the text is cut there; as the last line it would fit at 3980.
        if (length + codePoints(line) + (last ? 0 : codePoints(rest) + 16) > maxChars) {
            text += rest;
            break;
        }
        text += line;
        length += codePoints(line);
    }
    return text;
}

std::string testBody(const std::string& office) {
    return "Пробное сообщение программы pagetally server (" + office +
           "). Если вы его читаете, уведомления "
           "доходят.\n";
}

std::string base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each full group of three bytes becomes four digits of six bits each.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two leftover bytes are padded with '=': "Ma" gives "TWE=" and "M" gives "TQ==".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string mailMessage(const std::string& from, const std::vector<std::string>& to, const std::string& subject,
                        const std::string& body, std::int64_t at) {
    std::string recipients;
    for (const std::string& address : to)
        recipients += (recipients.empty() ? "" : ", ") + headerAddress(address);
    std::string message;
    // The date in English whatever the locale: RFC 5322 names the days and months so.
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm local{};
    ::localtime_r(&t, &local);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64] = {};
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d ", kDays[local.tm_wday], local.tm_mday,
                  kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    message += "Date: " + std::string(date) + localTimeText(at, "%z") + "\r\n";
    message += "From: " + headerAddress(from) + "\r\n";
    message += "To: " + recipients + "\r\n";
    // The subject is flattened to one line and sent as a single base64 encoded word.
    message += "Subject: =?UTF-8?B?" + base64(oneLine(subject)) + "?=\r\n";
    // A message id of our own: some servers add none, and filters frown on a message without one.
    static std::atomic<unsigned> sequence{0};
    const auto at_ = from.rfind('@');
    // The domain is whatever follows the last '@' of from, with '>' and spaces removed; it is
    // "localhost" when there is no '@' or nothing is left.
    std::string domain = at_ == std::string::npos ? std::string("localhost") : oneLine(from.substr(at_ + 1));
    domain.erase(std::remove_if(domain.begin(), domain.end(), [](char c) { return c == '>' || c == ' '; }),
                 domain.end());
    message += "Message-ID: <pagetally." + std::to_string(at) + "." + std::to_string(::getpid()) + "." +
               std::to_string(sequence++) + "@" + (domain.empty() ? "localhost" : domain) + ">\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: 8bit\r\n";
    message += "\r\n";
    // Every CR is dropped and every LF becomes CR LF, so "a\r\nb" and "a\nb" both come out as
    // "a\r\nb".
    for (char c : body) {
        if (c == '\n')
            message += "\r\n";
        else if (c != '\r')
            message += c;
    }
    // A body without a final line feed still ends the message with CR LF.
    if (message.size() < 2 || message.compare(message.size() - 2, 2, "\r\n") != 0)
        message += "\r\n";
    return message;
}

std::string isoTime(std::int64_t utcSeconds) {
    std::string offset = localTimeText(utcSeconds, "%z"); // "+0300"
    // "+0300" becomes "+03:00"; an offset of any other length is left as it is.
    if (offset.size() == 5)
        offset.insert(3, ":");
    return localTimeText(utcSeconds, "%Y-%m-%dT%H:%M:%S") + offset;
}

std::string webhookJson(const std::string& office, const NotifyCause& cause, std::int64_t at) {
    // The keys are fixed, and every value passes through jsonString.
    return "{\"office\": " + jsonString(office) + ", \"kind\": " + jsonString(cause.kind) +
           ", \"computer\": " + jsonString(cause.computer) + ", \"printer\": " + jsonString(cause.printer) +
           ", \"text\": " + jsonString(cause.text) + ", \"time\": " + jsonString(isoTime(at)) + "}";
}

std::string telegramJson(const std::string& chat, const std::string& text) {
    return "{\"chat_id\": " + jsonString(chat) + ", \"text\": " + jsonString(text) + "}";
}

} // namespace pt::notify
