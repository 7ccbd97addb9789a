#include "central/CentralSettings.h"

#include "common/Text.h"
#include "settings/IniFile.h"

#include <unistd.h>

namespace pt::central {

std::string CentralSettings::hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "office";
    return name;
}

void CentralSettings::save(const std::filesystem::path& systemIni) const {
    const IniFile ini(systemIni);
    ini.writeString(kSection, "url", text::trim(url));
    ini.writeString(kSection, "office", text::trim(office));
}

CentralSettings CentralSettings::fromSystemIni(const std::filesystem::path& systemIni) {
    CentralSettings s;
    try {
        const IniFile ini(systemIni);
        s.url = std::string(text::trim(ini.readString(kSection, "url")));
        s.office = std::string(text::trim(ini.readString(kSection, "office")));
    } catch (const std::exception&) {
        // An unreadable settings file: nothing is sent.
    }
    if (s.office.empty())
        s.office = hostName();
    return s;
}

} // namespace pt::central
