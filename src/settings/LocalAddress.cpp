/*
 * Finds the IPv4 address that client agents are told to reach. It resolves the host name through
 * getaddrinfo and lists interface addresses through getifaddrs, each list freed by its unique_ptr
 * deleter. pickAgentAddress then prefers a resolved address outside loopback.
 * backgroundLocalIpv4Address runs the whole look-up on a detached thread and returns a function
 * that reads the shared answer, using interface addresses until that answer arrives.
 */
#include "settings/LocalAddress.h"

#include "common/Error.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pt {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

struct IfAddrsFree {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsFree>;

// The caller must pass an AF_INET address, since it is read as sockaddr_in; an empty result on
// failure is skipped by every caller.
std::string dotted(const sockaddr* address) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        return {};
    return text;
}

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0;
}

} // namespace

std::vector<std::string> resolveIpv4(const std::string& hostName) {
    if (hostName.empty())
        throw Error("Не удалось узнать адрес этого компьютера: его имя пусто");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Fixing one socket type keeps each address to one entry instead of one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    int rc = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &raw);
    // Taking ownership before checking rc frees any list; unique_ptr skips the deleter while raw
    // is still null.
    AddrInfoList list(raw);
    if (rc != 0)
        throw Error("Не удалось узнать адрес компьютера \"" + hostName + "\": " + ::gai_strerror(rc));
    std::vector<std::string> addresses;
    for (const addrinfo* item = list.get(); item; item = item->ai_next) {
        if (item->ai_family != AF_INET || !item->ai_addr)
            continue;
        auto text = dotted(item->ai_addr);
        if (!text.empty())
            addresses.push_back(std::move(text));
    }
    if (addresses.empty())
        throw Error("Не удалось узнать адрес компьютера \"" + hostName + "\": у него нет адреса IPv4");
    return addresses;
}

std::string firstIpv4Address(const std::string& hostName) {
    // front() always has an element, because resolveIpv4 raises instead of returning an empty
    // list.
    return resolveIpv4(hostName).front();
}

std::vector<std::string> interfaceIpv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* raw = nullptr;
    // A failing getifaddrs gives no interface addresses rather than an error, leaving
    // pickAgentAddress its other choices.
    if (::getifaddrs(&raw) != 0)
        return addresses;
    IfAddrsList list(raw);
    for (const ifaddrs* item = list.get(); item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK))
            continue;
        auto text = dotted(item->ifa_addr);
        if (!text.empty() && !isLoopback(text))
            addresses.push_back(std::move(text));
    }
    return addresses;
}

std::string pickAgentAddress(const std::vector<std::string>& resolved, const std::vector<std::string>& interfaces) {
    for (const std::string& address : resolved)
        if (!isLoopback(address))
            return address;
    if (!interfaces.empty())
        return interfaces.front();
    return resolved.empty() ? std::string() : resolved.front();
}

std::string localIpv4Address() {
    char name[256] = {};
    // The zeroed buffer and the size one short keep a terminating zero even when the name is cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0)
        throw Error("Не удалось узнать адрес этого компьютера: не читается его имя");
    auto resolved = resolveIpv4(name);
    return pickAgentAddress(resolved, interfaceIpv4Addresses());
}

std::function<std::string()> backgroundLocalIpv4Address() {
    struct Answer {
        std::mutex mutex;
        bool done = false;
        std::string address;
        std::string error;
    };
    // Shared ownership keeps the answer alive for whichever ends last, the worker thread or the
    // returned function.
    auto answer = std::make_shared<Answer>();
    // Detached: a name server that does not answer must not hold the program's exit either. The thread touches
    // only the shared answer.
    std::thread([answer] {
        std::string address;
        std::string error;
        // The look-up runs outside the lock, which is held only to store the result, so a caller
        // is never blocked by a slow name server.
        try {
            address = localIpv4Address();
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::lock_guard lock(answer->mutex);
        answer->address = std::move(address);
        answer->error = std::move(error);
        answer->done = true;
    }).detach();
    // Once done, every call gives the same address or raises the same error text again; before
    // that, the interfaces are read afresh on each call.
    return [answer]() -> std::string {
        {
            std::lock_guard lock(answer->mutex);
            if (answer->done) {
                if (!answer->error.empty())
                    throw Error(answer->error);
                return answer->address;
            }
        }
        // This runs after the lock is released, so the worker can store its answer meanwhile.
        auto interfaces = interfaceIpv4Addresses();
        if (interfaces.empty())
            throw Error("Cannot find the address of this computer: the look-up of its host name has not ended yet");
        return interfaces.front();
    };
}

} // namespace pt
