#include "net/FtpClient.h"

#include "common/Error.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>

namespace pt::net {
namespace {

// An answer read up to a limit: the bytes past it end the transfer.
struct BoundedText {
    std::string text;
    std::size_t limit = 0;
    bool cut = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BoundedText*>(user);
    const std::size_t n = size * count;
    if (sink->text.size() + n > sink->limit) {
        sink->text.append(data, sink->limit - sink->text.size());
        sink->cut = true;
        return 0; // ends the transfer
    }
    sink->text.append(data, n);
    return n;
}

struct Source {
    const std::string* bytes;
    std::size_t offset = 0;
};

std::size_t supply(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* source = static_cast<Source*>(user);
    std::size_t n = std::min(size * count, source->bytes->size() - source->offset);
    source->bytes->copy(buffer, n, source->offset);
    source->offset += n;
    return n;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> names;
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                names.push_back(std::move(line));
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        names.push_back(std::move(line));
    return names;
}

} // namespace

FtpClient::FtpClient(FtpAccount account, TransferLimits limits)
    : m_account(std::move(account)), m_limits(limits), m_deadline(std::chrono::steady_clock::now() + limits.total) {}

FtpClient::~FtpClient() {
    // libcurl says QUIT when the handle goes, and there it waits for the answer for its server response time-out
    // (two minutes unless set), past the session's time, which it does not apply while disconnecting: a server
    // that never answers QUIT would hold the session that long. So an open connection is closed here, by one
    // last request that may not keep it, with the answer's wait bounded by what is left of the session's time
    // (at least 1 s, at most 5 s) and cut to 1 s once the cancel flag is set.
    curl_socket_t open = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(m_easy.get(), CURLINFO_ACTIVESOCKET, &open) != CURLE_OK || open == CURL_SOCKET_BAD)
        return;
    constexpr std::chrono::seconds kLongestQuitWait{5};
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(m_deadline - std::chrono::steady_clock::now());
    const bool cancelled = m_limits.cancel && m_limits.cancel->load();
    const std::chrono::seconds wait =
        cancelled ? std::chrono::seconds(1) : std::clamp(left, std::chrono::seconds(1), kLongestQuitWait);
    TransferLimits closing = m_limits;
    closing.connect = wait;
    m_easy.prepare(closing, std::chrono::steady_clock::now() + wait);
    setSessionOptions();
    CURL* curl = m_easy.get();
    const std::string target = url("");
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(wait.count()));
    m_easy.perform(); // its outcome changes nothing: the page is uploaded or not already
}

std::string FtpClient::url(const std::string& name) const {
    std::string host = m_account.host;
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    std::string path;
    if (!name.empty()) {
        std::unique_ptr<char, void (*)(void*)> escaped(
            curl_easy_escape(m_easy.get(), name.data(), static_cast<int>(name.size())), curl_free);
        path = escaped ? escaped.get() : name;
    }
    return "ftp://" + host + ":" + std::to_string(m_account.port) + "/" + path;
}

void FtpClient::prepare() {
    m_easy.prepare(m_limits, m_deadline);
    setSessionOptions();
}

void FtpClient::setSessionOptions() {
    CURL* curl = m_easy.get();
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_account.login.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_account.password.c_str());
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
}

std::vector<std::string> FtpClient::nameList(std::size_t maxBytes) {
    prepare();
    CURL* curl = m_easy.get();
    std::string target = url("");
    BoundedText listing;
    listing.limit = maxBytes;
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &listing);
    const bool done = m_easy.perform();
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    if (!done && !listing.cut)
        throw Error("NLST: " + m_easy.error());
    if (listing.cut) {
        // The name the limit cut through is not a name.
        const auto lineEnd = listing.text.find_last_of("\r\n");
        listing.text.erase(lineEnd == std::string::npos ? 0 : lineEnd);
    }
    return splitLines(listing.text);
}

void FtpClient::append(const std::string& remoteName, const std::string& bytes) {
    prepare();
    CURL* curl = m_easy.get();
    std::string target = url(remoteName);
    Source source{&bytes};
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_APPEND, 1L);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &supply);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    if (!m_easy.perform())
        throw Error("APPE " + remoteName + ": " + m_easy.error());
}

} // namespace pt::net
