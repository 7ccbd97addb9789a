#pragma once
// Every key of system.ini and pagetally.ini, declared once: the load and the save of the settings walk this table.

#include "settings/SettingsField.h"

#include <array>
#include <string_view>

namespace pt {

enum class SettingsFileId {
    System, ///< system.ini, the server settings
    Client, ///< pagetally.ini, the client agents' settings (working copy)
};

/// How a key's value is stored.
enum class KeyForm {
    Text,      ///< text or folder path as typed
    Integer,   ///< decimal integer from a number field
    YesNo,     ///< "yes" / "no" from a check box
    YesNoItem, ///< "yes" for list item 0, "no" for item 1, nothing written while no item is chosen
    OnOff,     ///< "true" / "false": the built-in FTP switch
};

struct SettingsKey {
    SettingsFileId file;
    std::string_view section;
    std::string_view key;
    KeyForm form;
    /// The field's value before anything is loaded; a missing key leaves the field's value as it is.
    std::string_view defaultValue;
    SettingsField field;
    /// The load reads the key into its field; the other keys are only written.
    bool loaded;
};

/// In the order of the load and of the save. The switch key (form OnOff) is loaded at its place here and saved
/// last, after the server has been switched.
inline constexpr std::array<SettingsKey, 21> kSettingsKeys{{
    {SettingsFileId::System, "bd", "adress_t", KeyForm::Text, "", SettingsField::DataFolder, true},
    {SettingsFileId::System, "ftp_server", "active", KeyForm::OnOff, "false", SettingsField::BuiltInFtp, true},
    // The port is written as typed; the FTP server reads it as an integer (0 when it is not one).
    {SettingsFileId::System, "ftp_server", "server", KeyForm::Text, "", SettingsField::FtpAddress, false},
    {SettingsFileId::System, "ftp_server", "port", KeyForm::Text, "", SettingsField::FtpPort, false},
    {SettingsFileId::System, "ftp_server", "login", KeyForm::Text, "", SettingsField::FtpLogin, false},
    {SettingsFileId::System, "ftp_server", "password", KeyForm::Text, "", SettingsField::FtpPassword, false},
    {SettingsFileId::System, "ftp_server", "time", KeyForm::Integer, "0", SettingsField::SyncIntervalMinutes, false},
    // Scheduled loads: every this many minutes and after changed report files; 0 switches both off.
    {SettingsFileId::System, "load", "interval_minutes", KeyForm::Integer, "60", SettingsField::LoadIntervalMinutes,
     true},
    {SettingsFileId::Client, "dir_log", "log", KeyForm::Text, "", SettingsField::AgentLogFolder, true},
    {SettingsFileId::Client, "dir_log", "log name files date", KeyForm::YesNoItem, "", SettingsField::AgentLogLayout,
     true},
    {SettingsFileId::Client, "dir_log", "Print the file", KeyForm::YesNo, "no", SettingsField::AgentCopyPrintedFiles,
     true},
    {SettingsFileId::Client, "dir_log", "del Print the file", KeyForm::Integer, "0",
     SettingsField::AgentDeleteAfterDays, true},
    {SettingsFileId::Client, "dir_log", "clear_log", KeyForm::YesNo, "no", SettingsField::AgentDeleteLogsWithFile,
     true},
    {SettingsFileId::Client, "FTP", "true", KeyForm::YesNo, "no", SettingsField::AgentSendByFtp, true},
    {SettingsFileId::Client, "FTP", "server", KeyForm::Text, "", SettingsField::FtpAddress, true},
    {SettingsFileId::Client, "FTP", "port", KeyForm::Text, "", SettingsField::FtpPort, true},
    {SettingsFileId::Client, "FTP", "login", KeyForm::Text, "", SettingsField::FtpLogin, true},
    {SettingsFileId::Client, "FTP", "password", KeyForm::Text, "", SettingsField::FtpPassword, true},
    {SettingsFileId::Client, "FTP", "time", KeyForm::Integer, "0", SettingsField::SyncIntervalMinutes, true},
    {SettingsFileId::Client, "false_monitoring", "monitoring_loc_pc", KeyForm::YesNo, "no",
     SettingsField::AgentLocalPrintersOnly, true},
    {SettingsFileId::Client, "false_monitoring", "false_printer", KeyForm::Text, "",
     SettingsField::AgentIgnoredPrinters, true},
}};

/// The key of a file that holds a field (for example FtpAddress in system.ini: ftp_server/server).
consteval const SettingsKey& settingsKey(SettingsFileId file, SettingsField field) {
    for (const SettingsKey& key : kSettingsKeys)
        if (key.file == file && key.field == field)
            return key;
    throw "no such settings key"; // a wrong lookup fails to compile
}

} // namespace pt
