#pragma once
// The program's core objects and its start-up sequence, shared by the window and the headless program.

#include "settings/FtpSwitch.h"
#include "settings/LiveSettings.h"
#include "store/PrinterStore.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace pt {

inline constexpr const char* kVersion = "1.11";

/// What the start-up sequence shows; the window implements it, the headless program ignores it.
class StartupView {
public:
    virtual ~StartupView() = default;
    /// The grid's column titles (after the printer table is open).
    virtual void setColumnTitles() {}
    /// The window caption, "pagetally server ver. 1.11".
    virtual void setCaption(const std::string& caption) {}
    /// The six summary figures were restored.
    virtual void figuresRestored() {}
};

/// Everything the program keeps from start-up to exit: the program folder, the printer store, the live
/// settings and the FTP switch.
class ServerCore {
public:
    ServerCore(std::filesystem::path programFolder, std::unique_ptr<FtpSwitch> ftp);
    ~ServerCore();

    const std::filesystem::path& programFolder() const { return m_home; }
    PrinterStore& store() { return m_store; }
    LiveSettings& live() { return m_live; }
    FtpSwitch& ftp() { return *m_ftp; }
    std::string vendorUrl() const { return m_vendorUrl; }

    /// The shown summary figures, in display order.
    std::array<std::string, 6>& figures() { return m_figures; }

    /// The main window's start-up, in order: program folder and vendor address, update check, banner,
    /// folders and tables, column titles, caption, the FTP server when system.ini says so, and the figures.
    /// The first failing step raises its error and the steps after it do not run.
    void runStartup(StartupView& view);

private:
    std::filesystem::path m_home;
    std::string m_vendorUrl;
    PrinterStore m_store;
    LiveSettings m_live;
    std::unique_ptr<FtpSwitch> m_ftp;
    std::array<std::string, 6> m_figures{"0", "0", "0", "0", "0", "0"};
};

/// True when key active of section ftp_server of system.ini switches the built-in FTP server on: the value
/// contains "true", letter case as written.
bool ftpSwitchedOn(const std::filesystem::path& programFolder);

} // namespace pt
