/*
 * Reads the [web] section of the program folder's system.ini into WebSettings, trimming every
 * value and keeping the struct's defaults where a key is absent or its text does not parse.
 * storePassword writes only hashPassword's result into the same file and key, so the next
 * fromProgramFolder returns that hash as passwordHash. passwordFromInput takes one line from a
 * stream, for a password typed or piped on standard input.
 */
#include "web/WebSettings.h"

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"
#include "settings/IniFile.h"
#include "settings/SettingsFiles.h"
#include "web/PasswordHash.h"

#include <istream>

namespace pt::web {

namespace {
// An empty name gives an empty path, which WebSettings::https counts as not given. An absolute
// name is kept as it is, and a relative one such as "cert.pem" becomes programFolder/cert.pem.
std::filesystem::path inFolder(const std::filesystem::path& folder, const std::string& file) {
    if (file.empty())
        return {};
    const std::filesystem::path path(file);
    return path.is_absolute() ? path : folder / path;
}
} // namespace

WebSettings WebSettings::fromProgramFolder(const std::filesystem::path& programFolder) {
    const IniFile ini(SettingsFiles(programFolder).systemIni());
    WebSettings settings;
    const std::string active(text::trim(ini.readString(kSection, "active", "false")));
    // The comparison is exact, so only "true", "yes" or "1" turn the view on; "True", "on" or a
    // missing key leave it off.
    settings.active = active == "true" || active == "yes" || active == "1";
    // When tryParseInt32 yields nothing, for example for an empty or non-numeric value, the
    // default 8080 stays.
    if (auto port = tryParseInt32(text::trim(ini.readString(kSection, "port"))))
        settings.port = *port;
    settings.address = std::string(text::trim(ini.readString(kSection, "address")));
    // Folds "all" into the empty address, so both spellings mean every address.
    if (settings.address == "all")
        settings.address.clear();
    settings.passwordHash = std::string(text::trim(ini.readString(kSection, "password_hash")));
    settings.certificate = inFolder(programFolder, std::string(text::trim(ini.readString(kSection, "certificate"))));
    settings.key = inFolder(programFolder, std::string(text::trim(ini.readString(kSection, "key"))));
    return settings;
}

void storePassword(const std::filesystem::path& programFolder, std::string_view password) {
    if (password.empty())
        throw Error(kEmptyPassword);
    IniFile(SettingsFiles(programFolder).systemIni()).writeString(kSection, "password_hash", hashPassword(password));
}

std::string passwordFromInput(std::istream& in) {
    std::string line;
    std::getline(in, line);
    // Drops a trailing carriage return, so a line ended by CR LF is hashed without it.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace pt::web
