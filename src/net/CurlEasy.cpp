#include "net/CurlEasy.h"

#include <curl/curl.h>
#include <mutex>
#include <new>

namespace pt::net {
namespace {

// curl_global_init is not thread-safe in every libcurl build; once for the process, before the first handle.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CurlEasy::CurlEasy() {
    initOnce();
    m_curl = curl_easy_init();
    if (!m_curl)
        throw std::bad_alloc();
}

CurlEasy::~CurlEasy() {
    // Ends the cached connections too (an FTP connection says QUIT).
    curl_easy_cleanup(m_curl);
}

int CurlEasy::progress(void* self, long long, long long, long long, long long) {
    auto* easy = static_cast<CurlEasy*>(self);
    return easy->m_cancel && easy->m_cancel->load() ? 1 : 0;
}

void CurlEasy::prepare(const TransferLimits& limits, std::chrono::steady_clock::time_point deadline) {
    curl_easy_reset(m_curl);
    m_cancel = limits.cancel;
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already passed still gets a transfer that times out at once (0 would mean no limit).
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, left.count())));
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlEasy::progress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
}

bool CurlEasy::perform() {
    CURLcode rc = curl_easy_perform(m_curl);
    m_code = static_cast<int>(rc);
    if (rc == CURLE_OK) {
        m_error.clear();
        return true;
    }
    m_error = m_errorBuffer[0] ? std::string(m_errorBuffer) : std::string(curl_easy_strerror(rc));
    return false;
}

} // namespace pt::net
