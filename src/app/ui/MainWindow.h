#pragma once
// The main window TForm1: the grid of the printer table, the record buttons, the comment box, the sort list, the
// summary figures, the banner and the menu. A thin view over ServerCore.

#include "app/Startup.h"
#include "records/GridView.h"
#include "records/Selection.h"

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace pt::ui {

class BackgroundJobs;
class WebShell;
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
    /// What "О программе" → "О программе" shows (the about box, modally); set by the program.
    void setShowAbout(std::function<void()> show) { m_showAbout = std::move(show); }
    /// The update check, the banner and the menu links.
    WebShell* webShell() const { return m_shell.get(); }

    /// Makes the window no larger than the screen's free area (frame included, down to its least size) and centres
    /// it there.
    void fitInto(const QRect& available);

    /// Shows the six figures of the core again.
    void showFigures();

    /// "Загрузить данные в базу": one load of the data folder. The window repaints and the progress bar moves
    /// while it runs; the user's input is dropped until it ends, and its messages are shown after it.
    void Button13Click();
    bool isLoading() const { return m_loading; }
    /// A load that the schedule or a second program asks for: the button's load, with its progress, grid,
    /// figures and messages, when no load, record operation or modal window is in the way (started == false
    /// otherwise, and the caller tries again later).
    LoadReport loadOnRequest();

    PrinterTableModel* gridModel() const { return m_model; }

    /// The printer of the grid's current row, read afresh from the row; nothing when no row is current.
    const std::optional<Selection>& selection() const { return m_selection; }

    // The record commands; each acts through the records library and shows its result or error.
    void Button3Click();         ///< "сохранить коментарий"
    void Button1Click();         ///< "Удалить строку", after asking
    void ComboBox4Change();      ///< the sort list's text
    void titleClick(int column); ///< a click on a column title sorts by it
    void N6Click();              ///< "Удалить БД", after asking
    void Button2Click();         ///< "произошла замена картриджа"
    void Button4Click();         ///< "отменить замену картриджа"
    void N8Click();              ///< "Очистить" the journal, after asking
    /// "Показать": the journal, in "№" order, as the page bd.html, published as "В HTML" publishes (publishPage).
    void N7Click();

    /// "В HTML": bd2.html from the rows the grid shows, in its order, then published (publishPage). A page that
    /// cannot be written stops it with the message; nothing is published then.
    void HTML1Click();
    /// "В CSV": the rows the grid shows into a CSV file chosen in a save dialog (printers-YYYY-MM-DD.csv); a name
    /// ending in .xlsx gets an Excel workbook instead.
    void CSV1Click();
    /// Publishes a page file made by the page builder (bd2.html, bd.html) on a worker thread: the status bar
    /// says so meanwhile, then the browser opens the page's web address or the local file and a beep sounds.
    /// While one publishing runs, another is refused with a message and the answer is false.
    bool publishPage(const std::filesystem::path& pageFile);
    bool isPublishing() const { return m_publishing; }
    /// The rows the grid shows, in its order.
    std::vector<Row> shownRows() const;
    /// The save dialog of "В CSV": the proposed path in, the chosen path out (empty when cancelled).
    void setSaveDialog(std::function<QString(const QString&)> dialog) { m_saveDialog = std::move(dialog); }

    /// "Файл" → "Статистика…" and its toolbar button: the statistics window (one at a time, not modal).
    void showStatistics();
    /// "Файл" → "Отделы…" and "Цены…": their windows (modal).
    void showDepartments();
    void showPrices();
    /// "Файл" → "Отчёт за месяц…": the month, then the file (the save dialog), then the report.
    void showMonthlyReport();
    /// The grid's "Назначить отдел…": the computers of the selected rows go to the department chosen.
    void assignDepartmentToSelection();
    /// The computers of the grid's selected rows, each once, in row order.
    QStringList selectedComputers() const;
    /// What "Назначить отдел…" and "Отчёт за месяц…" ask; tests put in their own answers.
    void setDepartmentChooser(std::function<QString(const QStringList&)> chooser) {
        m_departmentChooser = std::move(chooser);
    }
    void setMonthChooser(std::function<std::optional<QDate>()> chooser) { m_monthChooser = std::move(chooser); }
    /// Shows the core's warnings: marked grid rows and the panel "Предупреждения (N)" under the grid.
    void showWarnings();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setColumnTitles() override;
    void setCaption(const std::string& caption) override;
    void startUpdateCheck() override;
    void startBanner() override;

    void buildControls();
    void buildMenu();
    void layoutControls();
    /// Ctrl+Delete in the grid: asks "Delete record?" and deletes the current row of the shown data set.
    void deleteCurrentGridRow();

    /// Reads the selection from the grid's current row (DBGrid1CellClick, for mouse and keyboard alike): the
    /// comment box and the record buttons follow it.
    void followCurrentRow();
    /// Shows the printer table, or the sorted view taken again, after a change; the printer named stays the
    /// current row when it still has one, and the selection is read from it again.
    void refreshGrid(const std::optional<PrinterId>& keep);
    /// Runs a record command: its error is shown, and the grid and the selection are read again after it.
    void runRecordCommand(const std::function<void()>& command);
    void showWarning(const std::string& warning);
    void syncSortList();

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
    QPointer<QWidget> m_statistics;
    QWidget* m_warningsPanel = nullptr;
    QLabel* m_warningsTitle = nullptr;
    QListWidget* m_warningsList = nullptr;
    QPushButton* m_hideWarning = nullptr;
    void buildWarningsPanel();
    void selectWarnedRow(int item);
    void hideWarning();
    bool m_loading = false;
    GridView m_view;
    std::optional<Selection> m_selection;
    bool m_holdSelection = false; // while a command refreshes the grid, the selection waits for its end
    // Publishing and other network work, off the window's thread.
    std::unique_ptr<BackgroundJobs> m_jobs;
    QLabel* m_publishStatus = nullptr;
    bool m_publishing = false;
    std::function<QString(const QString&)> m_saveDialog;
    std::function<QString(const QStringList&)> m_departmentChooser;
    std::function<std::optional<QDate>()> m_monthChooser;
    std::function<void()> m_showAbout;
    std::unique_ptr<WebShell> m_shell;
    LoadReport m_lastLoad; // the report of the load the button ran last
};

} // namespace pt::ui
