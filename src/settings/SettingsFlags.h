#pragma once
// The flag vocabularies of the settings files.

#include <optional>
#include <string_view>

namespace pt {

/// Flags of pagetally.ini: exactly "yes" or "no", lower case. Anything else has no effect (nullopt).
constexpr std::optional<bool> parseYesNo(std::string_view value) {
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    return std::nullopt;
}

constexpr std::string_view yesNoText(bool on) {
    return on ? "yes" : "no";
}

/// The built-in FTP switch of system.ini: on when the value contains "true" anywhere, letter case as written.
constexpr bool parseFtpSwitch(std::string_view value) {
    return value.find("true") != std::string_view::npos;
}

constexpr std::string_view ftpSwitchText(bool on) {
    return on ? "true" : "false";
}

} // namespace pt
