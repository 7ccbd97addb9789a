#include "settings/SettingsFiles.h"

#include "settings/IniFile.h"
#include "settings/SettingsFlags.h"

namespace pt {

std::filesystem::path SettingsFiles::ftpFolder() const {
    // A program folder given with a trailing separator must not leave an empty last element.
    auto folder = m_programFolder;
    if (!folder.has_filename())
        folder = folder.parent_path();
    // The data folder field and the FTP logins take this path as it is: a full one, whatever the working folder.
    if (folder.is_relative()) {
        std::error_code ec;
        auto full = std::filesystem::absolute(folder, ec);
        if (!ec)
            folder = full.lexically_normal();
    }
    return folder / kFtpFolderName;
}

bool SettingsFiles::builtInFtpOn() const {
    constexpr const SettingsKey& key = settingsKey(SettingsFileId::System, SettingsField::BuiltInFtp);
    return parseFtpSwitch(IniFile(systemIni()).readString(key.section, key.key));
}

std::int32_t SettingsFiles::builtInFtpPort() const {
    constexpr const SettingsKey& key = settingsKey(SettingsFileId::System, SettingsField::FtpPort);
    return IniFile(systemIni()).readInteger(key.section, key.key, 0);
}

} // namespace pt
