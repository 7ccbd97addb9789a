// The main window's departments, prices and monthly report: the windows over the history's books, the grid's
// "Назначить отдел…", and "Отчёт за месяц…".

#include "app/ui/MainWindow.h"
#include "central/CentralQueue.h"
#include "history/ui/DepartmentsWindow.h"
#include "history/ui/MonthlyReportDialog.h"
#include "history/ui/PricesWindow.h"
#include "records/ui/PrinterTableModel.h"

#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QStandardPaths>
#include <QTableView>
#include <set>

namespace pt::ui {

// Opens the departments window modally over the history file. Its history is handed to
// central::queueWithEachChange together with system.ini in the program folder before exec(),
// because exec() blocks until the window closes and the hookup must already be in place for every
// edit made in it.
void MainWindow::showDepartments() {
    DepartmentsWindow window(m_core.history().file(), this);
    central::queueWithEachChange(window.history(), m_core.programFolder() / "system.ini");
    window.exec();
}

// Opens the prices window the same way, over the history file and the history's today(). It is
// hooked to central::queueWithEachChange with system.ini before the modal exec().
void MainWindow::showPrices() {
    PricesWindow window(m_core.history().file(), m_core.history().today(), this);
    central::queueWithEachChange(window.history(), m_core.programFolder() / "system.ini");
    window.exec();
}

QStringList MainWindow::selectedComputers() const {
    QStringList computers;
    std::set<QString> seen;
    QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    // selectedRows() lists rows in selection order, not grid order, so they are sorted by row
    // number first. For example, selecting row 5 and then row 2 still yields row 2's computer
    // first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        const Row row = m_model->rowAt(index.row());
        if (row.empty())
            continue;
        const QString computer = QString::fromStdString(row[static_cast<std::size_t>(PrinterColumn::ComputerName)]);
        // Duplicates are detected by the trimmed, case-folded name, but the first spelling met is
        // the one returned. For example, "PC1" and then " pc1 " give only "PC1". Rows whose name
        // is blank after trimming are skipped.
        if (!computer.trimmed().isEmpty() && seen.insert(computer.trimmed().toCaseFolded()).second)
            computers << computer;
    }
    return computers;
}

void MainWindow::assignDepartmentToSelection() {
    // The callback gives the store opened by assignDepartment the same central-queue hookup as the
    // departments and prices windows.
    assignDepartment(this, m_core.history().file(), selectedComputers(), m_departmentChooser,
                     [this](history::HistoryStore& store) {
                         central::queueWithEachChange(store, m_core.programFolder() / "system.ini");
                     });
}

void MainWindow::showMonthlyReport() {
    // addMonths(-1) carries the year back, so in January the proposed month is December of the
    // previous year. The day is then set to 1.
    const QDate lastMonth = QDate::currentDate().addMonths(-1);
    // A chooser set by tests replaces the month dialog. An empty optional means the user
    // cancelled, and nothing more happens.
    const std::optional<QDate> month =
        m_monthChooser ? m_monthChooser() : chooseReportMonth(this, QDate(lastMonth.year(), lastMonth.month(), 1));
    if (!month)
        return;
    // Falls back to the home folder when the platform reports no Documents folder, or one that
    // does not exist.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // The proposed name carries the chosen month as yyyy-MM, with .xlsx as the default type.
    const QString proposed = QDir(folder).filePath(QStringLiteral("report-%1.xlsx").arg(month->toString("yyyy-MM")));
    const QString chosen =
        m_saveDialog
            ? m_saveDialog(proposed)
            : QFileDialog::getSaveFileName(this, QStringLiteral("Отчёт за месяц"), proposed,
                                           QStringLiteral("Книга Excel (*.xlsx);;Страница для печати (*.html);;"
                                                          "CSV (*.csv)"));
    // An empty path means the save dialog was cancelled.
    if (chosen.isEmpty())
        return;
    saveMonthlyReport(this, m_core.history().file(), month->year(), month->month(), chosen);
}

} // namespace pt::ui
