/*
 * Builds the polling settings from the [snmp] section of system.ini. Each key is read trimmed, and
 * a blank key keeps the struct's default. An unknown version or protocol, or v3 credentials that
 * cannot be used, throw Error naming the key. An unparsable or out-of-range timeout or retry count
 * is ignored silently.
 */
#include "snmp/SnmpSettings.h"

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"
#include "settings/IniFile.h"

namespace pt::snmp {
namespace {

// Every refusal message starts "system.ini [snmp] <key>: ", so the user sees which key to correct.
[[noreturn]] void refuse(const std::string& key, const std::string& why) {
    throw Error("system.ini [snmp] " + key + ": " + why);
}

} // namespace

SnmpSettings SnmpSettings::fromSystemIni(const std::filesystem::path& systemIni) {
    SnmpSettings s;
    IniDocument doc;
    try {
        doc = IniFile(systemIni).load();
    } catch (const std::exception&) {
        return s; // an unreadable settings file polls nothing
    }
    // The key is trimmed, so a key holding only spaces counts as blank.
    auto value = [&doc](const char* key) { return std::string(text::trim(doc.read("snmp", key))); };
    s.printers = value("printers");
    if (std::string community = value("community"); !community.empty())
        s.community = community;
    // "2", "2c" and a blank key all keep the default V2c.
    const std::string version = value("version");
    if (version == "1")
        s.version = Version::V1;
    else if (version == "3")
        s.version = Version::V3;
    else if (!version.empty() && version != "2c" && version != "2")
        refuse("version", "«" + version + "» — ожидается 1, 2c или 3");
    s.user = value("user");
    s.authPassword = value("auth_password");
    s.privPassword = value("priv_password");
    // The value is upper-cased before the check, so "sha" is accepted and stored as "SHA".
    if (std::string p = text::toUpperAscii(value("auth_protocol")); !p.empty()) {
        if (p != "SHA" && p != "MD5")
            refuse("auth_protocol", "«" + p + "» — ожидается SHA или MD5");
        s.authProtocol = p;
    }
    if (std::string p = text::toUpperAscii(value("priv_protocol")); !p.empty()) {
        if (p != "AES" && p != "DES")
            refuse("priv_protocol", "«" + p + "» — ожидается AES или DES");
        s.privProtocol = p;
    }
    // The user and password checks run only for version 3; for v1 and v2c these fields are read
    // but never checked.
    if (s.version == Version::V3) {
        if (s.user.empty())
            refuse("user", "для версии 3 нужно имя пользователя");
        // net-snmp refuses pass phrases shorter than 8 characters.
        if (!s.authPassword.empty() && s.authPassword.size() < 8)
            refuse("auth_password", "пароль короче 8 символов");
        if (!s.privPassword.empty() && s.privPassword.size() < 8)
            refuse("priv_password", "пароль короче 8 символов");
        // A privacy password without an authentication password is refused, because encryption
        // needs both.
        if (!s.privPassword.empty() && s.authPassword.empty())
            refuse("priv_password", "шифрование требует и auth_password");
    }
    // An unparsable or out-of-range timeout keeps the 1500 ms default: "5" is below 10, so it is
    // ignored.
    if (auto t = tryParseInt32(value("timeout_ms")); t && *t >= 10 && *t <= 60000)
        s.timeoutMs = *t;
    if (auto r = tryParseInt32(value("retries")); r && *r >= 0 && *r <= 10)
        s.retries = *r;
    return s;
}

} // namespace pt::snmp
