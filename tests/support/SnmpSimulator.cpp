/*
 * Runs snmpsimd as a child process that serves recorded walks on loopback UDP endpoints, one
 * endpoint per agent. Each constructor copies the walks into the temporary folder under the names
 * snmpsimd looks up for an endpoint. Then start() picks free ports for agents whose port is 0,
 * builds the command line and launches the process. It then polls with snmpget until the last
 * endpoint answers or 60 s pass. ready() reports that outcome, and errors() reads back the child's
 * error output.
 */
#include "support/SnmpSimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pt::test {
namespace fs = std::filesystem;

namespace {

// Binds a UDP socket to host and port, where 0 means any free port, and reports the bound port
// through chosen. A failed bind closes the socket before throwing.
int boundUdp(const std::string& host, int port, int* chosen) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        throw std::runtime_error("bind " + host);
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *chosen = ntohs(a.sin_port);
    return fd;
}

std::string walkBytes(const std::string& walk) {
    // A relative name is looked up under the test data folder's snmp subfolder, and an absolute
    // path is used as it is.
    const fs::path file = fs::path(walk).is_absolute() ? fs::path(walk) : fs::path(PT_TEST_DATA) / "snmp" / walk;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("no walk " + walk);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

SnmpSimulator::SnmpSimulator(std::vector<SimulatedAgent> agents) : m_agents(std::move(agents)) {
    // snmpsimd picks a walk by community and by the endpoint's transport ID: public/1.3.6.1.6.1.1.N.snmprec
    // serves the N-th endpoint; public.snmprec serves the rest.
    m_dir.write("data/public.snmprec", walkBytes(m_agents.front().walk));
    // Only agents whose walk differs from the first get their own file. For agents A, B, A, this
    // writes public.snmprec from A and 1.3.6.1.6.1.1.1.snmprec from B.
    for (std::size_t i = 0; i < m_agents.size(); ++i)
        if (m_agents[i].walk != m_agents.front().walk)
            m_dir.write("data/public/1.3.6.1.6.1.1." + std::to_string(i) + ".snmprec", walkBytes(m_agents[i].walk));
    start({"--v2c-arch"}, {"-v2c", "-c", "public"});
}

SnmpSimulator::SnmpSimulator(SimulatedAgent agent, SimulatedUser user) : m_agents{std::move(agent)} {
    // With SNMPv3 there is no community, so the single walk is named by the endpoint alone.
    m_dir.write("data/1.3.6.1.6.1.1.0.snmprec", walkBytes(m_agents.front().walk));
    // The first list sets up snmpsimd's user. The second gives snmpget the matching credentials,
    // at authPriv level, for the readiness probe.
    start({"--v3-user=" + user.name, "--v3-auth-key=" + user.authPassword, "--v3-auth-proto=" + user.authProtocol,
           "--v3-priv-key=" + user.privPassword, "--v3-priv-proto=" + user.privProtocol},
          {"-v3", "-u", user.name, "-l", "authPriv", "-a", user.authProtocol, "-A", user.authPassword, "-x",
           user.privProtocol, "-X", user.privPassword});
}

void SnmpSimulator::start(const std::vector<std::string>& extraArgs, const std::vector<std::string>& probe) {
    // The ports are chosen while all are held, so that no two agents get the same one.
    std::vector<int> held;
    // Each socket stays open until every agent has a port, and only then are all of them closed so
    // snmpsimd can bind them. Agents that already have a port keep it.
    for (SimulatedAgent& a : m_agents)
        if (a.port == 0)
            held.push_back(boundUdp(a.host, 0, &a.port));
    for (int fd : held)
        close(fd);

    std::vector<std::string> args{"--data-dir=" + (m_dir / "data").string(),
                                  "--cache-dir=" + (m_dir / "cache").string(), "--logging-method=null"};
    if (geteuid() == 0) {
        // snmpsimd refuses to run as root: it drops to nobody, who must read the walks and write the cache.
        args.push_back("--process-user=nobody");
        args.push_back("--process-group=nogroup");
        fs::create_directories(m_dir / "cache");
        // Adds all permission bits to every entry and to the folder itself, so that nobody can
        // read the walks and write the cache.
        for (const auto& e : fs::recursive_directory_iterator(m_dir.path()))
            fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
        fs::permissions(m_dir.path(), fs::perms::all, fs::perm_options::add);
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    for (const SimulatedAgent& a : m_agents)
        args.push_back("--agent-udpv4-endpoint=" + a.address());
    // One endpoint flag per agent, in list order, matching the index used in the walk file names.
    m_process = std::make_unique<ChildProcess>("/usr/bin/snmpsimd", args);

    // Ready when the last endpoint answers a GET; each try waits at most half a second.
    std::vector<std::string> get = probe;
    // -r 0 turns off retries, so each try lasts about the 0.5 s timeout.
    get.insert(get.end(), {"-t", "0.5", "-r", "0", m_agents.back().address(), "1.3.6.1.2.1.1.1.0"});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        const RunResult r = runProgram("/usr/bin/snmpget", get, std::chrono::seconds(5));
        // The reply must both succeed and echo the tail of the requested object, so a timeout or
        // an error reply counts as not ready.
        if (r.exitCode == 0 && r.out.find("1.1.0") != std::string::npos) {
            m_ready = true;
            // If 60 s pass without an answer, m_ready stays false and the constructor still
            // returns normally.
            return;
        }
    }
}

SnmpSimulator::~SnmpSimulator() = default;

std::string SnmpSimulator::errors() const {
    return m_process ? m_process->errors() : std::string();
}

SilentUdpPort::SilentUdpPort() {
    // The port is bound and never read, so a request sent here gets no reply and the sender times
    // out.
    m_fd = boundUdp("127.0.0.1", 0, &m_port);
}

SilentUdpPort::~SilentUdpPort() {
    close(m_fd);
}

} // namespace pt::test
