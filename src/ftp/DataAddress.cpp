/*
 * Turns the arguments of PORT, EPRT and EPSV into decisions and builds the passive replies' texts.
 * PORT and EPRT parse their argument into an Endpoint, then run range and address checks; the
 * first check that fails becomes an ActiveDecision holding a reply code and text instead of an
 * endpoint. EPRT's later checks go through checkActive. decideEpsv yields a PassiveDecision of
 * Prepare, All or Refuse. Each address comparison and the PASV text go through plainAddress, so an
 * IPv4-mapped client address matches its dotted form.
 */
#include "ftp/DataAddress.h"

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"

#include <vector>

namespace pt::ftp {

namespace {

// Always gives at least one field: empty text yields one empty field, and "a,,b" yields "a", "",
// "b". The views point into text, which must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// Clients sometimes write "h1, h2, ..."; surrounding spaces are tolerated, anything else is not a number.
std::int32_t portField(std::string_view field) {
    if (const auto value = tryParseInt32(text::trim(field))) {
        return *value;
    }
    // The message names the field as the client wrote it, surrounding spaces included.
    throw Error(formatMessage("'%s' is not a valid integer value", field));
}

std::string familyDigit(int family) {
    return family == kIpv6 ? "2" : "1";
}

ActiveDecision refuse(int code, std::string_view text) {
    return {std::nullopt, {code, std::string(text)}};
}

// The checks PORT and EPRT share once the port is known to be a port number.
ActiveDecision checkActive(Endpoint endpoint, const ControlPeer& peer) {
    // Port 0 passes this range check. Because the checks run in this order, a reserved port is
    // reported even when the address is also wrong.
    if (endpoint.port >= 1 && endpoint.port <= 1024) {
        return refuse(504, kReservedPortText);
    }
    if (endpoint.address.empty()) {
        return refuse(500, "Invalid IP Address");
    }
    // Exact text: "192,168,000,005" names 192.168.0.5 differently and is refused.
    if (endpoint.address != plainAddress(peer.address)) {
        return refuse(504, kForeignAddressText);
    }
    return {std::move(endpoint), {}};
}

} // namespace

std::string plainAddress(std::string_view address) {
    constexpr std::string_view kMapped = "::ffff:";
    if (address.size() > kMapped.size() && text::equalsIgnoreCase(address.substr(0, kMapped.size()), kMapped) &&
        address.find('.') != std::string_view::npos) {
        return std::string(address.substr(kMapped.size()));
    }
    return std::string(address);
}

std::optional<Endpoint> parsePortArgument(std::string_view argument) {
    const std::vector<std::string_view> fields = splitAt(argument, ',');
    Endpoint endpoint;
    endpoint.family = kIpv4;
    // With fewer than four fields the address simply has fewer parts. It stays unchecked text,
    // judged only by comparison with the client's address.
    for (std::size_t i = 0; i < 4 && i < fields.size(); ++i) {
        if (i > 0) {
            endpoint.address += '.';
        }
        endpoint.address += fields[i];
    }
    // The fifth field is p1; everything after the fifth comma is p2, so a seventh field makes p2 no number.
    const std::string_view p1Text = fields.size() > 4 ? fields[4] : std::string_view();
    std::string_view p2Text;
    if (fields.size() > 5) {
        // The offset of the sixth field's first character within argument; for "10,0,0,1,4,1,7"
        // this makes p2Text "1,7".
        const std::size_t fifthComma = static_cast<std::size_t>(fields[5].data() - argument.data());
        p2Text = argument.substr(fifthComma);
    }
    const std::int64_t p1 = portField(p1Text);
    const std::int64_t p2 = portField(p2Text);
    // Computed in 64 bits so that two large 32-bit fields cannot overflow. For "…,4,1" the port is
    // 4 * 256 + 1 = 1025; p1 may exceed 255 while the sum stays within 65535, so p1 0 with p2
    // 65535 is accepted.
    const std::int64_t port = p1 * 256 + p2;
    if (p1 < 0 || p2 < 0 || port > 65535) {
        return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

ActiveDecision decidePort(std::string_view argument, const ControlPeer& peer) {
    std::optional<Endpoint> endpoint = parsePortArgument(argument);
    if (!endpoint) {
        return refuse(500, "Invalid port number");
    }
    // Unlike EPRT, PORT has no empty-address check here. The address must equal the client's plain
    // address as exact text.
    if (endpoint->port >= 1 && endpoint->port <= 1024) {
        return refuse(504, kReservedPortText);
    }
    if (endpoint->address != plainAddress(peer.address)) {
        return refuse(504, kForeignAddressText);
    }
    return {std::move(endpoint), {}};
}

ActiveDecision decideEprt(std::string_view argument, const ControlPeer& peer, bool ipv6Available) {
    if (argument.empty()) {
        return refuse(501, "Error in parameters to EPRT");
    }
    const std::vector<std::string_view> fields = splitAt(argument.substr(1), argument[0]);
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
    // A missing or non-numeric field becomes -1, which then fails the protocol or port check.
    auto number = [](std::string_view text) -> std::int64_t {
        const auto value = tryParseInt32(text);
        return value ? *value : -1;
    };
    const std::int64_t protocol = number(field(0));
    const std::int64_t port = number(field(2));
    if (protocol == kIpv6 && !ipv6Available) {
        return refuse(522, "Network protocol not supported, use (1)");
    }
    // The refusal names the control connection's family, so an IPv4 client that sends protocol 2
    // while IPv6 is available is told to use (1).
    if ((protocol != kIpv4 && protocol != kIpv6) || protocol != peer.family) {
        return refuse(522, "Network protocol mismatch, use (" + familyDigit(peer.family) + ")");
    }
    if (port < 0 || port > 65535) {
        return refuse(500, "Invalid port number");
    }
    Endpoint endpoint{std::string(field(1)), static_cast<std::uint16_t>(port), static_cast<int>(protocol)};
    return checkActive(std::move(endpoint), peer);
}

PassiveDecision decideEpsv(std::string_view argument, int controlFamily, bool ipv6Available) {
    // Every refusal carries code 522 and family kIpv4.
    auto refusal = [](std::string text) {
        return PassiveDecision{PassiveDecision::Kind::Refuse, kIpv4, {522, std::move(text)}};
    };
    int family = controlFamily;
    if (!argument.empty()) {
        if (text::equalsIgnoreCase(argument, "ALL")) {
            return {PassiveDecision::Kind::All,
                    controlFamily,
                    {200, " EPSV ALL sent, now only accepting EPSV connections"}};
        }
        const auto number = tryParseInt32(argument);
        if (!number) {
            // Text that is not a number lists the protocols this server offers, which depends on
            // ipv6Available.
            return refusal(ipv6Available ? "Network protocol not supported, use (1,2)"
                                         : "Network protocol not supported, use (1)");
        }
        if (*number == kIpv6 && !ipv6Available) {
            return refusal("Network protocol not supported, use (1)");
        }
        if (*number != kIpv4 && *number != kIpv6) {
            return refusal("Protocol not supported, use (" + familyDigit(controlFamily) + ")");
        }
        family = *number;
    }
    // A supported but different family is still refused, so an IPv4 control connection cannot
    // prepare with "2".
    if (family != controlFamily) {
        return refusal("Network protocol mismatch, use (" + familyDigit(controlFamily) + ")");
    }
    return {PassiveDecision::Kind::Prepare, family, {}};
}

std::string pasvReplyText(std::string_view address, std::uint16_t port) {
    std::string hosts = plainAddress(address);
    for (char& c : hosts) {
        if (c == '.') {
            c = ',';
        }
    }
    return "Entering Passive Mode (" + hosts + "," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
           ").";
}

std::string spsvReplyText(std::uint16_t port) {
    return std::to_string(port);
}

std::string epsvReplyText(std::uint16_t port) {
    // The protocol and address fields stay empty, as RFC 2428 allows, so the client reuses the
    // control connection's address.
    return "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
}

} // namespace pt::ftp
