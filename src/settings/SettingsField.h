#pragma once
// The fields of the settings window, named after its controls, and the kind of value each one holds.

#include <array>
#include <cstddef>
#include <string_view>

namespace pt {

/// One field of the settings window. The names are the window's control names.
enum class SettingsField {
    Edit6,     ///< data folder
    CheckBox2, ///< use the built-in FTP server
    Edit1,     ///< client agents' log folder
    ComboBox1, ///< all logs in one file, or logs split by date
    CheckBox1, ///< copy files sent to print
    SpinEdit1, ///< delete old files after this many days
    CheckBox3, ///< delete logs when the file is deleted
    CheckBox4, ///< send the data by FTP
    Edit2,     ///< FTP server address
    Edit3,     ///< FTP port
    Edit4,     ///< FTP user name
    Edit5,     ///< FTP password
    SpinEdit2, ///< synchronisation interval in minutes
    CheckBox5, ///< monitor only local printers
    Edit7,     ///< printers not to watch, comma separated
    SpinEdit3, ///< load the data every this many minutes and after changes (0: only by hand)
};

inline constexpr std::size_t kSettingsFieldCount = 16;

/// What a field holds: text as typed, a tick, a chosen list item, or a number kept as the text typed into it.
enum class FieldKind { Text, Check, Choice, Number };

struct SettingsFieldInfo {
    SettingsField field;
    std::string_view name;
    FieldKind kind;
};

inline constexpr std::array<SettingsFieldInfo, kSettingsFieldCount> kSettingsFields{{
    {SettingsField::Edit6, "Edit6", FieldKind::Text},
    {SettingsField::CheckBox2, "CheckBox2", FieldKind::Check},
    {SettingsField::Edit1, "Edit1", FieldKind::Text},
    {SettingsField::ComboBox1, "ComboBox1", FieldKind::Choice},
    {SettingsField::CheckBox1, "CheckBox1", FieldKind::Check},
    {SettingsField::SpinEdit1, "SpinEdit1", FieldKind::Number},
    {SettingsField::CheckBox3, "CheckBox3", FieldKind::Check},
    {SettingsField::CheckBox4, "CheckBox4", FieldKind::Check},
    {SettingsField::Edit2, "Edit2", FieldKind::Text},
    {SettingsField::Edit3, "Edit3", FieldKind::Text},
    {SettingsField::Edit4, "Edit4", FieldKind::Text},
    {SettingsField::Edit5, "Edit5", FieldKind::Text},
    {SettingsField::SpinEdit2, "SpinEdit2", FieldKind::Number},
    {SettingsField::CheckBox5, "CheckBox5", FieldKind::Check},
    {SettingsField::Edit7, "Edit7", FieldKind::Text},
    {SettingsField::SpinEdit3, "SpinEdit3", FieldKind::Number},
}};

constexpr const SettingsFieldInfo& fieldInfo(SettingsField field) {
    return kSettingsFields[static_cast<std::size_t>(field)];
}

} // namespace pt
