#pragma once
// The addresses a poll asks: "address[:port]" entries and ranges ("192.168.1.0/24", "192.168.1.10-192.168.1.40").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pt::snmp {

/// One agent to ask.
struct PollTarget {
    std::string host;         ///< an IPv4 address or a host name
    std::uint16_t port = 161; ///< SNMP's port unless the entry names another
    /// "host" or "host:port" when the port is not 161: how lines and rows name the printer.
    std::string text() const;
    bool operator==(const PollTarget&) const = default;
};

/// The most addresses one list may expand to (a /20): a typing error must not start a poll of millions.
inline constexpr std::size_t kMaxTargets = 4096;

/// Expands one entry: "address[:port]", "A.B.C.D/NN" (the network's host addresses; /31 and /32 as they are), or
/// "A.B.C.D-A.B.C.E" (both ends included); a range may end in ":port". Raises Error with a Russian message naming
/// the entry when it cannot be read or expands past kMaxTargets.
std::vector<PollTarget> expandEntry(std::string_view entry);

/// Expands a comma-separated list of entries, in order, without repeating an address.
std::vector<PollTarget> expandList(std::string_view list);

} // namespace pt::snmp
