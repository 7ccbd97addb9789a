#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/NetworkLoad.h"
#include "central/CentralPush.h"
#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "ftp/AsyncFtpSwitch.h"
#include "ftp/FtpService.h"
#include "settings/LocalAddress.h"

#include <ctime>
#include <utility>

namespace pt {

namespace {
// A local wall-clock moment as the user's short date.
std::string localDateText(history::LocalSeconds at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    gmtime_r(&t, &tm); // local seconds count the local wall clock as if it were UTC
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, LocaleFormat::current().datePattern.c_str(), &tm);
    return std::string(buffer, n);
}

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
    // The history is written through the printer store's connection, in each operation's own transaction, and
    // each of those transactions queues what it changed for the central server before it commits.
    m_history.useConnection(m_store.connection());
    central::queueWithEachChange(m_history, m_home / "system.ini");
    m_history.setAfterCommit([this] { wakeCentralSender(); });
    m_records.setToday([this] { return localDateText(m_history.now()); });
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

void ServerCore::setReadOnly() {
    m_store.setReadOnly();
}

std::filesystem::path ServerCore::repairSideFile() {
    m_store.openPrinterTable();
    m_store.openJournal();
    std::filesystem::path kept = m_store.committedSideFile().rebuild(m_store.printers().rows());
    m_figures.restore(m_store.loadSideFile());
    return kept;
}

ServerCore::~ServerCore() {
    m_centralSender.reset();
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
    // The history shares the stores' connection: a damaged one stops the start here, by name, before any write.
    m_history.database(!m_store.readOnly());
    // 10. Caption.
    view.setCaption(std::string("pagetally server ver. ") + kVersion);
    // 11. The built-in FTP server starts with the settings load (loadSettings), once the account and the data
    // folder it serves are read: a server started earlier would accept an empty account.
    // 12. The summary figures stored in bd.ini (a damaged bd.ini stops the start here, by name).
    m_figures.restore(m_store.loadSideFile());
}

PassResult ServerCore::runLoad(PassObserver* observer, const SelectedValues& selected) {
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::vector<snmp::PrinterReading>> polled;
    std::string pollError;
    {
        std::lock_guard lock(m_pollMutex);
        polled = std::exchange(m_polled, std::nullopt);
        pollError = std::exchange(m_pollError, {});
    }
    const NetworkLoad network(m_home, std::move(polled));
    // One moment for the whole load, taken at its start: the rows' date, the history's records and the warnings.
    const history::LocalSeconds at = m_history.now();
    IngestionPass pass(m_store, m_figures, observer);
    pass.setToday(localDateText(at));
    pass.setPolledReports(network.reports());
    std::optional<std::vector<history::PrinterWarning>> warnings;
    // The history's records and the warnings are part of the load's transaction: a history that cannot be
    // written fails the whole load, which then changes nothing.
    PassResult result = pass.run(std::filesystem::path(m_live.dataFolder()), selected, [&](PassResult& pass) {
        try {
            // The network printers are marked before the warnings are made: one that did not answer is silent
            // ("нет ответа"), not a report file left unread. Marked in place, once: the result keeps the marks.
            network.mark(pass.loaded);
            m_history.appendLoad(pass.loaded, at);
            warnings = history::WarningBook(m_history).update(
                pass.loaded, pass.passedOver, history::WarningLimits::fromSystemIni(m_home / "system.ini"),
                network.warnings(), at);
        } catch (const std::exception& e) {
            throw Error(std::string(kHistoryNotWritten) + ": " + e.what());
        }
    });
    if (!pollError.empty()) {
        result.messages.push_back(pollError);
        if (observer)
            observer->message(pollError);
    }
    if (result.status == PassStatus::Done) {
        m_warnings = std::move(warnings);
        // Queued after the load's stores are committed and sent on the notifier's own thread; a failure is only a
        // message.
        if (auto text = m_notifier.afterLoad(m_history, *m_warnings, [this] { return journalMarks(); });
            !text.empty())
            result.messages.push_back(text);
    } else {
        m_warnings.reset();
    }
    if (m_loadListener)
        m_loadListener(began);
    return result;
}

LoadReport ServerCore::loadWhenFree(PassObserver* observer) {
    if (networkPollDue())
        pollNetworkPrinters(); // before the hold: the network is waited on by no lock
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

void ServerCore::wakeCentralSender() {
    if (m_centralSender)
        m_centralSender->notify();
}

void ServerCore::startCentralSender() {
    if (!m_centralSender)
        m_centralSender = std::make_unique<central::CentralSender>(m_home);
}

std::string ServerCore::centralStatusLine() const {
    return m_centralSender ? m_centralSender->statusLine() : std::string();
}

void ServerCore::pushCentralBeforeExit(std::ostream& err) {
    central::pushBeforeExit(m_home, err);
}

} // namespace pt
