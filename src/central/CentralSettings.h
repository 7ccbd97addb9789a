#pragma once
// Where this office sends its history: system.ini, section [central].

#include <filesystem>
#include <string>

namespace pt::central {

/// [central] url: a libpq connection string ("host=... dbname=... sslmode=...") or a URI
/// (postgresql://user:password@host:port/db?sslmode=require); empty: the office keeps its history to itself.
/// [central] office: this office's name, unique in the organisation; the host name when not set.
struct CentralSettings {
    std::string url;
    std::string office;

    bool enabled() const { return !url.empty(); }
    /// The settings as system.ini holds them now; a missing or unreadable file gives none.
    static CentralSettings fromSystemIni(const std::filesystem::path& systemIni);
    /// Writes url and office (as given: an empty office stands for the host name) into system.ini [central].
    void save(const std::filesystem::path& systemIni) const;
    /// The host name, the office's name when none is set.
    static std::string hostName();

    static constexpr const char* kSection = "central";
};

} // namespace pt::central
