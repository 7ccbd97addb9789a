#pragma once
// The [snmp] section of system.ini: which printers to poll and how to ask them.

#include <filesystem>
#include <string>

namespace pt::snmp {

struct SnmpSettings {
    enum class Version { V1, V2c, V3 };
    std::string printers;             ///< "address[:port]" entries and ranges, comma-separated
    std::string community = "public"; ///< v1 and v2c
    Version version = Version::V2c;
    std::string user;                 ///< v3: the user name; the level follows from the passwords given
    std::string authProtocol = "SHA"; ///< v3: SHA or MD5
    std::string authPassword;         ///< v3: empty for noAuthNoPriv
    std::string privProtocol = "AES"; ///< v3: AES or DES
    std::string privPassword;         ///< v3: empty for authNoPriv
    int timeoutMs = 1500;             ///< per request, before it is sent again
    int retries = 1;                  ///< times a request is sent again

    /// Reads section "snmp"; a missing or unreadable file, or a value out of range, gives the default. An
    /// unknown version, protocol or a password shorter than net-snmp accepts (8 characters) raises Error with a
    /// Russian message naming the key.
    static SnmpSettings fromSystemIni(const std::filesystem::path& systemIni);

    /// How long one printer that does not answer keeps a poll waiting: timeout_ms × (retries + 1).
    int silenceMs() const { return timeoutMs * (retries + 1); }
};

} // namespace pt::snmp
