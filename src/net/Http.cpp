/*
 * Issues bounded HTTP requests with one CurlEasy per call. httpStatus and httpDownload each
 * prepare it with the limits and a deadline counted from the call, allow only http and https,
 * follow redirects, and hand the body to writeBody through a Sink. The probe only counts body
 * bytes and drops them, while the download keeps them up to limits.maxBytes. probeUrl is
 * httpStatus narrowed to status 200.
 */
#include "net/Http.h"

#include "common/Error.h"
#include "net/CurlEasy.h"

#include <curl/curl.h>

namespace pt::net {
namespace {

constexpr std::size_t kProbeBodyBytes = 64 * 1024;

// A list of request headers, freed on every path out.
class HeaderList {
public:
    HeaderList(std::initializer_list<const char*> lines) {
        for (const char* line : lines)
            m_list = curl_slist_append(m_list, line);
    }
    ~HeaderList() { curl_slist_free_all(m_list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool keep = true; // false: count the bytes, drop them
    bool overflow = false;
};

// With keep set, the stored body plus the new chunk must fit in limit; without it, limit is spent
// down instead. Example: a 64 KiB limit and 16 KiB chunks let four chunks through, and the fifth
// overflows. Returning 0 makes libcurl fail the transfer with CURLE_WRITE_ERROR.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    std::size_t had = sink->keep ? sink->body.size() : 0;
    if (had + n > sink->limit) {
        sink->overflow = true;
        return 0; // ends the transfer
    }
    if (sink->keep)
        sink->body.append(data, n);
    else
        sink->limit -= n;
    return n;
}

void setHttpOptions(CURL* curl, const std::string& url) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Redirects are followed at most 10 times and only to http or https, so a Location header
    // cannot move the request onto another protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
}

std::chrono::steady_clock::time_point deadlineOf(const TransferLimits& limits) {
    return std::chrono::steady_clock::now() + limits.total;
}

} // namespace

std::optional<int> httpStatus(const std::string& url, const TransferLimits& limits) {
    CurlEasy easy;
    easy.prepare(limits, deadlineOf(limits));
    CURL* curl = easy.get();
    setHttpOptions(curl, url);
    HeaderList headers{"Cache-Control: no-cache", "Pragma: no-cache"};
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kProbeUserAgent);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    Sink sink;
    sink.keep = false;
    sink.limit = kProbeBodyBytes;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    bool ok = easy.perform();
    // The status stands once the headers are in, even when the body is cut short on purpose.
    if (!ok && !(sink.overflow && easy.code() == CURLE_WRITE_ERROR))
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        return std::nullopt;
    return static_cast<int>(status);
}

bool probeUrl(const std::string& url, const TransferLimits& limits) {
    auto status = httpStatus(url, limits);
    return status && *status == 200;
}

std::string httpDownload(const std::string& url, const TransferLimits& limits) {
    CurlEasy easy;
    easy.prepare(limits, deadlineOf(limits));
    CURL* curl = easy.get();
    setHttpOptions(curl, url);
    HeaderList headers{"Accept: text/html, */*"};
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kDownloadUserAgent);
    // An empty proxy string turns proxies off, including ones taken from the environment. An empty
    // cookie file turns on the cookie engine without reading a file, so cookies set during
    // redirects are sent back.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // libcurl refuses a body whose announced size is too large before it arrives; writeBody still
    // catches one sent without a size.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    Sink sink;
    sink.limit = limits.maxBytes;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    bool ok = easy.perform();
    // Checked before ok, because an overflow also makes perform fail, and the size is the reason
    // worth reporting.
    if (sink.overflow || easy.code() == CURLE_FILESIZE_EXCEEDED)
        throw Error(url + ": больше " + std::to_string(limits.maxBytes) + " байт");
    if (!ok)
        throw Error(url + ": " + easy.error());
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        throw Error(url + ": HTTP " + std::to_string(status));
    return std::move(sink.body);
}

} // namespace pt::net
