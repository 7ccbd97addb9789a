#pragma once
// The settings that the settings window edits, named after what they are, and the kind of value each one holds.

#include <array>
#include <cstddef>
#include <string_view>

namespace pt {

/// One setting that the settings window edits. Where each one is stored is kSettingsKeys' business, which control
/// shows it is the window's (settings/ui/SettingsControls.h).
enum class SettingsField {
    DataFolder,              ///< the folder a load reads report files from
    BuiltInFtp,              ///< use the built-in FTP server
    AgentLogFolder,          ///< client agents' log folder
    AgentLogLayout,          ///< all logs in one file, or logs split by date
    AgentCopyPrintedFiles,   ///< copy files sent to print
    AgentDeleteAfterDays,    ///< delete old files after this many days
    AgentDeleteLogsWithFile, ///< delete logs when the file is deleted
    AgentSendByFtp,          ///< send the data by FTP
    FtpAddress,              ///< FTP server address the agents send to
    FtpPort,                 ///< FTP port
    FtpLogin,                ///< FTP user name
    FtpPassword,             ///< FTP password
    SyncIntervalMinutes,     ///< the agents' synchronisation interval in minutes
    AgentLocalPrintersOnly,  ///< monitor only local printers
    AgentIgnoredPrinters,    ///< printers not to watch, comma separated
    LoadIntervalMinutes,     ///< load the data every this many minutes and after changes (0: only by hand)
};

inline constexpr std::size_t kSettingsFieldCount = 16;

/// What a field holds: text as typed, a tick, a chosen list item, or a number kept as the text typed into it.
enum class FieldKind { Text, Check, Choice, Number };

struct SettingsFieldInfo {
    SettingsField field;
    std::string_view name; ///< the field's name in messages, as the enumerator spells it
    FieldKind kind;
};

inline constexpr std::array<SettingsFieldInfo, kSettingsFieldCount> kSettingsFields{{
    {SettingsField::DataFolder, "DataFolder", FieldKind::Text},
    {SettingsField::BuiltInFtp, "BuiltInFtp", FieldKind::Check},
    {SettingsField::AgentLogFolder, "AgentLogFolder", FieldKind::Text},
    {SettingsField::AgentLogLayout, "AgentLogLayout", FieldKind::Choice},
    {SettingsField::AgentCopyPrintedFiles, "AgentCopyPrintedFiles", FieldKind::Check},
    {SettingsField::AgentDeleteAfterDays, "AgentDeleteAfterDays", FieldKind::Number},
    {SettingsField::AgentDeleteLogsWithFile, "AgentDeleteLogsWithFile", FieldKind::Check},
    {SettingsField::AgentSendByFtp, "AgentSendByFtp", FieldKind::Check},
    {SettingsField::FtpAddress, "FtpAddress", FieldKind::Text},
    {SettingsField::FtpPort, "FtpPort", FieldKind::Text},
    {SettingsField::FtpLogin, "FtpLogin", FieldKind::Text},
    {SettingsField::FtpPassword, "FtpPassword", FieldKind::Text},
    {SettingsField::SyncIntervalMinutes, "SyncIntervalMinutes", FieldKind::Number},
    {SettingsField::AgentLocalPrintersOnly, "AgentLocalPrintersOnly", FieldKind::Check},
    {SettingsField::AgentIgnoredPrinters, "AgentIgnoredPrinters", FieldKind::Text},
    {SettingsField::LoadIntervalMinutes, "LoadIntervalMinutes", FieldKind::Number},
}};

constexpr const SettingsFieldInfo& fieldInfo(SettingsField field) {
    return kSettingsFields[static_cast<std::size_t>(field)];
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kSettingsFields.size(); ++i)
            if (static_cast<std::size_t>(kSettingsFields[i].field) != i)
                return false;
        return true;
    }(),
    "kSettingsFields is indexed by SettingsField");

} // namespace pt
