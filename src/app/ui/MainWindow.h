#pragma once
// The main window TForm1: the grid of the printer table, the record buttons, the comment box, the sort list, the
// summary figures, the banner and the menu. A thin view over ServerCore.

#include "app/Startup.h"

#include <QMainWindow>
#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace pt::ui {

class GridColumns;
class PrinterTableModel;

class MainWindow : public QMainWindow, private StartupView {
    Q_OBJECT
public:
    explicit MainWindow(ServerCore& core, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The start-up sequence (FormCreate); an error is shown in a message box and ends it there.
    void formCreate();

    /// What "Настройки" shows (the settings window, modally); set by the program.
    void setShowSettings(std::function<void()> show) { m_showSettings = std::move(show); }

    /// Makes the window no larger than the screen's free area (frame included, down to its least size) and centres
    /// it there.
    void fitInto(const QRect& available);

    /// Shows the six figures of the core again.
    void showFigures();

    /// "Загрузить данные в базу": one load of the data folder. The window repaints and the progress bar moves
    /// while it runs; the user's input is dropped until it ends, and its messages are shown after it.
    void Button13Click();
    bool isLoading() const { return m_loading; }

    PrinterTableModel* gridModel() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setColumnTitles() override;
    void setCaption(const std::string& caption) override;

    void buildControls();
    void buildMenu();
    void layoutControls();
    /// Ctrl+Delete in the grid: asks "Delete record?" and deletes the current row of the shown data set.
    void deleteCurrentGridRow();

    ServerCore& m_core;
    std::function<void()> m_showSettings;
    PrinterTableModel* m_model = nullptr;

    QWidget* m_client = nullptr;
    QTableView* m_grid = nullptr; // DBGrid1
    GridColumns* m_columns = nullptr;
    QPushButton* m_button13 = nullptr;
    QPushButton* m_button2 = nullptr;
    QPushButton* m_button4 = nullptr;
    QPushButton* m_button1 = nullptr;
    QComboBox* m_comboBox4 = nullptr;
    QLabel* m_label2 = nullptr;
    QLabel* m_label1 = nullptr;
    QPlainTextEdit* m_memo1 = nullptr;
    QPushButton* m_button3 = nullptr;
    std::array<QLabel*, 6> m_figureCaptions{};
    std::array<QLabel*, 6> m_figureValues{};
    QLabel* m_image2 = nullptr;
    QLabel* m_label3 = nullptr; // the current banner link, never shown
    QProgressBar* m_gauge1 = nullptr;
    QLabel* m_ftpStatus = nullptr;
    bool m_loading = false;
    SelectedValues m_selected; // the grid row clicked last, for the load's record
};

} // namespace pt::ui
