#pragma once
// "Отчёт за месяц…": the month asked for, then the file, then the report written by the core.

#include <QDate>
#include <QString>
#include <filesystem>
#include <optional>

class QWidget;

namespace pt::ui {

/// Asks for a month (the month before today's offered first); nothing when cancelled.
std::optional<QDate> chooseReportMonth(QWidget* parent, const QDate& initial);

/// Writes the month's report to the file in the format of its extension (.xlsx, .html, .csv); a failure is shown
/// in a message box. True when written.
bool saveMonthlyReport(QWidget* parent, const std::filesystem::path& historyFile, int year, int month,
                       const QString& file);

} // namespace pt::ui
