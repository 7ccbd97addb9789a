#include "app/CommandLine.h"

#include "central/OrgStatistics.h"
#include "history/MonthlyReport.h"
#include "history/Statistics.h"

namespace pt {

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    bool modeSet = false;
    bool byGiven = false;
    auto setMode = [&](Mode m, const std::string& arg) {
        if (modeSet && cl.mode != m)
            cl.error = "несовместимые параметры: " + arg;
        cl.mode = m;
        modeSet = true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--home") {
            if (i + 1 >= args.size()) {
                cl.error = "после --home нужна папка";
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
            if (i + 2 >= args.size() || (args[i + 1] != "html" && args[i + 1] != "csv" && args[i + 1] != "xlsx") ||
                args[i + 2].empty()) {
                cl.error = "после " + a + " нужны формат (html, csv или xlsx) и файл";
                return cl;
            }
            cl.exportFormat = args[++i];
            cl.exportFile = std::filesystem::path(args[++i]);
        } else if (a == "--stats") {
            setMode(Mode::Stats, a);
            if (i + 2 >= args.size() || !history::parseIsoDay(args[i + 1]) || !history::parseIsoDay(args[i + 2])) {
                cl.error = "после --stats нужны две даты, ОТ и ДО, в виде ГГГГ-ММ-ДД";
                return cl;
            }
            cl.statsFrom = args[++i];
            cl.statsTo = args[++i];
            if (*history::parseIsoDay(cl.statsTo) < *history::parseIsoDay(cl.statsFrom)) {
                cl.error = "--stats: дата ОТ позже даты ДО";
                return cl;
            }
        } else if (a == "--warnings") {
            setMode(Mode::Warnings, a);
        } else if (a == "--web-password") {
            setMode(Mode::WebPassword, a);
        } else if (a == "--by") {
            if (i + 1 >= args.size() || !central::orgGroupingFromName(args[i + 1])) {
                cl.error = "после --by нужно printer, computer, kind или department (с --org также office)";
                return cl;
            }
            cl.statsBy = args[++i];
            byGiven = true;
        } else if (a == "--org") {
            cl.statsOrg = true;
        } else if (a == "--central-status") {
            setMode(Mode::CentralStatus, a);
        } else if (a == "--cartridge") {
            setMode(Mode::Cartridge, a);
            if (i + 2 >= args.size() || (args[i + 1] != "replace" && args[i + 1] != "undo")) {
                cl.error = "--cartridge: нужно replace или undo и \"КОМПЬЮТЕР\\ПРИНТЕР\"";
                return cl;
            }
            cl.cartridgeAction = args[i + 1] == "undo" ? CartridgeAction::Undo : CartridgeAction::Replace;
            cl.printer = args[i + 2];
            i += 2;
        } else if (a == "--department" || a == "--price") {
            const bool department = a == "--department";
            setMode(department ? Mode::Department : Mode::Price, a);
            // The action and how many arguments it takes.
            const std::string action = i + 1 < args.size() ? args[i + 1] : std::string();
            std::size_t count = 0;
            if (action == "list")
                count = 0;
            else if (action == "clear")
                count = 1;
            else if (action == "set" && department)
                count = 2;
            else if (action == "set")
                count = i + 3 < args.size() && args[i + 3] == "cartridge" ? 4 : 2;
            else
                count = std::string::npos;
            if (count == std::string::npos || i + 1 + count >= args.size()) {
                cl.error = department ? "--department: нужно set \"КОМПЬЮТЕР\" \"ОТДЕЛ\", clear \"КОМПЬЮТЕР\" или list"
                                      : "--price: нужно set \"ВИД\" ЦЕНА, set \"ВИД\" cartridge ЦЕНА РЕСУРС, clear "
                                        "\"ВИД\" или list";
                return cl;
            }
            cl.action = action;
            cl.actionArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                 args.begin() + static_cast<std::ptrdiff_t>(i + 2 + count));
            i += 1 + count;
        } else if (a == "--report") {
            setMode(Mode::Report, a);
            if (i + 3 >= args.size() || args[i + 1] != "month" || !history::parseMonth(args[i + 2]) ||
                args[i + 3].empty()) {
                cl.error = "после --report нужны month, месяц в виде ГГГГ-ММ и файл (.xlsx, .html или .csv)";
                return cl;
            }
            cl.reportMonth = args[i + 2];
            cl.reportFile = std::filesystem::path(args[i + 3]);
            i += 3;
        } else if (a == "--journal") {
            setMode(Mode::Journal, a);
        } else if (a == "--notify-status") {
            setMode(Mode::NotifyStatus, a);
        } else if (a == "--notify-test") {
            setMode(Mode::NotifyTest, a);
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                cl.notifyChannel = args[++i];
        } else if (a == "--snmp-poll") {
            setMode(Mode::SnmpPoll, a);
        } else if (a == "--snmp-discover") {
            setMode(Mode::SnmpDiscover, a);
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0) {
                cl.error = "после --snmp-discover нужен диапазон адресов, например 192.168.1.0/24";
                return cl;
            }
            cl.snmpRange = args[++i];
        } else if (a == "--add" && cl.mode == Mode::SnmpDiscover) {
            cl.snmpAdd = true;
        } else if (a == "--repair-side-file") {
            setMode(Mode::RepairSideFile, a);
        } else if (a == "--help" || a == "-h") {
            setMode(Mode::Help, a);
        } else if (a == "--version") {
            setMode(Mode::Version, a);
        } else {
            cl.error = "неизвестный параметр: " + a;
            return cl;
        }
        // An empty folder name would quietly mean the working folder.
        if (cl.home && cl.home->empty())
            cl.error = "после --home нужна папка";
        if (!cl.error.empty())
            return cl;
    }
    if (byGiven && cl.mode != Mode::Stats)
        cl.error = "--by задаётся только вместе с --stats";
    else if (cl.statsOrg && cl.mode != Mode::Stats)
        cl.error = "--org задаётся только вместе с --stats";
    else if (cl.statsBy == "office" && !cl.statsOrg)
        cl.error = "--by office задаётся только вместе с --org";
    return cl;
}

