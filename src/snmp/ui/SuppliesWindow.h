#pragma once
// "Расходные материалы": every supply of every network printer, with its level, in one table.

#include "snmp/NetworkPrinters.h"

#include <QDialog>

class QTableWidget;

namespace pt::ui {

class SuppliesWindow : public QDialog {
    Q_OBJECT
public:
    explicit SuppliesWindow(QWidget* parent = nullptr);
    /// Shows these printers: a row per supply (a printer without supplies gets one row of its own).
    void showPrinters(const std::vector<snmp::KnownPrinter>& printers);

private:
    QTableWidget* m_table;
};

} // namespace pt::ui
