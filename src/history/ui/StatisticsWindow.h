#pragma once
// The statistics window: a period, a grouping, the period's table with its total, the stacked bars of the period
// and each printer's cartridge figures. The queries run on a worker thread over a connection of their own.

#include "history/Statistics.h"

#include <QDialog>
#include <QFutureWatcher>
#include <filesystem>
#include <functional>

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace pt::ui {

class StatisticsWindow : public QDialog {
    Q_OBJECT
public:
    /// What one query brings back; error is empty when it succeeded.
    struct Answer {
        int generation = 0;
        history::Statistics statistics;
        std::vector<history::CartridgeFigures> cartridges;
        std::string error;
    };

    /// The journal's replacements are read on this thread (the caller's tables stay on it) at each query.
    StatisticsWindow(std::filesystem::path historyFile, history::Day today,
                     std::function<std::vector<history::ReplacementMark>()> journal, QWidget* parent = nullptr);
    ~StatisticsWindow() override;

    /// Asks again with the period and grouping shown; the answer replaces the shown one when it arrives.
    void refresh();
    /// True while a query runs.
    bool isQuerying() const;
    /// The statistics shown (after the latest answer).
    const history::Statistics& shown() const { return m_shown; }

    /// Writes the table shown as CSV; a failure is shown in a message box. Returns true when written.
    bool exportCsv(const QString& file);
    /// Writes the table shown as an Excel workbook; a failure is shown in a message box.
    bool exportXlsx(const QString& file);
    /// Where "Экспорт в CSV" and "Экспорт в Excel" ask for a file name (the format's extension in, the name out);
    /// tests put in their own.
    void setSaveFileChooser(std::function<QString(const QString& extension)> chooser) {
        m_chooseFile = std::move(chooser);
    }

    static constexpr const char* kTitle = "Статистика";

private:
    void applyPreset();
    void showAnswer(const Answer& answer);
    void showTable();
    void showChart();
    void showCartridges(const std::vector<history::CartridgeFigures>& figures);
    history::Period period() const;
    history::Grouping grouping() const;

    std::filesystem::path m_file;
    history::Day m_today;
    std::function<std::vector<history::ReplacementMark>()> m_journal;
    std::function<QString(const QString&)> m_chooseFile;
    int m_generation = 0;
    int m_running = 0; ///< queries not yet answered
    bool m_settingDates = false;
    history::Statistics m_shown;

    QComboBox* m_period = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_grouping = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_exportXlsx = nullptr;
    QLabel* m_unpriced = nullptr; // "без цены: N стр." under the table
    QLabel* m_status = nullptr;
    QTableWidget* m_table = nullptr;
    QChartView* m_chart = nullptr;
    QTableWidget* m_cartridges = nullptr;
};

} // namespace pt::ui