std::string CommandLine::usage() {
    return "Запуск:\n"
           "  pagetally-server [--home ПАПКА]              окно программы\n"
           "  pagetally-server [--home ПАПКА] --headless   без окна; FTP-сервер работает, как задано в system.ini,\n"
           "                                               до сигнала SIGINT или SIGTERM\n"
           "  pagetally-server [--home ПАПКА] --load       одна загрузка папки с данными; печатает шесть итогов\n"
           "  pagetally-server [--home ПАПКА] --export html|csv|xlsx ФАЙЛ\n"
           "                                               записывает таблицу принтеров (в порядке \"№\") как\n"
           "                                               HTML-страницу, CSV-файл или книгу Excel\n"
           "  pagetally-server [--home ПАПКА] --export-journal html|csv|xlsx ФАЙЛ\n"
           "                                               то же для журнала замены картриджей\n"
           "  pagetally-server [--home ПАПКА] --stats ОТ ДО [--by printer|computer|kind|department]\n"
           "                                               листы по группам (принтер, компьютер, вид или отдел)\n"
           "                                               с ОТ по ДО включительно (ГГГГ-ММ-ДД), через\n"
           "                                               табуляцию, последней строкой итог; когда заданы цены,\n"
           "                                               ещё стоимость в рублях и строка \"без цены: N стр.\"\n"
           "  pagetally-server [--home ПАПКА] --stats ОТ ДО --org [--by office|printer|computer|kind|department]\n"
           "                                               то же по всем офисам организации из центральной базы\n"
           "                                               (system.ini [central]), первым столбцом офис\n"
           "  pagetally-server [--home ПАПКА] --central-status\n"
           "                                               доступен ли центральный сервер и сколько записей\n"
           "                                               истории ждут отправки\n"
           "  pagetally-server [--home ПАПКА] --department set \"КОМПЬЮТЕР\" \"ОТДЕЛ\"\n"
           "  pagetally-server [--home ПАПКА] --department clear \"КОМПЬЮТЕР\"\n"
           "  pagetally-server [--home ПАПКА] --department list\n"
           "                                               относит компьютер (или строку \"КОМПЬЮТЕР\\ПРИНТЕР\")\n"
           "                                               к отделу, убирает из отдела, печатает компьютеры и\n"
           "                                               их отделы через табуляцию\n"
           "  pagetally-server [--home ПАПКА] --price set \"ВИД\" ЦЕНА\n"
           "  pagetally-server [--home ПАПКА] --price set \"ВИД\" cartridge ЦЕНА РЕСУРС\n"
           "  pagetally-server [--home ПАПКА] --price clear \"ВИД\"\n"
           "  pagetally-server [--home ПАПКА] --price list\n"
           "                                               цена страницы принтеров вида (имя принтера в таблице)\n"
           "                                               в рублях (1.35), или цена картриджа и его ресурс в\n"
           "                                               страницах; действует с сегодняшнего дня; list печатает\n"
           "                                               все цены с датами, с которых они действуют\n"
           "  pagetally-server [--home ПАПКА] --report month ГГГГ-ММ ФАЙЛ.xlsx|ФАЙЛ.html|ФАЙЛ.csv\n"
           "                                               отчёт за месяц: страницы, стоимость и замены\n"
           "                                               картриджей по отделам, компьютерам и принтерам\n"
           "  pagetally-server [--home ПАПКА] --cartridge replace|undo \"КОМПЬЮТЕР\\ПРИНТЕР\"\n"
           "                                               отмечает замену картриджа принтера (replace) или\n"
           "                                               отменяет последнюю (undo), как кнопки окна; печатает\n"
           "                                               новое число картриджей принтера\n"
           "  pagetally-server [--home ПАПКА] --journal    печатает журнал замен, запись в строке, поля через\n"
           "                                               табуляцию, в порядке \"№\"\n"
           "  pagetally-server [--home ПАПКА] --warnings   предупреждения последней загрузки, по одному в строке\n"
           "  pagetally-server [--home ПАПКА] --notify-status\n"
           "                                               состояние каналов уведомлений (почта, Telegram,\n"
           "                                               webhook) и сколько сообщений ждут отправки\n"
           "  pagetally-server [--home ПАПКА] --notify-test [mail|telegram|webhook]\n"
           "                                               пробное сообщение в канал (без имени - во все\n"
           "                                               настроенные) и ответ сервера\n"
           "  pagetally-server [--home ПАПКА] --snmp-poll  опрашивает сетевые принтеры раздела [snmp] файла\n"
           "                                               system.ini: строка на принтер, поля через табуляцию\n"
           "                                               (адрес, имя, модель, серийный номер, страницы,\n"
           "                                               состояние, расходные материалы)\n"
           "  pagetally-server [--home ПАПКА] --snmp-discover ДИАПАЗОН [--add]\n"
           "                                               ищет принтеры в диапазоне (192.168.1.0/24 или\n"
           "                                               192.168.1.10-192.168.1.40); --add добавляет найденные\n"
           "                                               в [snmp] printers\n"
           "  pagetally-server [--home ПАПКА] --repair-side-file\n"
           "                                               восстанавливает повреждённый bdd/bd.ini из баз данных;\n"
           "                                               старый файл остаётся рядом как bd.ini.damaged-ДАТА\n"
           "  pagetally-server [--home ПАПКА] --web-password\n"
           "                                               читает пароль веб-просмотра со стандартного ввода (первая\n"
           "                                               строка) и хранит в system.ini [web] только его хеш\n"
           "  pagetally-server --help | --version\n"
           "  pagetally-serverd ...                        те же режимы, кроме окна, в программе без Qt: для\n"
           "                                               сервера без графической среды (её запускает служба)\n"
           "\n"
           "ПАПКА - папка программы, в которой лежат system.ini, pagetally.ini, bdd/, bdd_stat/ и ftp/. Без --home\n"
           "это папка самой программы, если в неё можно писать, иначе ~/.local/share/pagetally-server.\n"
           "\n"
           "--load читает файлы отчётов из папки с данными, которую задаёт параметр adress_t раздела [bd] файла\n"
           "ПАПКА/system.ini (в окне настроек: \"Откуда брать данные\"); при включённом встроенном FTP это папка\n"
           "ПАПКА/ftp. Пропущенные файлы отчётов (пустые, нечитаемые, с первой строкой не из числа) --load\n"
           "перечисляет на стандартном выводе ошибок. Если папку ПАПКА занимает работающая программа (окно или\n"
           "--headless), --load просит её выполнить загрузку и печатает её итоги.\n"
           "\n"
           "Окно и --headless сами загружают данные каждые N минут (параметр interval_minutes раздела [load]\n"
           "файла ПАПКА/system.ini, по умолчанию 60, 0 выключает) и через минуту после изменения файлов отчётов.\n"
           "\n"
           "Веб-просмотр (только чтение: принтеры, статистика, предупреждения, журнал замен и JSON API) окно и\n"
           "--headless открывают, если в разделе [web] файла ПАПКА/system.ini active=true (port, по умолчанию\n"
           "8080; address, по умолчанию все адреса; certificate и key - файлы PEM для HTTPS).\n";
}

std::string CommandLine::missingDataFolderHelp(const std::string& folder, const std::filesystem::path& programFolder) {
    const std::string setting = "параметр adress_t раздела [bd] файла " + (programFolder / "system.ini").string();
    if (folder.empty())
        return "Папка с данными не задана: её задаёт " + setting + " (в окне настроек: \"Откуда брать данные\").";
    return "Искали папку \"" + folder + "\"; её задаёт " + setting + " (в окне настроек: \"Откуда брать данные\").";
}

} // namespace pt
