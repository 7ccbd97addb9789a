/*
 * Read-only table of every supply of every known printer. Each call to showPrinters rebuilds the
 * table from scratch. A printer gets one row per supply, and each of those rows repeats the
 * printer's name, address, model and state.
 */
#include "snmp/ui/SuppliesWindow.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pt::ui {
namespace {
QString qt(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

SuppliesWindow::SuppliesWindow(QWidget* parent) : QDialog(parent), m_table(new QTableWidget(this)) {
    setObjectName("SuppliesWindow");
    setWindowTitle(QStringLiteral("Расходные материалы"));
    m_table->setObjectName("SuppliesTable");
    m_table->setColumnCount(6);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Принтер"), QStringLiteral("Адрес"), QStringLiteral("Модель"),
                                        QStringLiteral("Состояние"), QStringLiteral("Материал"),
                                        QStringLiteral("Уровень")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    resize(820, 420);
}

// Dropping all rows first keeps a refresh from adding to the previous list.
void SuppliesWindow::showPrinters(const std::vector<snmp::KnownPrinter>& printers) {
    m_table->setRowCount(0);
    auto add = [this](const snmp::KnownPrinter& p, const QString& supply, const QString& level) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        // A printer that did not answer shows kNoAnswer instead of the state from its reading.
        const QString state = p.reading.answered ? qt(p.reading.state()) : QString::fromUtf8(snmp::kNoAnswer);
        int column = 0;
        // QTableWidgetItem shows its text as plain text: names from the network stay text.
        for (const QString& text :
             {qt(p.printer), qt(p.reading.target.text()), qt(p.reading.model), state, supply, level})
            m_table->setItem(row, column++, new QTableWidgetItem(text));
    };
    for (const snmp::KnownPrinter& p : printers) {
        // A printer without supplies still gets one row, with empty material and level cells, so
        // it stays visible.
        if (p.reading.supplies.empty())
            add(p, QString(), QString());
        for (const snmp::Supply& s : p.reading.supplies)
            add(p, qt(s.description), qt(snmp::supplyLevelText(s)));
    }
    // The columns are sized once after all rows are added, not once per row.
    m_table->resizeColumnsToContents();
}

} // namespace pt::ui
