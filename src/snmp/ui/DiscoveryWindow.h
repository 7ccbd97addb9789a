#pragma once
// "Найти принтеры в сети": probes a range of addresses on a worker thread, lists the printers that answer, and
// adds the chosen ones to system.ini [snmp] printers.

#include "snmp/PrinterReading.h"

#include <QDialog>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace pt::ui {

class DiscoveryWindow : public QDialog {
    Q_OBJECT
public:
    DiscoveryWindow(std::filesystem::path programFolder, QWidget* parent = nullptr);
    ~DiscoveryWindow() override; // stops a search and waits for its thread

    /// "Найти": starts the search of the range typed (refused while one runs).
    void find();
    /// "Добавить выбранные": the ticked printers into system.ini.
    void addChosen();
    /// True while a search runs.
    bool searching() const { return m_searching; }

private:
    void showFound(std::vector<snmp::PrinterReading> found, const std::string& error);

    std::filesystem::path m_home;
    QLineEdit* m_range;
    QPushButton* m_find;
    QPushButton* m_add;
    QTableWidget* m_table;
    QLabel* m_status;
    std::vector<snmp::PrinterReading> m_found;
    bool m_searching = false;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::thread m_worker; // declared last: joined first
};

} // namespace pt::ui
