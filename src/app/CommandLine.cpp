#include "app/CommandLine.h"

#include "history/Statistics.h"

namespace pt {

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    bool modeSet = false;
    bool byGiven = false;
    auto setMode = [&](Mode m, const std::string& arg) {
        if (modeSet && cl.mode != m)
            cl.error = "conflicting options: " + arg;
        cl.mode = m;
        modeSet = true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--home") {
            if (i + 1 >= args.size()) {
                cl.error = "--home needs a folder";
                return cl;
            }
            cl.home = std::filesystem::path(args[++i]);
        } else if (a.rfind("--home=", 0) == 0) {
            cl.home = std::filesystem::path(a.substr(7));
        } else if (a == "--headless") {
            setMode(Mode::Headless, a);
        } else if (a == "--load") {
            setMode(Mode::Load, a);
        } else if (a == "--export" || a == "--export-journal") {
            setMode(a == "--export" ? Mode::Export : Mode::ExportJournal, a);
            if (i + 2 >= args.size() || (args[i + 1] != "html" && args[i + 1] != "csv") || args[i + 2].empty()) {
                cl.error = a + " needs a format (html or csv) and a file";
                return cl;
            }
            cl.exportFormat = args[++i];
            cl.exportFile = std::filesystem::path(args[++i]);
        } else if (a == "--stats") {
            setMode(Mode::Stats, a);
            if (i + 2 >= args.size() || !history::parseIsoDay(args[i + 1]) || !history::parseIsoDay(args[i + 2])) {
                cl.error = "--stats needs two dates, FROM and TO, as YYYY-MM-DD";
                return cl;
            }
            cl.statsFrom = args[++i];
            cl.statsTo = args[++i];
            if (*history::parseIsoDay(cl.statsTo) < *history::parseIsoDay(cl.statsFrom)) {
                cl.error = "--stats: FROM is after TO";
                return cl;
            }
        } else if (a == "--warnings") {
            setMode(Mode::Warnings, a);
        } else if (a == "--by") {
            if (i + 1 >= args.size() || !history::groupingFromName(args[i + 1])) {
                cl.error = "--by needs printer, computer or kind";
                return cl;
            }
            cl.statsBy = args[++i];
            byGiven = true;
        } else if (a == "--cartridge") {
            setMode(Mode::Cartridge, a);
            if (i + 2 >= args.size() || (args[i + 1] != "replace" && args[i + 1] != "undo")) {
                cl.error = "--cartridge: нужно replace или undo и \"КОМПЬЮТЕР\\ПРИНТЕР\"";
                return cl;
            }
            cl.cartridgeAction = args[i + 1] == "undo" ? CartridgeAction::Undo : CartridgeAction::Replace;
            cl.printer = args[i + 2];
            i += 2;
        } else if (a == "--journal") {
            setMode(Mode::Journal, a);
        } else if (a == "--help" || a == "-h") {
            setMode(Mode::Help, a);
        } else if (a == "--version") {
            setMode(Mode::Version, a);
        } else {
            cl.error = "unknown option: " + a;
            return cl;
        }
        // An empty folder name would quietly mean the working folder.
        if (cl.home && cl.home->empty())
            cl.error = "--home needs a folder";
        if (!cl.error.empty())
            return cl;
    }
    if (byGiven && cl.mode != Mode::Stats)
        cl.error = "--by goes with --stats";
    return cl;
}

std::string CommandLine::usage() {
    return "Usage:\n"
           "  pagetally-server [--home DIR]              the window\n"
           "  pagetally-server [--home DIR] --headless   without a window; serves FTP as system.ini says until\n"
           "                                             SIGINT or SIGTERM\n"
           "  pagetally-server [--home DIR] --load       one load of the data folder; prints the six figures\n"
           "  pagetally-server [--home DIR] --export html|csv FILE\n"
           "                                             writes the printer table (in \"№\" order) as an HTML page\n"
           "                                             or a CSV file\n"
           "  pagetally-server [--home DIR] --export-journal html|csv FILE\n"
           "                                             the same for the cartridge replacement journal\n"
           "  pagetally-server [--home DIR] --stats FROM TO [--by printer|computer|kind]\n"
           "                                             pages per group from FROM to TO (YYYY-MM-DD, both\n"
           "                                             included), tab-separated, the total last\n"
           "  pagetally-server [--home DIR] --cartridge replace|undo \"COMPUTER\\PRINTER\"\n"
           "                                             records a cartridge replacement for the printer, or takes\n"
           "                                             the latest back, as the window's buttons do; prints the\n"
           "                                             printer's new cartridge count\n"
           "  pagetally-server [--home DIR] --journal    prints the replacement journal, one record per line,\n"
           "                                             fields separated by tabs, in \"№\" order\n"
           "  pagetally-server [--home DIR] --warnings   the warnings of the last load, one per line\n"
           "  pagetally-server --help | --version\n"
           "\n"
           "DIR is the program folder that holds system.ini, pagetally.ini, bdd/, bdd_stat/ and ftp/. Without\n"
           "--home it is the program's own folder when writable, else ~/.local/share/pagetally-server.\n"
           "\n"
           "--load читает файлы отчётов из папки с данными, которую задаёт параметр adress_t раздела [bd] файла\n"
           "DIR/system.ini (в окне настроек: \"Откуда брать данные\"); при включённом встроенном FTP это папка\n"
           "DIR/ftp. Пропущенные файлы отчётов (пустые, нечитаемые, с первой строкой не из числа) --load\n"
           "перечисляет на стандартном выводе ошибок. Если папку DIR занимает работающая программа (окно или\n"
           "--headless), --load просит её выполнить загрузку и печатает её итоги.\n"
           "\n"
           "Окно и --headless сами загружают данные каждые N минут (параметр interval_minutes раздела [load]\n"
           "файла DIR/system.ini, по умолчанию 60, 0 выключает) и через минуту после изменения файлов отчётов.\n";
}

std::string CommandLine::missingDataFolderHelp(const std::string& folder, const std::filesystem::path& programFolder) {
    const std::string setting = "параметр adress_t раздела [bd] файла " + (programFolder / "system.ini").string();
    if (folder.empty())
        return "Папка с данными не задана: её задаёт " + setting + " (в окне настроек: \"Откуда брать данные\").";
    return "Искали папку \"" + folder + "\"; её задаёт " + setting + " (в окне настроек: \"Откуда брать данные\").";
}

} // namespace pt
