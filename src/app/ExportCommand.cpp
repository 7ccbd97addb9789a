/*
 * Writes the printer table or the journal to the command line's file after the core's start-up has
 * opened the tables, turning any exception into a message on err and exit code 1.
 */
#include "app/ExportCommand.h"

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "reports/Export.h"

#include <ostream>

namespace pt {

int runExportCommand(ServerCore& core, const CommandLine& commandLine, std::ostream& err) {
    try {
        StartupView view;
        core.runStartup(view);
        // Checked after start-up, so an unknown format is reported once the tables are already
        // open.
        auto format = reports::parseExportFormat(commandLine.exportFormat);
        if (!format) {
            err << "pagetally-server: неизвестный формат выгрузки " << commandLine.exportFormat
                << " (нужен html, csv или xlsx)" << std::endl;
            return 1;
        }
        Table& table =
            commandLine.mode == CommandLine::Mode::ExportJournal ? core.store().journal() : core.store().printers();
        const bool journal = commandLine.mode == CommandLine::Mode::ExportJournal;
        // The last argument follows the mode: "Журнал" for the journal, "Принтеры" for the printer
        // table.
        reports::exportRows(table.rows(), *format, commandLine.exportFile, journal ? "Журнал" : "Принтеры");
        return 0;
    } catch (const std::exception& e) {
        err << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
}

} // namespace pt
