/*
 * Sends one notification over SMTP or an HTTP POST with a fresh CurlEasy per call, prepared with
 * the limits and a deadline counted from the call. sendMail streams the built message through
 * readUpload and keeps the server's last reply line via collectReplies. sendTelegram and
 * sendWebhook both go through postJson, which keeps the start of the response body via
 * collectBody. Text reaches a SendResult through withoutSecrets before shown trims it, so a secret
 * split by the trim is still hidden.
 */
#include "notify/ChannelSend.h"

#include "net/CurlEasy.h"
#include "notify/NotifyMessage.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace pt::notify {
namespace {

constexpr std::size_t kAnswerBytes = 4096; // kept of a response body
constexpr std::size_t kAnswerShown = 300;  // shown of it

class StringList {
public:
    StringList() = default;
    ~StringList() { curl_slist_free_all(m_list); }
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    void add(const std::string& line) { m_list = curl_slist_append(m_list, line.c_str()); }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// The server's side of the conversation: SMTP reply lines, or an HTTP response body, both bounded.
struct Transcript {
    std::string lastReply; // the last complete SMTP reply line
    // Received bytes after the last newline, waiting for the rest of their line.
    std::string pending;
    std::string body;
};

// libcurl calls this only with CURLOPT_VERBOSE set and expects 0 back. Each chunk adds at most
// kAnswerBytes; complete lines are taken off pending, with a trailing CR dropped and blank lines
// skipped. Example: "250-first\r\n250 Ok\r\n" leaves lastReply "250 Ok" and pending empty.
int collectReplies(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    // Only what the server said: what the program sent (AUTH included) is not kept.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto* t = static_cast<Transcript*>(user);
    t->pending.append(data, std::min<std::size_t>(size, kAnswerBytes));
    for (auto end = t->pending.find('\n'); end != std::string::npos; end = t->pending.find('\n')) {
        std::string line = t->pending.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            t->lastReply = line;
        t->pending.erase(0, end + 1);
    }
    // A line longer than kAnswerBytes is thrown away so pending stays bounded.
    if (t->pending.size() > kAnswerBytes)
        t->pending.clear();
    return 0;
}

// Keeps only the first kAnswerBytes but reports every byte as taken, since returning less than n
// would abort the transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transcript*>(user);
    const std::size_t n = size * count;
    if (t->body.size() < kAnswerBytes)
        t->body.append(data, std::min(n, kAnswerBytes - t->body.size()));
    return n;
}

struct Upload {
    std::string data;
    std::size_t at = 0;
};

// Hands out the next slice of data from at; once at reaches the end it returns 0, which ends the
// upload.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, u->data.size() - u->at);
    std::memcpy(buffer, u->data.data() + u->at, n);
    u->at += n;
    return n;
}

