#pragma once
// The values of the settings window's fields, their load from and save to the settings files, and the built-in
// FTP box. The window and the headless program share it.

#include "settings/FtpSwitch.h"
#include "settings/LiveSettings.h"
#include "settings/SettingsField.h"
#include "settings/SettingsFiles.h"
#include "settings/SettingsKeyTable.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pt {

/// Every field of the settings window. The data folder is live for the load: setting it updates the LiveSettings at
/// once, saved or not. The FTP server works from the saved settings only, handed to it whole at the end of a load and
/// at each save. Failures raise pt::Error; the caller shows them.
class SettingsModel {
public:
    /// Finds the address that client agents are told to send to (this machine's first IPv4 address).
    using AddressLookup = std::function<std::string()>;

    /// The items of the agents' log layout: item 0 is stored as "yes", item 1 as "no".
    static constexpr std::array<std::string_view, 2> kLogItems{"Все логи в один файл", "Логи разбивать по дате"};
    static constexpr int kNoItem = -1;
    /// The save's refusal of a port that is not a whole number from 1 to 65535.
    static constexpr std::string_view kBadPortMessage = "Поле «порт»: укажите целое число от 1 до 65535";

    SettingsModel(std::filesystem::path programFolder, LiveSettings& live, FtpSwitch& ftp,
                  AddressLookup localAddress = {});

    /// Reads both files into the fields, switches the built-in FTP server on when system.ini says so and then
    /// writes this machine's address as the FTP server of both files. An error ends the load at that step.
    void load();
    /// Writes both files, switches the FTP server on or off (moving it to a new port), and copies
    /// pagetally.ini for the client agents. A port field that is not a whole number from 1 to 65535 (empty is
    /// allowed while the built-in FTP box is clear) refuses the save before anything is written. system.ini and
    /// pagetally.ini are replaced together: a failure to write either (a full disk, a refused file) changes
    /// neither. A port that cannot be opened ends the save after both are written.
    /// Returns what the save could not do beside the settings themselves (the agents' copy of pagetally.ini in
    /// the FTP folder, kCopyNotMade), for the caller to show; empty when everything was written.
    std::string save();
    static constexpr const char* kCopyNotMade =
        "Настройки сохранены, но копия для агентов %s не записана, и агенты получат прежние настройки";

    /// Text of a text field, or of a number field as typed.
    const std::string& text(SettingsField field) const;
    void setText(SettingsField field, std::string value);
    /// A number field's value: its text as a whole number, 0 for any other text.
    std::int32_t number(SettingsField field) const;
    bool isChecked(SettingsField field) const;
    /// Ticking or clearing BuiltInFtp runs the built-in FTP box reaction (which may raise when the local
    /// address cannot be found; the box then stays as set and DataFolder already names the FTP folder).
    void setChecked(SettingsField field, bool checked);
    /// AgentLogLayout's chosen item, kNoItem when none is chosen.
    int logItem() const { return m_logItem; }
    void setLogItem(int item);
    /// DataFolder is disabled exactly while BuiltInFtp is ticked; every other field is always enabled.
    bool isEnabled(SettingsField field) const;

    /// The FTP server's settings as the fields hold them and system.ini its port: the saved settings right
    /// after a load or a save.
    FtpSettings savedFtpSettings() const;

    const SettingsFiles& files() const { return m_files; }
    LiveSettings& live() { return m_live; }

private:
    void builtInFtpChanged(bool ticked);
    void useFtpFolder();
    /// Raises kBadPortMessage for a port field the save must not write.
    void checkPort() const;
    void writeKey(const SettingsKey& key, std::string_view value) const;
    static std::size_t index(SettingsField field) { return static_cast<std::size_t>(field); }
    void requireKind(SettingsField field, FieldKind kind) const;

    SettingsFiles m_files;
    LiveSettings& m_live;
    FtpSwitch& m_ftp;
    AddressLookup m_localAddress;
    std::array<std::string, kSettingsFieldCount> m_texts;
    std::array<bool, kSettingsFieldCount> m_checked{};
    int m_logItem = kNoItem;
};

} // namespace pt
