#pragma once
// A real SNMP agent for a test: snmpsimd serving recorded walks from tests/data/snmp on loopback, stopped when the
// object goes.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace pt::test {

/// One simulated printer: the walk it serves and where it listens.
struct SimulatedAgent {
    std::string walk; ///< a file name under tests/data/snmp, or a file's absolute path
    std::string host = "127.0.0.1";
    int port = 0; ///< 0: a free port is chosen
    /// "host:port"
    std::string address() const { return host + ":" + std::to_string(port); }
};

/// The SNMPv3 user of a simulator started for SNMPv3.
struct SimulatedUser {
    std::string name;
    std::string authPassword;
    std::string authProtocol; ///< "SHA" or "MD5"
    std::string privPassword;
    std::string privProtocol; ///< "AES" or "DES"
};

class SnmpSimulator {
public:
    /// SNMPv1 and v2c with community "public": each agent answers at its own address with its own walk. Returns
    /// once the last agent answers (or fails the test after 60 s).
    explicit SnmpSimulator(std::vector<SimulatedAgent> agents);
    /// SNMPv3 only, for one user.
    SnmpSimulator(SimulatedAgent agent, SimulatedUser user);
    ~SnmpSimulator();

    const std::vector<SimulatedAgent>& agents() const { return m_agents; }
    /// False when snmpsimd did not start (the reason is in errors()).
    bool ready() const { return m_ready; }
    std::string errors() const;

private:
    void start(const std::vector<std::string>& extraArgs, const std::vector<std::string>& probe);

    TempDir m_dir;
    std::vector<SimulatedAgent> m_agents;
    std::unique_ptr<ChildProcess> m_process;
    bool m_ready = false;
};

/// A UDP port on loopback that is bound and never answers: a printer that times out. Closed when it goes.
class SilentUdpPort {
public:
    SilentUdpPort();
    ~SilentUdpPort();
    SilentUdpPort(const SilentUdpPort&) = delete;
    SilentUdpPort& operator=(const SilentUdpPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace pt::test
