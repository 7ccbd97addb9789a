#include "app/Startup.h"

#include "app/CommandLine.h"
#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "ftp/AsyncFtpSwitch.h"
#include "ftp/FtpService.h"
#include "settings/LocalAddress.h"

namespace pt {

namespace {
std::unique_ptr<FtpSwitch> makeSwitch(ServerCore::Ftp mode) {
    if (mode == ServerCore::Ftp::Off)
        return std::make_unique<NullFtpSwitch>();
    return std::make_unique<ftp::FtpService>();
}
} // namespace

ServerCore::ServerCore(std::filesystem::path programFolder, Ftp ftp, history::HistoryClock clock)
    : m_home(std::move(programFolder)), m_store(m_home), m_ftp(makeSwitch(ftp)),
      m_ftpService(dynamic_cast<ftp::FtpService*>(m_ftp.get())),
      m_backgroundFtp(ftp == Ftp::ServeInBackground ? std::make_unique<ftp::AsyncFtpSwitch>(*m_ftp) : nullptr),
      m_settings(m_home, m_live, m_backgroundFtp ? static_cast<FtpSwitch&>(*m_backgroundFtp) : *m_ftp,
                 ftp == Ftp::ServeInBackground ? backgroundLocalIpv4Address() : SettingsModel::AddressLookup{}),
      m_history(history::HistoryStore::fileIn(m_home), std::move(clock)) {
    m_records.setEventHook([this](const CartridgeEvent& event) {
        try {
            m_history.appendEvent(event.undo ? history::HistoryEvent::Undo : history::HistoryEvent::Replacement,
                                  event.id.computer, event.id.printer, event.cartridges);
        } catch (const std::exception& e) {
            throw Error(std::string(kHistoryNotWritten) + ": " + e.what());
        }
    });
    // Deleted printers take their warnings with them.
    m_records.setDeletionHook([this](const std::optional<std::vector<PrinterId>>& printers) {
        m_warnings.reset();
        try {
            history::WarningBook book(m_history);
            if (!printers) {
                book.forgetAll();
                return;
            }
            std::vector<std::pair<std::string, std::string>> names;
            for (const PrinterId& id : *printers)
                names.emplace_back(id.computer, id.printer);
            book.forget(names);
        } catch (const std::exception& e) {
            throw Error(std::string(kHistoryNotWritten) + ": " + e.what());
        }
    });
}

ServerCore::~ServerCore() {
    if (m_backgroundFtp)
        m_backgroundFtp->waitIdle(); // a start still on its way would come after the stop below
    try {
        m_ftp->stop();
    } catch (...) {
    }
}

void ServerCore::runStartup(StartupView& view) {
    // 1. Version, program folder, vendor web address. 2. The table engine needs no working folders of its own.
    m_web = WebAddresses::fromBuildAndEnvironment();
    // 3, 4. The update check and the banner list ask the vendor's hosts (nothing when their addresses are empty).
    view.startUpdateCheck();
    view.startBanner();
    // 5, 6. Folder bdd and the printer table.
    m_store.openPrinterTable();
    // 7. Column titles.
    view.setColumnTitles();
    // 8, 9. Folder bdd_stat and the replacement journal.
    m_store.openJournal();
    // 10. Caption.
    view.setCaption(std::string("pagetally server ver. ") + kVersion);
    // 11. The built-in FTP server starts with the settings load (loadSettings), once the account and the data
    // folder it serves are read: a server started earlier would accept an empty account.
    // 12. The summary figures stored in bd.ini.
    m_figures.restore(m_store.sideFile());
}

PassResult ServerCore::runLoad(PassObserver* observer, const SelectedValues& selected) {
    const auto began = std::chrono::steady_clock::now();
    IngestionPass pass(m_store, m_figures, observer);
    PassResult result = pass.run(std::filesystem::path(m_live.dataFolder()), selected);
    if (result.status == PassStatus::Done) {
        // The load has been stored by now; a history that cannot be written costs only the history's record.
        try {
            m_history.appendLoad(result.loaded);
            m_warnings = history::WarningBook(m_history).update(
                result.loaded, result.passedOver, history::WarningLimits::fromSystemIni(m_home / "system.ini"));
            // Queued after the load is stored and sent on the notifier's own thread; a failure is only a message.
            if (auto text = m_notifier.afterLoad(m_history, *m_warnings, [this] { return journalMarks(); });
                !text.empty())
                result.messages.push_back(text);
        } catch (const std::exception& e) {
            std::string text = std::string(kHistoryNotWritten) + ": " + e.what();
            result.messages.push_back(text);
            if (observer)
                observer->message(text);
        }
    }
    if (m_loadListener)
        m_loadListener(began);
    return result;
}

LoadReport ServerCore::loadWhenFree(PassObserver* observer) {
    auto hold = m_busy.tryHold("load");
    if (!hold)
        return {};
    PassResult result;
    try {
        result = runLoad(observer);
    } catch (const std::exception& e) {
        result.status = PassStatus::Failed;
        result.error = e.what();
    }
    LoadReport report = reportOf(result);
    // The warnings after the figures; they do not change the exit code.
    if (result.status == PassStatus::Done)
        for (const history::PrinterWarning& w : warnings())
            report.err += w.line() + "\n";
    return report;
}

LoadReport ServerCore::reportOf(const PassResult& result) const {
    LoadReport report;
    report.started = true;
    for (const auto& message : result.messages)
        report.err += message + "\n";
    if (result.status != PassStatus::Done) {
        report.exitCode = 1;
        report.err += result.error + "\n";
        if (result.status == PassStatus::NoDataFolder)
            report.err += CommandLine::missingDataFolderHelp(m_live.dataFolder(), m_home) + "\n";
        return report;
    }
    for (int f = 0; f < static_cast<int>(Figure::Count); ++f)
        report.out += std::string(figureCaption(static_cast<Figure>(f))) + ": " +
                      result.figures[static_cast<std::size_t>(f)] + "\n";
    return report;
}

} // namespace pt

namespace pt {

std::vector<history::ReplacementMark> ServerCore::journalMarks() {
    Table& journal = m_store.journal();
    if (!journal.isOpen())
        return {};
    return history::journalMarks(journal.rows(), LocaleFormat::current().datePattern);
}

const std::vector<history::PrinterWarning>& ServerCore::warnings() {
    if (!m_warnings) {
        try {
            m_warnings = history::WarningBook(m_history).current();
        } catch (const std::exception&) {
            m_warnings.emplace(); // an unreadable history has no warnings to show
        }
    }
    return *m_warnings;
}

void ServerCore::dismissWarning(const history::PrinterWarning& warning) {
    history::WarningBook(m_history).dismiss(warning);
    m_notifier.withdraw(m_history, warning);
    m_warnings.reset();
}

} // namespace pt
