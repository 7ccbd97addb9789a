/*
 * Provides the two steps of the monthly report in the window: a modal dialog that asks for a
 * month, and a writer that opens the history file and hands it to reports::writeMonthlyReport,
 * showing any std::exception in a message box.
 */
#include "history/ui/MonthlyReportDialog.h"

#include "common/ui/MessageBox.h"
#include "reports/MonthlyReportFile.h"

#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace pt::ui {

std::optional<QDate> chooseReportMonth(QWidget* parent, const QDate& initial) {
    QDialog dialog(parent);
    dialog.setObjectName("ReportMonthDialog");
    dialog.setWindowTitle(QStringLiteral("Отчёт за месяц"));
    auto* month = new QDateEdit(initial, &dialog);
    month->setObjectName("ReportMonth");
    // Only month and year are shown, but the returned date keeps the day of initial, so callers
    // should use only its year and month.
    month->setDisplayFormat(QStringLiteral("MM.yyyy"));
    month->setCalendarPopup(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QFormLayout(&dialog);
    layout->addRow(QStringLiteral("Месяц:"), month);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return month->date();
}

// A new HistoryStore is opened on each call. False means the error has already been shown.
bool saveMonthlyReport(QWidget* parent, const std::filesystem::path& historyFile, int year, int month,
                       const QString& file) {
    try {
        history::HistoryStore store(historyFile);
        reports::writeMonthlyReport(store, year, month, std::filesystem::path(file.toStdString()));
        return true;
    } catch (const std::exception& e) {
        MessageBox::show(parent, QString::fromStdString(e.what()));
        return false;
    }
}

} // namespace pt::ui
