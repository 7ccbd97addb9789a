#pragma once
// The program's core objects and its start-up sequence, shared by the window and the headless program.

#include "app/WebAddresses.h"
#include "history/HistoryStore.h"
#include "history/Statistics.h"
#include "history/Warnings.h"
#include "notify/Notifier.h"
#include "records/PrinterRecords.h"
#include "service/BusyGuard.h"
#include "service/LoadReport.h"
#include "settings/FtpSwitch.h"
#include "settings/LiveSettings.h"
#include "settings/SettingsModel.h"
#include "snmp/PrinterReading.h"
#include "store/IngestionPass.h"
#include "store/PrinterStore.h"
#include "store/SummaryFigures.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pt {

namespace central {
class CentralSender;
}

namespace ftp {
class AsyncFtpSwitch;
class FtpService;
} // namespace ftp

inline constexpr const char* kVersion = "1.11";

/// What the start-up sequence shows; the window implements it, the headless program ignores it.
class StartupView {
public:
    virtual ~StartupView() = default;
    /// The grid's column titles (after the printer table is open).
    virtual void setColumnTitles() {}
    /// The window caption, "pagetally server ver. 1.11".
    virtual void setCaption(const std::string& caption) {}
    /// Step 3: the update check. The window starts it on a worker thread; without a window it does not run.
    virtual void startUpdateCheck() {}
    /// Step 4: the banner list and the rotation, likewise.
    virtual void startBanner() {}
};

/// Everything the program keeps from start-up to exit: the program folder, the printer store, the summary
/// figures, the settings (whose data folder, login and password are live) and the built-in FTP server.
class ServerCore {
public:
    /// Serve: the FTP server runs as the settings say. ServeInBackground: the same, for a window, which must not
    /// wait: starts, stops and the local-address look-up run on worker threads (the status line shows how they
    /// ended). Off: no FTP server.
    enum class Ftp { Serve, ServeInBackground, Off };

    explicit ServerCore(std::filesystem::path programFolder, Ftp ftp = Ftp::Serve,
                        history::HistoryClock clock = history::HistoryClock::system());
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    const std::filesystem::path& programFolder() const { return m_home; }
    /// Before start-up: the reading commands (--journal, --export) open every store read-only and change no file.
    void setReadOnly();
    /// bd.ini written again from the databases, the damaged file kept beside it (its path returned; empty when
    /// there was none), and the stored figures shown again. Opens the tables when start-up has not.
    std::filesystem::path repairSideFile();
    PrinterStore& store() { return m_store; }
    SummaryFigures& figures() { return m_figures; }
    /// The record operations on the store (comments, deletion, reset, cartridges, journal).
    PrinterRecords& records() { return m_records; }
    LiveSettings& live() { return m_live; }
    SettingsModel& settings() { return m_settings; }
    FtpSwitch& ftp() { return *m_ftp; }
    /// The built-in FTP server, or nullptr when this program serves none (--load).
    ftp::FtpService* ftpService() { return m_ftpService; }
    const std::string& vendorUrl() const { return m_web.vendor; }
    /// The vendor's site, the banner list and the advertising link (set by start-up step 1).
    const WebAddresses& webAddresses() const { return m_web; }
    /// The history of loads and cartridge events (bdd/history.db), for use on this thread.
    history::HistoryStore& history() { return m_history; }

    /// The main window's start-up, in order: program folder and vendor address, update check, banner,
    /// folders and tables, column titles, caption, the FTP server when system.ini says so, and the figures.
    /// The first failing step raises its error and the steps after it do not run.
    void runStartup(StartupView& view);

    /// The settings window's own start-up: both settings files into the fields (may start the FTP server).
    void loadSettings() { m_settings.load(); }

