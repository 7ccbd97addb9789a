#pragma once
// The window "Цены": each printer kind's price of a page and its history; a price set here applies from today.
// A view over PriceBook.

#include "history/Prices.h"

#include <QDialog>
#include <filesystem>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace pt::ui {

class PricesWindow : public QDialog {
    Q_OBJECT
public:
    PricesWindow(std::filesystem::path historyFile, history::Day today, QWidget* parent = nullptr);
    ~PricesWindow() override;

    /// Reads the prices and the known kinds again.
    void refresh();
    /// The history the window changes, so that the program can add its own work to each change.
    history::HistoryStore& history() { return m_history; }

    static constexpr const char* kTitle = "Цены";

private:
    void setPrice();
    void clearPrice();

    history::HistoryStore m_history;
    history::Day m_today;
    QTableWidget* m_table = nullptr;
    QComboBox* m_kind = nullptr;
    QRadioButton* m_perPage = nullptr;
    QRadioButton* m_byCartridge = nullptr;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_yield = nullptr;
    QPushButton* m_set = nullptr;
    QPushButton* m_clear = nullptr;
};

} // namespace pt::ui
