/*
 * Turns the [snmp] printers list into the concrete addresses a poll asks. expandList splits on
 * commas, skips blank entries, expands each entry through expandEntry, drops repeats of the same
 * host and port, and stops at kMaxTargets. expandEntry splits off the port first, then reads the
 * rest as a CIDR network, an address range, or a single host. Every rejection throws Error through
 * refuse with the entry's own text.
 */
#include "snmp/PollTarget.h"

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"

#include <arpa/inet.h>

#include <optional>
#include <set>

namespace pt::snmp {
namespace {

// Only a dotted IPv4 address is accepted. The value comes back in host order so that ranges can be
// walked by plain arithmetic.
std::optional<std::uint32_t> ipv4(std::string_view text) {
    in_addr address{};
    if (inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string ipv4Text(std::uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
           std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

[[noreturn]] void refuse(std::string_view entry, const std::string& why) {
    throw Error("[snmp] printers: «" + std::string(entry) + "» " + why);
}

// Splits off ":port" (a host name or an IPv4 address holds no colon).
std::uint16_t takePort(std::string_view& rest, std::string_view entry) {
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos)
        return 161;
    const auto port = tryParseInt32(text::trim(rest.substr(colon + 1)));
    if (!port || *port < 1 || *port > 65535)
        refuse(entry, "— порт должен быть числом от 1 до 65535");
    rest = text::trim(rest.substr(0, colon));
    return static_cast<std::uint16_t>(*port);
}

std::vector<PollTarget> span(std::uint32_t first, std::uint32_t last, std::uint16_t port, std::string_view entry) {
    if (last < first)
        refuse(entry, "— диапазон кончается раньше, чем начинается");
    if (static_cast<std::uint64_t>(last) - first + 1 > kMaxTargets)
        refuse(entry, "— больше " + std::to_string(kMaxTargets) + " адресов");
    std::vector<PollTarget> targets;
    for (std::uint64_t a = first; a <= last; ++a)
        targets.push_back({ipv4Text(static_cast<std::uint32_t>(a)), port});
    return targets;
}

} // namespace

std::string PollTarget::text() const {
    return port == 161 ? host : host + ":" + std::to_string(port);
}

std::vector<PollTarget> expandEntry(std::string_view entry) {
    std::string_view rest = text::trim(entry);
    if (rest.empty())
        refuse(entry, "— пустой адрес");
    const std::uint16_t port = takePort(rest, entry);
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        const auto network = ipv4(text::trim(rest.substr(0, slash)));
        const auto bits = tryParseInt32(text::trim(rest.substr(slash + 1)));
        if (!network || !bits || *bits < 0 || *bits > 32)
            refuse(entry, "— ожидается сеть вида 192.168.1.0/24");
        if (*bits < 20)
            refuse(entry, "— больше " + std::to_string(kMaxTargets) + " адресов");
        const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
        const std::uint32_t first = *network & mask, last = first | ~mask;
        if (*bits >= 31) // a point-to-point pair or one host: every address is a host's
            return span(first, last, port, entry);
        return span(first + 1, last - 1, port, entry); // without the network's and the broadcast address
    }
    // Both ends must read as IPv4 addresses for a range. When only one end does, the entry is
    // refused; when neither does, the text falls through as a host name.
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        const auto from = ipv4(text::trim(rest.substr(0, dash)));
        const auto to = ipv4(text::trim(rest.substr(dash + 1)));
        if (from && to)
            return span(*from, *to, port, entry);
        // A host name may hold a dash: it is no range then.
        if (from || to)
            refuse(entry, "— ожидается диапазон вида 192.168.1.10-192.168.1.40");
    }
    // Spaces, control characters, slashes and backslashes are refused; for example, "printer one"
    // is rejected.
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\')
            refuse(entry, "— в адресе недопустимый символ");
    return {PollTarget{std::string(rest), port}};
}

// Running while start is at most the size lets the text after the last comma be read. Blank
// entries are skipped, so "a,,b," is accepted. Repeats are judged by host and port as written, and
// the cap refuses the 4097th distinct address.
std::vector<PollTarget> expandList(std::string_view list) {
    std::vector<PollTarget> targets;
    std::set<std::pair<std::string, std::uint16_t>> seen;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        const std::string_view entry = list.substr(start, comma - start);
        start = comma + 1;
        if (text::trim(entry).empty())
            continue;
        for (PollTarget& t : expandEntry(entry)) {
            if (!seen.insert({t.host, t.port}).second)
                continue;
            if (targets.size() == kMaxTargets)
                refuse(list, "— больше " + std::to_string(kMaxTargets) + " адресов");
            targets.push_back(std::move(t));
        }
    }
    return targets;
}

} // namespace pt::snmp
