// The main window's exports: "В HTML" with publishing, and "В CSV".

#include "app/ui/BackgroundJobs.h"
#include "app/ui/Desktop.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "records/ui/PrinterTableModel.h"
#include "reports/Export.h"
#include "reports/PageBuilder.h"
#include "reports/Publisher.h"
#include "settings/SettingsFiles.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QStandardPaths>
#include <iostream>

namespace pt::ui {

// Copies every row of the grid model in its current order, which reflects any sort the view
// applies.
std::vector<Row> MainWindow::shownRows() const {
    std::vector<Row> rows;
    const int count = m_model->rowCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(m_model->rowAt(i));
    return rows;
}

void MainWindow::HTML1Click() {
    // Refused before the page is written, so a running upload never races a new page.
    if (m_publishing) {
        MessageBox::show(this, QStringLiteral("Отчет уже публикуется. Дождитесь окончания публикации."));
        return;
    }
    // The page goes to the program folder under the report page name. If writing fails, the
    // message is shown and publishPage is never reached.
    const auto page = m_core.programFolder() / reports::kReportPageName;
    try {
        reports::writePage(page, shownRows());
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromStdString(e.what()));
        return;
    }
    publishPage(page);
}

// The journal counterpart of "В HTML": it checks the publishing flag first, writes the journal
// rows to the journal page in the program folder, and publishes only if the page was written.
void MainWindow::N7Click() {
    if (m_publishing) {
        MessageBox::show(this, QStringLiteral("Отчет уже публикуется. Дождитесь окончания публикации."));
        return;
    }
    const auto page = m_core.programFolder() / reports::kJournalPageName;
    try {
        reports::writePage(page, m_core.records().journalRows());
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromStdString(e.what()));
        return;
    }
    publishPage(page);
}

bool MainWindow::publishPage(const std::filesystem::path& pageFile) {
    // This guard repeats the callers' check, so a direct call during a running upload is also
    // refused.
    if (m_publishing) {
        MessageBox::show(this, QStringLiteral("Отчет уже публикуется. Дождитесь окончания публикации."));
        return false;
    }
    m_publishing = true;
    m_publishStatus->setText(QStringLiteral("Публикация отчета..."));
    // The settings are read here, on the window's thread; the worker gets its own copy.
    const auto settings = reports::readPublishSettings(SettingsFiles(m_core.programFolder()).systemIni());
    // The limits get the jobs' cancel flag, so a running upload can be stopped through the jobs
    // object.
    auto limits = reports::publishLimits();
    limits.cancel = m_jobs->cancelFlag();
    // The worker lambda captures the page path, settings and limits by value, so it touches no
    // window state. Only the completion handler uses `this`.
    m_jobs->run<reports::PublishResult>(
        [pageFile, settings, limits] { return reports::publishPage(pageFile, settings, limits); },
        [this, quiet = settings.host.empty()](reports::PublishResult result) {
            // No host is the default: nothing to say. A host that failed is worth a line for the administrator.
            if (!result.uploaded && !quiet)
                std::cerr << "pagetally-server: страница не опубликована: " << result.reason << std::endl;
            // The flag is cleared only in the completion handler, so no new publishing can start
            // until the current one reports back.
            m_publishing = false;
            m_publishStatus->clear();
            // result.open is the page's web address or the local file, whichever the publisher
            // returned.
            Desktop::open(QString::fromStdString(result.open));
            Desktop::beep();
        });
    // true means publishing started, not that the upload succeeded.
    return true;
}

void MainWindow::CSV1Click() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString proposed =
        QDir(folder).filePath(QStringLiteral("printers-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    const QString chosen =
        m_saveDialog ? m_saveDialog(proposed)
                     : QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в CSV"), proposed,
                                                    QStringLiteral("Файлы CSV (*.csv);;Книга Excel (*.xlsx)"));
    if (chosen.isEmpty())
        return;
    // A name ending in .xlsx asks for an Excel workbook of the same rows.
    const auto format = chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ? reports::ExportFormat::Xlsx
                                                                                      : reports::ExportFormat::Csv;
    // The same shown rows are passed for either format. An export error is only shown as a
    // message.
    try {
        reports::exportRows(shownRows(), format, std::filesystem::path(chosen.toStdString()));
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
}

} // namespace pt::ui
