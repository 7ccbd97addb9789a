// The main window's network printers: the poll before the load button's load, the grid's toner column and
// details, the supplies and discovery windows.

#include "app/ui/BackgroundJobs.h"
#include "app/ui/MainWindow.h"
#include "records/ui/PrinterTableModel.h"
#include "snmp/NetworkPrinters.h"
#include "snmp/ui/DiscoveryWindow.h"
#include "snmp/ui/SuppliesWindow.h"

#include <QLabel>

namespace pt::ui {

// Runs pollNetworkPrinters on a worker with the jobs' cancel flag, while m_polling is set and the
// status bar says so. The completion handler clears both and then starts the load button's load,
// so the load always follows the poll.
void MainWindow::pollThenLoad() {
    m_polling = true;
    m_publishStatus->setText(QStringLiteral("Опрос сетевых принтеров..."));
    const std::atomic<bool>* cancel = m_jobs->cancelFlag();
    m_jobs->run<std::string>([this, cancel] { return m_core.pollNetworkPrinters(cancel); },
                             [this](std::string) {
                                 // A poll that failed leaves its message to the load, which shows it.
                                 m_polling = false;
                                 m_publishStatus->clear();
                                 Button13Click();
                             });
}

void MainWindow::showNetworkPrinters() {
    // Builds one toner cell per known printer, keyed by printerIdentity under
    // snmp::kNetworkComputer, and hands the whole map to the grid model. If the supplies window is
    // open, it is refreshed from a second read of the known printers.
    std::unordered_map<std::string, PrinterTableModel::NetworkCell> cells;
    for (const snmp::KnownPrinter& p : snmp::knownPrinters(m_core.programFolder()))
        cells[printerIdentity(snmp::kNetworkComputer, p.printer)] = {
            QString::fromStdString(snmp::tonerText(p.reading)), QString::fromStdString(snmp::detailsText(p.reading)),
            QString::fromUtf8(snmp::kNotReported)};
    m_model->setNetworkRows(std::move(cells));
    if (auto* supplies = qobject_cast<SuppliesWindow*>(m_supplies.data()))
        supplies->showPrinters(snmp::knownPrinters(m_core.programFolder()));
}

void MainWindow::showSupplies() {
    // The window deletes itself on close and the QPointer then becomes null, so the next call
    // creates a fresh window.
    if (!m_supplies) {
        auto* window = new SuppliesWindow(this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_supplies = window;
    }
    static_cast<SuppliesWindow*>(m_supplies.data())->showPrinters(snmp::knownPrinters(m_core.programFolder()));
    m_supplies->show();
    m_supplies->raise();
}

void MainWindow::showDiscovery() {
    // Same single-window pattern as the supplies window: it is created on first use or after it
    // was closed, then shown and raised.
    if (!m_discovery) {
        auto* window = new DiscoveryWindow(m_core.programFolder(), this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_discovery = window;
    }
    m_discovery->show();
    m_discovery->raise();
}

} // namespace pt::ui
