#include "settings/LocalAddress.h"

#include "common/Error.h"

#include <arpa/inet.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pt {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

} // namespace

std::string firstIpv4Address(const std::string& hostName) {
    if (hostName.empty())
        throw Error("Cannot find the address of this computer: its host name is empty");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    int rc = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &raw);
    AddrInfoList list(raw);
    if (rc != 0)
        throw Error("Cannot find the address of host \"" + hostName + "\": " + ::gai_strerror(rc));
    for (const addrinfo* item = list.get(); item; item = item->ai_next) {
        if (item->ai_family != AF_INET || !item->ai_addr)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            return text;
    }
    throw Error("Cannot find the address of host \"" + hostName + "\": it has no IPv4 address");
}

std::string localIpv4Address() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        throw Error("Cannot find the address of this computer: its host name cannot be read");
    return firstIpv4Address(name);
}

} // namespace pt
