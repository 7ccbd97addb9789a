#pragma once
// Which control of the settings window shows each setting: the window's own control names, kept to the window.

#include "settings/SettingsField.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace pt::ui {

/// Every setting and the object name of the control that shows it.
inline constexpr std::array<std::pair<SettingsField, std::string_view>, kSettingsFieldCount> kSettingsControls{{
    {SettingsField::DataFolder, "Edit6"},
    {SettingsField::BuiltInFtp, "CheckBox2"},
    {SettingsField::AgentLogFolder, "Edit1"},
    {SettingsField::AgentLogLayout, "ComboBox1"},
    {SettingsField::AgentCopyPrintedFiles, "CheckBox1"},
    {SettingsField::AgentDeleteAfterDays, "SpinEdit1"},
    {SettingsField::AgentDeleteLogsWithFile, "CheckBox3"},
    {SettingsField::AgentSendByFtp, "CheckBox4"},
    {SettingsField::FtpAddress, "Edit2"},
    {SettingsField::FtpPort, "Edit3"},
    {SettingsField::FtpLogin, "Edit4"},
    {SettingsField::FtpPassword, "Edit5"},
    {SettingsField::SyncIntervalMinutes, "SpinEdit2"},
    {SettingsField::AgentLocalPrintersOnly, "CheckBox5"},
    {SettingsField::AgentIgnoredPrinters, "Edit7"},
    {SettingsField::LoadIntervalMinutes, "SpinEdit3"},
}};

/// The object name of the control that shows `field`.
constexpr std::string_view controlName(SettingsField field) {
    return kSettingsControls[static_cast<std::size_t>(field)].second;
}

/// The setting a control shows; nothing for a control that shows none (a caption, a button).
constexpr std::optional<SettingsField> fieldOfControl(std::string_view name) {
    for (const auto& [field, control] : kSettingsControls)
        if (control == name)
            return field;
    return std::nullopt;
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kSettingsControls.size(); ++i)
            if (static_cast<std::size_t>(kSettingsControls[i].first) != i)
                return false;
        return true;
    }(),
    "kSettingsControls is indexed by SettingsField");

} // namespace pt::ui
