#include "net/FtpClient.h"

#include "common/Error.h"

#include <curl/curl.h>
#include <memory>

namespace pt::net {
namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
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
    CURL* curl = m_easy.get();
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_account.login.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_account.password.c_str());
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
}

std::vector<std::string> FtpClient::nameList() {
    prepare();
    CURL* curl = m_easy.get();
    std::string target = url("");
    std::string listing;
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &listing);
    if (!m_easy.perform())
        throw Error("NLST: " + m_easy.error());
    return splitLines(listing);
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
