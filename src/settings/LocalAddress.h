#pragma once
// This machine's address as client agents are told to reach it.

#include <functional>
#include <string>
#include <vector>

namespace pt {

/// The IPv4 addresses to which a host name resolves, in dotted decimal form and in the resolver's order. A name
/// that does not resolve to any IPv4 address raises pt::Error.
std::vector<std::string> resolveIpv4(const std::string& hostName);

/// The first of resolveIpv4().
std::string firstIpv4Address(const std::string& hostName);

/// The IPv4 addresses of this machine's network interfaces that are up and not loopback.
std::vector<std::string> interfaceIpv4Addresses();

/// The address to give client agents: the first resolved address outside 127.0.0.0/8. A host name that
/// resolves to loopback only (as "127.0.1.1 hostname" in /etc/hosts does) would send the agents to themselves,
/// so the first interface address is taken then, when there is one; otherwise the first resolved address.
std::string pickAgentAddress(const std::vector<std::string>& resolved, const std::vector<std::string>& interfaces);

/// The address of this machine's own host name, as pickAgentAddress chooses it. Raises pt::Error when the host
/// name cannot be read or does not resolve.
std::string localIpv4Address();

/// localIpv4Address() for a caller that must not wait on the network (a window): the host name is resolved on
/// a worker thread started here. Until it answers, the first interface address stands in (raising when there
/// is none); once it has answered, its address, or its error, as localIpv4Address() would give them.
std::function<std::string()> backgroundLocalIpv4Address();

} // namespace pt
