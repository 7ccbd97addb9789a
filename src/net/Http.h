#pragma once
// HTTP for the shell: the URL probe (status only) and bounded downloads. Both block the calling thread for at
// most the limits' time, so a window calls them from a worker thread.

#include "net/TransferLimits.h"

#include <optional>
#include <string>

namespace pt::net {

/// The user agent of the URL probe.
inline constexpr const char* kProbeUserAgent = "InetURL:/1.0";
/// The user agent and accept header of downloads.
inline constexpr const char* kDownloadUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr const char* kDownloadAccept = "text/html, */*";

/// The status of the last response after following redirects, asked past any cache with the probe's user agent
/// and the system's proxy settings; nothing when no HTTP answer came (no connection, time-out, a non-HTTP
/// address). The body is read only as far as needed and dropped.
std::optional<int> httpStatus(const std::string& url, const TransferLimits& limits = {});

/// The URL probe: true exactly when the server answers with status 200.
bool probeUrl(const std::string& url, const TransferLimits& limits = {});

/// The body of a page answered with status 200, redirects followed, no proxy, cookies accepted. Raises
/// pt::Error with the reason for another status, no answer, a time-out, or a body larger than limits.maxBytes
/// (which is dropped as soon as it is seen to be too large).
std::string httpDownload(const std::string& url, const TransferLimits& limits = {});

} // namespace pt::net
