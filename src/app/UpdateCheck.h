#pragma once
// The update check: does the vendor's site say that a newer version than this one exists?

#include "app/WebAddresses.h"
#include "net/TransferLimits.h"

#include <chrono>
#include <functional>

namespace pt {

/// 5 s to connect, 15 s for each request: the shell's network limits.
net::TransferLimits shellLimits();

/// Probes the vendor's site; when it answers 200, waits (pause; false from it stops the check) and asks for this
/// version's version file. True only when the site answered that file with a status other than 200: no answer,
/// a time-out or a failed connection is no news. Without a vendor address, no request is made.
bool newerVersionAnnounced(const WebAddresses& addresses, const net::TransferLimits& limits,
                           const std::function<bool(std::chrono::milliseconds)>& pause);

} // namespace pt
