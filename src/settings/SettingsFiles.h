#pragma once
// Where the settings files live under the program folder, and the two server keys that start-up reads.

#include "settings/SettingsKeyTable.h"

#include <cstdint>
#include <filesystem>

namespace pt {

/// The settings files of one program folder: system.ini, the working pagetally.ini, the FTP folder and the
/// client agents' copy of pagetally.ini in it.
class SettingsFiles {
public:
    static constexpr std::string_view kSystemIniName = "system.ini";
    static constexpr std::string_view kClientIniName = "pagetally.ini";
    static constexpr std::string_view kFtpFolderName = "ftp";

    explicit SettingsFiles(std::filesystem::path programFolder) : m_programFolder(std::move(programFolder)) {}

    const std::filesystem::path& programFolder() const { return m_programFolder; }
    std::filesystem::path systemIni() const { return m_programFolder / kSystemIniName; }
    std::filesystem::path clientIni() const { return m_programFolder / kClientIniName; }
    std::filesystem::path path(SettingsFileId file) const {
        return file == SettingsFileId::System ? systemIni() : clientIni();
    }
    /// The folder "ftp" directly under the program folder, as a full path without a trailing separator.
    std::filesystem::path ftpFolder() const;
    /// pagetally.ini in the FTP folder: what the built-in FTP server hands to the client agents.
    std::filesystem::path agentsClientIni() const { return ftpFolder() / kClientIniName; }

    /// Key active of section ftp_server contains "true" (letter case as written). A missing file reads as off.
    bool builtInFtpOn() const;
    /// Key port of section ftp_server as an integer; 0 when it is missing or not a number.
    std::int32_t builtInFtpPort() const;

private:
    std::filesystem::path m_programFolder;
};

} // namespace pt
