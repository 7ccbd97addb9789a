#pragma once
// An owned libcurl easy handle: cleaned up on every path out, with the options every transfer of the program
// shares (no signals, time limits, cancellation).

#include "net/TransferLimits.h"

#include <chrono>
#include <string>

typedef void CURL;

namespace pt::net {

class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return m_curl; }

    /// Clears the options (the connection cache stays, so the next transfer reuses an open connection) and sets
    /// the shared ones: connect time-out, the time left until the deadline as the transfer's limit, and the
    /// cancel flag of the limits.
    void prepare(const TransferLimits& limits, std::chrono::steady_clock::time_point deadline);

    /// Runs the transfer; false on failure, with the reason in error().
    bool perform();
    /// The reason of the last failure: libcurl's detailed text, or its code's text.
    const std::string& error() const { return m_error; }
    /// The libcurl result code of the last perform().
    int code() const { return m_code; }

private:
    CURL* m_curl = nullptr;
    const std::atomic<bool>* m_cancel = nullptr;
    char m_errorBuffer[256] = {};
    std::string m_error;
    int m_code = 0;

    static int progress(void* self, long long, long long, long long, long long);
};

} // namespace pt::net
