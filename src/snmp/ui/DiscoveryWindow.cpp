/*
 * Dialog that searches a typed address range for printers and saves the chosen ones to the
 * configuration. find() starts a worker thread that runs discoverPrinters on copies of the folder,
 * the range text and the shared stop flag. The worker posts its result back as a queued call, and
 * showFound then fills the table on the GUI thread. addChosen passes the ticked rows' targets to
 * addToConfigured. m_searching keeps a second search from starting while one runs, and the
 * destructor raises the stop flag and joins the worker.
 */
#include "snmp/ui/DiscoveryWindow.h"

#include "common/ui/MessageBox.h"
#include "snmp/Discovery.h"
#include "snmp/NetworkPrinters.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pt::ui {
namespace {
QString qt(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

DiscoveryWindow::DiscoveryWindow(std::filesystem::path programFolder, QWidget* parent)
    : QDialog(parent), m_home(std::move(programFolder)), m_range(new QLineEdit(this)),
      m_find(new QPushButton(QStringLiteral("Найти"), this)),
      m_add(new QPushButton(QStringLiteral("Добавить выбранные"), this)), m_table(new QTableWidget(this)),
      m_status(new QLabel(this)) {
    setObjectName("DiscoveryWindow");
    setWindowTitle(QStringLiteral("Найти принтеры в сети"));
    m_range->setObjectName("RangeEdit");
    m_range->setPlaceholderText(QStringLiteral("192.168.1.0/24 или 192.168.1.10-192.168.1.40"));
    m_find->setObjectName("FindButton");
    m_add->setObjectName("AddButton");
    // Adding stays off until a search has found at least one printer.
    m_add->setEnabled(false);
    m_status->setObjectName("DiscoveryStatus");
    // Plain text, so error messages and names from the network are never read as rich text.
    m_status->setTextFormat(Qt::PlainText);
    m_table->setObjectName("FoundTable");
    m_table->setColumnCount(5);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Адрес"), QStringLiteral("Имя"), QStringLiteral("Модель"),
                                        QStringLiteral("Серийный номер"), QStringLiteral("Страниц")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Адреса:"), this));
    top->addWidget(m_range, 1);
    top->addWidget(m_find);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    resize(760, 400);
    connect(m_find, &QPushButton::clicked, this, &DiscoveryWindow::find);
    // Pressing Enter in the range field starts a search, as the button does.
    connect(m_range, &QLineEdit::returnPressed, this, &DiscoveryWindow::find);
    connect(m_add, &QPushButton::clicked, this, &DiscoveryWindow::addChosen);
}

DiscoveryWindow::~DiscoveryWindow() {
    // m_stop is shared with the worker, so the worker can still read the flag while the window is
    // being destroyed. Once it is set, the worker skips posting its result, and join waits for
    // discoverPrinters, which also gets the flag, to return.
    m_stop->store(true);
    if (m_worker.joinable())
        m_worker.join();
}

void DiscoveryWindow::find() {
    if (m_searching)
        return;
    // m_searching becomes false only in showFound, which runs after the worker has posted its
    // result, so this join waits only for the thread to exit.
    if (m_worker.joinable())
        m_worker.join(); // the last search has ended: its answer is shown
    m_searching = true;
    m_find->setEnabled(false);
    m_add->setEnabled(false);
    // Only the table is cleared here; m_found keeps the old readings until showFound replaces
    // them, which is why addChosen checks both sizes.
    m_table->setRowCount(0);
    m_status->setText(QStringLiteral("Поиск..."));
    // The poll waits on the network: a worker thread runs it and hands its answer back by a queued call.
    QPointer<DiscoveryWindow> self(this);
    // The lambda captures copies, so the thread never touches the widgets; self is a QPointer, so
    // later code can tell whether the window is gone.
    m_worker = std::thread([self, home = m_home, range = m_range->text().toStdString(), stop = m_stop] {
        std::vector<snmp::PrinterReading> found;
        std::string error;
        try {
            found = snmp::discoverPrinters(home, range, stop.get());
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (stop->load())
            return; // the window is going: nothing to show
        // self.data() is the context object, so the call runs on the window's thread; self is
        // checked again when that call runs.
        QMetaObject::invokeMethod(
            self.data(),
            [self, found = std::move(found), error]() mutable {
                if (self)
                    self->showFound(std::move(found), error);
            },
            Qt::QueuedConnection);
    });
}

void DiscoveryWindow::showFound(std::vector<snmp::PrinterReading> found, const std::string& error) {
    m_searching = false;
    m_find->setEnabled(true);
    m_found = std::move(found);
    // On an error the table stays empty, as find() left it, and Add stays disabled; Find was
    // already re-enabled above.
    if (!error.empty()) {
        m_status->setText(qt(error));
        return;
    }
    for (const snmp::PrinterReading& r : m_found) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        int column = 0;
        for (const std::string& text :
             {r.target.text(), r.name, r.model, r.serial, r.pages ? std::to_string(*r.pages) : std::string()}) {
            auto* item = new QTableWidgetItem(qt(text));
            // Only the address column has a checkbox, and every found printer starts out ticked.
            if (column == 0) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Checked);
            }
            m_table->setItem(row, column++, item);
        }
    }
    m_table->resizeColumnsToContents();
    m_status->setText(QStringLiteral("Найдено принтеров: %1").arg(m_found.size()));
    m_add->setEnabled(!m_found.empty());
}

void DiscoveryWindow::addChosen() {
    std::vector<snmp::PollTarget> chosen;
    // Table row n stands for m_found[n]; the loop stops at whichever of the two is shorter.
    for (int row = 0; row < m_table->rowCount() && static_cast<std::size_t>(row) < m_found.size(); ++row)
        if (m_table->item(row, 0)->checkState() == Qt::Checked)
            chosen.push_back(m_found[static_cast<std::size_t>(row)].target);
    if (chosen.empty())
        return;
    try {
        snmp::addToConfigured(m_home, chosen);
    } catch (const std::exception& e) {
        // On failure the message is shown and Add stays enabled, so the user can try again.
        MessageBox::show(this, qt(e.what()));
        return;
    }
    m_status->setText(QStringLiteral("Добавлено в [snmp] printers: %1").arg(chosen.size()));
    // Add stays off after a successful save until the next search finds printers.
    m_add->setEnabled(false);
}

} // namespace pt::ui