    /// One load of the data folder as the settings hold it now, with its history records and warnings in the same
    /// transaction: when the history cannot be written, the load fails whole with kHistoryNotWritten and changes
    /// nothing. The caller holds busy() for it.
    PassResult runLoad(PassObserver* observer, const SelectedValues& selected = {});
    static constexpr const char* kHistoryNotWritten = "История загрузок не записана";

    /// The data-quality warnings as the last load left them (read from the history at the first call), without
    /// those dismissed.
    const std::vector<history::PrinterWarning>& warnings();
    /// "Скрыть": the warning stays hidden until its cause changes. Raises when the history cannot be written.
    void dismissWarning(const history::PrinterWarning& warning);
    /// Held while a load or a record operation runs, whoever started it; neither starts while it is held.
    BusyGuard& busy() { return m_busy; }
    /// One load when nothing else runs (busy() held for it), as the command line shows it; started == false
    /// when something else runs.
    LoadReport loadWhenFree(PassObserver* observer = nullptr);
    /// A load's result as --load prints it: the six figures on standard output; the messages and the failure
    /// on standard error (for a missing data folder, also which folder was looked for and what names it).
    LoadReport reportOf(const PassResult& result) const;
    /// Messages about new warnings and cartridges due (system.ini [notify]), queued after each completed load.
    notify::Notifier& notifier() { return m_notifier; }
    /// Polls the network printers of system.ini [snmp] and keeps their readings for the next runLoad (which
    /// otherwise loads them with their stored values, as printers that did not answer). Waits on the network:
    /// call it off the window's thread and without holding busy(). A failure (settings that cannot be read)
    /// becomes a message of the next load and is returned.
    std::string pollNetworkPrinters(const std::atomic<bool>* stop = nullptr);
    /// True when system.ini names network printers and no poll's readings wait for the next load.
    bool networkPollDue();

    /// Hears of every load that ran, with the time it began (the scheduled loads count from it).
    void setLoadListener(std::function<void(std::chrono::steady_clock::time_point began)> listener) {
        m_loadListener = std::move(listener);
    }

    /// Wakes the central server's sender; run after each committed change of the history. The change's records
    /// for the central server were queued inside its own transaction (central::queueWithEachChange), so none is
    /// committed without them.
    void wakeCentralSender();
    /// The background sender of the history to the central server, for a program that keeps running.
    void startCentralSender();
    /// The sender's line for the status bar; empty while the central server takes the history (or none is set).
    std::string centralStatusLine() const;
    /// Before a command ends: sends what is queued, waiting at most 15 s; says on err what stays queued.
    void pushCentralBeforeExit(std::ostream& err);
    /// The cartridge replacements of the journal, dated (none while the journal is not open).
    std::vector<history::ReplacementMark> journalMarks();

private:
    std::filesystem::path m_home;
    WebAddresses m_web;
    PrinterStore m_store;
    SummaryFigures m_figures;
    PrinterRecords m_records{m_store, m_figures};
    LiveSettings m_live;
    std::unique_ptr<FtpSwitch> m_ftp;
    ftp::FtpService* m_ftpService;                        // m_ftp itself when it is the built-in server
    std::unique_ptr<ftp::AsyncFtpSwitch> m_backgroundFtp; // in front of m_ftp for the settings, ServeInBackground
    SettingsModel m_settings;
    history::HistoryStore m_history;
    std::optional<std::vector<history::PrinterWarning>> m_warnings;
    BusyGuard m_busy;
    std::function<void(std::chrono::steady_clock::time_point)> m_loadListener;
    std::unique_ptr<central::CentralSender> m_centralSender;
    notify::Notifier m_notifier{m_home};
    std::mutex m_pollMutex; // guards the two below: a poll's thread hands them to the load's
    std::optional<std::vector<snmp::PrinterReading>> m_polled;
    std::string m_pollError;
};

/// A runner that first polls the network printers on the calling thread (the schedule's or the load socket's),
/// then runs the load through `runner`.
LoadRunner pollingFirst(ServerCore& core, LoadRunner runner);

} // namespace pt
