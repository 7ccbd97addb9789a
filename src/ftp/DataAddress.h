#pragma once
// Data connection addresses: the arguments of PORT, EPRT and EPSV, their checks, and the passive replies' texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pt::ftp {

/// Address families by their EPRT/EPSV protocol numbers.
inline constexpr int kIpv4 = 1;
inline constexpr int kIpv6 = 2;

/// One end of a data connection.
struct Endpoint {
    std::string address; ///< numeric text: "127.0.0.1", "::1"
    std::uint16_t port = 0;
    int family = kIpv4; ///< kIpv4 or kIpv6
};

/// A reply that an address command sends instead of preparing a data connection.
struct AddressReply {
    int code = 0;
    std::string text;
};

/// The outcome of PORT or EPRT: the endpoint to connect to when accepted, otherwise the refusal reply (after
/// which the connection's "port refused" flag is set).
struct ActiveDecision {
    std::optional<Endpoint> endpoint;
    AddressReply refusal;
};

/// The outcome of EPSV: prepare a passive connection of a family, switch to EPSV ALL, or refuse.
struct PassiveDecision {
    enum class Kind { Prepare, All, Refuse };
    Kind kind = Kind::Refuse;
    int family = kIpv4;
    AddressReply reply; ///< the reply of All and Refuse
};

/// The control connection's end as address checks need it.
struct ControlPeer {
    std::string address; ///< the client's numeric address text
    int family = kIpv4;
};

inline constexpr std::string_view kReservedPortText = "PORT/EPRT Command disabled for reserved port range (1-1024).";
inline constexpr std::string_view kForeignAddressText =
    "Data port can only be used by the same IP address used by the control connection.";

/// "h1,h2,h3,h4,p1,p2": the first four fields joined by "." are the address (as text, unchecked), the port is
/// p1 * 256 + p2. A port field that is not an integer raises pt::Error "'%s' is not a valid integer value"
/// naming the field; a port outside 0..65535 gives nothing.
std::optional<Endpoint> parsePortArgument(std::string_view argument);

/// PORT after "EPSV ALL" was checked: parses (raising as parsePortArgument) and refuses a port outside
/// 0..65535 ("500 Invalid port number"), a reserved port 1..1024 (504) and an address whose text is not
/// exactly the client's (504).
ActiveDecision decidePort(std::string_view argument, const ControlPeer& peer);

/// "|1|132.235.1.2|6275|" (RFC 2428) with its checks, in order: protocol support, protocol mismatch, port
/// range, reserved port, empty address, foreign address. An empty argument is "501 Error in parameters to EPRT".
ActiveDecision decideEprt(std::string_view argument, const ControlPeer& peer, bool ipv6Available);

/// EPSV's argument: none (the control connection's family), "ALL" in any case, "1", "2", or refusals.
PassiveDecision decideEpsv(std::string_view argument, int controlFamily, bool ipv6Available);

/// "Entering Passive Mode (127,0,0,1,4,1)." for a bound address and port (an IPv4-mapped IPv6 address is shown
/// as its IPv4 form).
std::string pasvReplyText(std::string_view address, std::uint16_t port);

/// SPSV's reply text: the bare port number.
std::string spsvReplyText(std::uint16_t port);

/// "Entering Extended Passive Mode (|||20|)".
std::string epsvReplyText(std::uint16_t port);

/// The address text with an IPv4-mapped IPv6 prefix ("::ffff:") removed.
std::string plainAddress(std::string_view address);

} // namespace pt::ftp
