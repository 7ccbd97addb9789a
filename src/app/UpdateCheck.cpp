/*
 * Decides whether the vendor's site announces a newer version. It probes the site, pauses, then
 * asks for this version's file, within the limits shellLimits supplies.
 */
#include "app/UpdateCheck.h"

#include "net/Http.h"

namespace pt {

net::TransferLimits shellLimits() {
    net::TransferLimits limits;
    limits.connect = std::chrono::seconds(5);
    limits.total = std::chrono::seconds(15);
    limits.maxBytes = 2 * 1024 * 1024;
    return limits;
}

bool newerVersionAnnounced(const WebAddresses& addresses, const net::TransferLimits& limits,
                           const std::function<bool(std::chrono::milliseconds)>& pause) {
    if (addresses.vendor.empty())
        return false;
    if (!net::probeUrl(addresses.vendor, limits))
        return false;
    // A pause that returns false ends the check before the second request is made.
    if (pause && !pause(std::chrono::seconds(1)))
        return false;
    auto status = net::httpStatus(addresses.versionFile(), limits);
    return status && *status != 200;
}

} // namespace pt
