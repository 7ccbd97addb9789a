#include "app/Startup.h"

#include "settings/IniFile.h"

namespace pt {

ServerCore::ServerCore(std::filesystem::path programFolder, std::unique_ptr<FtpSwitch> ftp)
    : m_home(std::move(programFolder)), m_store(m_home), m_ftp(ftp ? std::move(ftp) : std::make_unique<NullFtpSwitch>()) {}

ServerCore::~ServerCore() {
    try {
        m_ftp->stop();
    } catch (...) {
    }
}

bool ftpSwitchedOn(const std::filesystem::path& programFolder) {
    auto active = IniFile(programFolder / "system.ini").readString("ftp_server", "active");
    return active.find("true") != std::string::npos;
}

void ServerCore::runStartup(StartupView& view) {
    // 1. Version, program folder, vendor web address. 2. The table engine needs no working folders of its own.
    m_vendorUrl = PT_VENDOR_URL;
    // 3, 4. The update check and the banner list ask the vendor's hosts, which this build leaves unset.
    // 5, 6. Folder bdd and the printer table.
    m_store.openPrinterTable();
    // 7. Column titles.
    view.setColumnTitles();
    // 8, 9. Folder bdd_stat and the replacement journal.
    m_store.openJournal();
    // 10. Caption.
    view.setCaption(std::string("pagetally server ver. ") + kVersion);
    // 11. The built-in FTP server, when system.ini switches it on.
    if (ftpSwitchedOn(m_home))
        m_ftp->startFromSettings();
    // 12. The summary figures stored in bd.ini.
    m_figures = m_store.storedFigures();
    view.figuresRestored();
}

} // namespace pt
