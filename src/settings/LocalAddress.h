#pragma once
// This machine's address as client agents are told to reach it.

#include <string>

namespace pt {

/// The first IPv4 address to which the host name resolves, in dotted decimal form. A name that does not resolve
/// to any IPv4 address raises pt::Error.
std::string firstIpv4Address(const std::string& hostName);

/// The first IPv4 address of this machine's own host name.
std::string localIpv4Address();

} // namespace pt