// Secrets must not reach a message the user or a log sees, whatever a server or libcurl echoes back.
std::string withoutSecrets(std::string text, const NotifySettings& settings) {
    for (const NotifyKeyInfo& info : kNotifyKeys) {
        const std::string& secret = settings.value(info.key);
        if (!info.secret || secret.empty())
            continue;
        // The search resumes past the inserted "***", so every occurrence is replaced. Empty
        // values are skipped above because an empty string matches at every position.
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

// Flattens the text to one line and cuts it to kAnswerShown bytes plus "...". The cut steps back
// over UTF-8 continuation bytes: if byte 300 continues a two-byte character that begins at byte
// 299, the cut becomes 299.
std::string shown(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    if (text.size() > kAnswerShown) {
        std::size_t cut = kAnswerShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 character
        text = text.substr(0, cut) + "...";
    }
    return text;
}

// "Name <address>" or a bare address: the address the envelope needs.
std::string envelopeAddress(const std::string& address) {
    // Keeps the text from the first '<' to the last '>' inclusive. Without such a pair, or with
    // '>' before '<', the whole text is wrapped in angle brackets.
    const auto open = address.find('<'), close = address.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
        return address.substr(open, close - open + 1);
    return "<" + address + ">";
}

std::chrono::steady_clock::time_point deadlineOf(const net::TransferLimits& limits) {
    return std::chrono::steady_clock::now() + limits.total;
}

void setCaFile(CURL* curl, const NotifySettings& settings) {
    if (!settings.value(NotifyKey::CaFile).empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.value(NotifyKey::CaFile).c_str());
}

SendResult postJson(const NotifySettings& settings, const std::string& url, const std::string& json,
                    const net::TransferLimits& limits) {
    net::CurlEasy easy;
    easy.prepare(limits, deadlineOf(limits));
    CURL* curl = easy.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl keeps only a pointer to json's bytes, so json must live until perform returns. The
    // size is given explicitly.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    StringList headers;
    headers.add("Content-Type: application/json; charset=utf-8");
    // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for the
    // server's go-ahead.
    headers.add("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "pagetally-server");
    setCaFile(curl, settings);
    Transcript transcript;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transcript);
    const bool done = easy.perform();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    SendResult result;
    // Status 0 after a failure means no HTTP answer came, so only the error is reported. Otherwise
    // a 404 with a JSON body gives "HTTP 404: {...}" with ok false, and a 2xx after a failed
    // perform is still not ok.
    if (!done && status == 0) {
        result.answer = withoutSecrets(easy.error(), settings);
        return result;
    }
    result.ok = done && status >= 200 && status < 300;
    result.answer = "HTTP " + std::to_string(status);
    if (!transcript.body.empty())
        result.answer += ": " + shown(withoutSecrets(transcript.body, settings));
    if (!done)
        result.answer += " (" + withoutSecrets(easy.error(), settings) + ")";
    return result;
}

} // namespace

net::TransferLimits channelLimits(const std::atomic<bool>* cancel) {
    net::TransferLimits limits;
    limits.connect = kChannelTimeout;
    limits.total = kChannelTimeout;
    limits.cancel = cancel;
    return limits;
}

SendResult sendMail(const NotifySettings& settings, const std::string& subject, const std::string& body,
                    std::int64_t at, const net::TransferLimits& limits) {
    net::CurlEasy easy;
    easy.prepare(limits, deadlineOf(limits));
    CURL* curl = easy.get();
    const SmtpSecurity security = settings.smtpSecurity();
    std::string host = settings.value(NotifyKey::SmtpHost);
    // A host containing ':' that is not already in brackets is taken as an IPv6 address and
    // bracketed, so the port after it stays separate.
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]"; // an IPv6 address
    // Tls uses smtps, which is TLS from the start. StartTls uses smtp and requires the upgrade
    // through CURLUSESSL_ALL. Other values send over plain smtp.
    const std::string url = std::string(security == SmtpSecurity::Tls ? "smtps://" : "smtp://") + host + ":" +
                            std::to_string(settings.smtpPort());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (security == SmtpSecurity::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    setCaFile(curl, settings);
    if (!settings.value(NotifyKey::SmtpUser).empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.value(NotifyKey::SmtpUser).c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.value(NotifyKey::SmtpPassword).c_str());
    }
    const std::vector<std::string> to = settings.mailTo();
    // The envelope uses only the bracketed address, while the message itself is built from the
    // full MailFrom text.
    const std::string from = envelopeAddress(settings.value(NotifyKey::MailFrom));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    StringList recipients;
    for (const std::string& address : to)
        recipients.add(envelopeAddress(address));
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    Upload upload{mailMessage(settings.value(NotifyKey::MailFrom), to, subject, body, at)};
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
    Transcript transcript;
    // Verbose output is needed for the debug callback to run, and collectReplies keeps only
    // incoming lines.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &collectReplies);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transcript);
    SendResult result;
    result.ok = easy.perform();
    if (result.ok)
        result.answer = shown(withoutSecrets(transcript.lastReply, settings));
    else if (transcript.lastReply.empty())
        result.answer = withoutSecrets(easy.error(), settings);
    else
        result.answer =
            withoutSecrets(easy.error(), settings) + " (" + shown(withoutSecrets(transcript.lastReply, settings)) + ")";
    return result;
}

SendResult sendTelegram(const NotifySettings& settings, const std::string& text, const net::TransferLimits& limits) {
    std::string api = settings.value(NotifyKey::TelegramApi);
    // Trailing slashes are stripped so the path joins with exactly one slash before "bot", however
    // many the setting ends with. The resulting URL carries the token, which is one reason
    // postJson redacts its error text.
    while (!api.empty() && api.back() == '/')
        api.pop_back();
    const std::string url = api + "/bot" + settings.value(NotifyKey::TelegramToken) + "/sendMessage";
    return postJson(settings, url, telegramJson(settings.value(NotifyKey::TelegramChat), text), limits);
}

SendResult sendWebhook(const NotifySettings& settings, const std::string& json, const net::TransferLimits& limits) {
    return postJson(settings, settings.value(NotifyKey::WebhookUrl), json, limits);
}

} // namespace pt::notify
