/*
 * Parses the program's argument list into a CommandLine and supplies its help texts. A table gives
 * each option its mode, a fixed argument count or an arity function, a usage error and a taker
 * that checks and stores the arguments. parse walks the arguments, looks each one up, takes its
 * mode (a second, different mode is an error), slices off its arguments and hands them to the
 * taker. The walk ends at the first error, and the options tied to --stats are checked against the
 * chosen mode once the whole line is read.
 */
#include "app/CommandLine.h"

#include "central/OrgStatistics.h"
#include "history/MonthlyReport.h"
#include "history/Statistics.h"
#include "settings/SettingsKeyTable.h"

#include <optional>

namespace pt {

namespace {

using Mode = CommandLine::Mode;
using Args = std::vector<std::string>;

// Each option takes the arguments that follow it: a taker checks and stores them. Nothing when they fit; an
// empty text when they do not (the option's usage error is said); else the error to say.
using Problem = std::optional<std::string>;

// rfind from position 0 tests only the prefix, so "--" alone counts as an option and the
// single-dash "-h" does not.
bool isOption(const std::string& arg) {
    return arg.rfind("--", 0) == 0;
}

// Stores the folder as given, even an empty one; parse refuses an empty home after each option,
// which also covers "--home=" with nothing after the sign.
Problem takeHome(CommandLine& cl, const Args& a) {
    cl.home = std::filesystem::path(a[0]);
    return std::nullopt;
}

// Shared by --export and --export-journal: the format must be one of three exact lowercase words,
// so "HTML" or an empty file name gives the option's usage error.
Problem takeExport(CommandLine& cl, const Args& a) {
    if ((a[0] != "html" && a[0] != "csv" && a[0] != "xlsx") || a[1].empty())
        return "";
    cl.exportFormat = a[0];
    cl.exportFile = std::filesystem::path(a[1]);
    return std::nullopt;
}

// Both dates must parse before anything is stored. A FROM later than TO is stored and then refused
// with its own message rather than the usage text.
Problem takeStats(CommandLine& cl, const Args& a) {
    const auto from = history::parseIsoDay(a[0]), to = history::parseIsoDay(a[1]);
    if (!from || !to)
        return "";
    cl.statsFrom = a[0];
    cl.statsTo = a[1];
    if (*to < *from)
        return "--stats: дата ОТ позже даты ДО";
    return std::nullopt;
}

// Checked against the organisation's groupings, which include office; that office needs --org is
// checked in checkCompanions, because --org may come after --by.
Problem takeBy(CommandLine& cl, const Args& a) {
    if (!central::orgGroupingFromName(a[0]))
        return "";
    cl.statsBy = a[0];
    return std::nullopt;
}

// Only sets the flag; whether --stats is also given is checked once the whole line is read.
Problem takeOrg(CommandLine& cl, const Args&) {
    cl.statsOrg = true;
    return std::nullopt;
}

Problem takeCartridge(CommandLine& cl, const Args& a) {
    if (a[0] != "replace" && a[0] != "undo")
        return "";
    // Only replace and undo reach this line, so anything other than undo here means Replace. The
    // printer text is stored as given.
    cl.cartridgeAction = a[0] == "undo" ? CommandLine::CartridgeAction::Undo : CommandLine::CartridgeAction::Replace;
    cl.printer = a[1];
    return std::nullopt;
}

// --department and --price: the action, then its arguments.
Problem takeAction(CommandLine& cl, const Args& a) {
    // a[0] is always present, because the arity functions return npos for an empty rest and parse
    // refuses before calling this. For example, --department set PC1 Sales stores action "set" and
    // actionArgs {PC1, Sales}.
    cl.action = a[0];
    cl.actionArgs.assign(a.begin() + 1, a.end());
    return std::nullopt;
}

// How many arguments an action of --department or --price takes with it; npos for an action it does not know.
std::size_t actionArity(const Args& rest, bool department) {
    // An empty rest gives an empty action, which matches nothing and falls through to npos.
    const std::string action = rest.empty() ? std::string() : rest[0];
    // Counts include the action word itself: list takes just itself, clear takes itself and one
    // name.
    if (action == "list")
        return 1;
    if (action == "clear")
        return 2;
    // For --department, set takes the computer and the department, 3 with the action.
    if (action == "set" && department)
        return 3;
    // For --price, set takes a kind and a price (3), or, with the word cartridge in third place, a
    // price and a yield too (5). When fewer than 5 follow, parse gives the usage error.
    if (action == "set")
        return rest.size() > 2 && rest[2] == "cartridge" ? 5 : 3;
    return std::string::npos;
}

std::size_t departmentArity(const Args& rest) {
    return actionArity(rest, true);
}

std::size_t priceArity(const Args& rest) {
    return actionArity(rest, false);
}

// Needs the literal word month, a month that parseMonth accepts and a non-empty file name; the
// file's extension is not checked here.
Problem takeReport(CommandLine& cl, const Args& a) {
    if (a[0] != "month" || !history::parseMonth(a[1]) || a[2].empty())
        return "";
    cl.reportMonth = a[1];
    cl.reportFile = std::filesystem::path(a[2]);
    return std::nullopt;
}

// --notify-test names a channel or none: the next argument, unless it is another option.
std::size_t notifyTestArity(const Args& rest) {
    // An argument starting with "--" is left to the option loop, so in --notify-test --home X no
    // channel is taken.
    return !rest.empty() && !isOption(rest[0]) ? 1 : 0;
}

// The channel name is stored unchecked; with no argument it stays empty.
Problem takeNotifyChannel(CommandLine& cl, const Args& a) {
    if (!a.empty())
        cl.notifyChannel = a[0];
    return std::nullopt;
}

// isOption keeps a following option from being taken as the range, so --snmp-discover --add gives
// the usage error instead of a range named --add.
Problem takeSnmpRange(CommandLine& cl, const Args& a) {
    if (a[0].empty() || isOption(a[0]))
        return "";
    cl.snmpRange = a[0];
    return std::nullopt;
}

// --add means something only after --snmp-discover.
Problem takeSnmpAdd(CommandLine& cl, const Args&) {
    // The mode is read as it stands when --add is met, so --add must come after --snmp-discover;
    // before it, --add counts as unknown.
    if (cl.mode != Mode::SnmpDiscover)
        return "неизвестный параметр: --add";
    cl.snmpAdd = true;
    return std::nullopt;
}

// One row per spelling of an option; take and arity stay null when a row leaves them out.
struct Option {
    const char* name;
    std::optional<Mode> mode; ///< the mode it chooses; none for an option that only sets a value
    std::size_t arguments;    ///< how many arguments follow it
    const char* usageError;   ///< said when they are missing or do not fit
    // A taker receives exactly the counted arguments, so it may index below that count without
    // bounds checks.
    Problem (*take)(CommandLine&, const Args&) = nullptr;
    /// For an option whose arguments depend on what follows: how many it takes from the rest of the command
    /// line, npos when they cannot fit (in place of `arguments`).
    std::size_t (*arity)(const Args& rest) = nullptr;
};

constexpr const char* kDepartmentUsage = "--department: нужно set \"КОМПЬЮТЕР\" \"ОТДЕЛ\", clear \"КОМПЬЮТЕР\" или list";
constexpr const char* kPriceUsage =
    "--price: нужно set \"ВИД\" ЦЕНА, set \"ВИД\" cartridge ЦЕНА РЕСУРС, clear \"ВИД\" или list";

// Every option of the command line. A new mode is a row here (and one in the modes' table).
const Option kOptions[] = {
    {"--home", std::nullopt, 1, "после --home нужна папка", takeHome},
    {"--headless", Mode::Headless, 0, nullptr},
    {"--load", Mode::Load, 0, nullptr},
    {"--export", Mode::Export, 2, "после --export нужны формат (html, csv или xlsx) и файл", takeExport},
    {"--export-journal", Mode::ExportJournal, 2, "после --export-journal нужны формат (html, csv или xlsx) и файл",
     takeExport},
    {"--stats", Mode::Stats, 2, "после --stats нужны две даты, ОТ и ДО, в виде ГГГГ-ММ-ДД", takeStats},
    {"--warnings", Mode::Warnings, 0, nullptr},
    {"--web-password", Mode::WebPassword, 0, nullptr},
    {"--by", std::nullopt, 1, "после --by нужно printer, computer, kind или department (с --org также office)",
     takeBy},
    {"--org", std::nullopt, 0, nullptr, takeOrg},
    {"--central-status", Mode::CentralStatus, 0, nullptr},
    {"--cartridge", Mode::Cartridge, 2, "--cartridge: нужно replace или undo и \"КОМПЬЮТЕР\\ПРИНТЕР\"",
     takeCartridge},
    {"--department", Mode::Department, 0, kDepartmentUsage, takeAction, departmentArity},
    {"--price", Mode::Price, 0, kPriceUsage, takeAction, priceArity},
    {"--report", Mode::Report, 3, "после --report нужны month, месяц в виде ГГГГ-ММ и файл (.xlsx, .html или .csv)",
     takeReport},
    {"--journal", Mode::Journal, 0, nullptr},
    {"--notify-status", Mode::NotifyStatus, 0, nullptr},
    {"--notify-test", Mode::NotifyTest, 0, nullptr, takeNotifyChannel, notifyTestArity},
    {"--snmp-poll", Mode::SnmpPoll, 0, nullptr},
    {"--snmp-discover", Mode::SnmpDiscover, 1, "после --snmp-discover нужен диапазон адресов, например 192.168.1.0/24",
     takeSnmpRange},
    {"--add", std::nullopt, 0, nullptr, takeSnmpAdd},
    {"--repair-side-file", Mode::RepairSideFile, 0, nullptr},
    {"--help", Mode::Help, 0, nullptr},
    {"-h", Mode::Help, 0, nullptr},
    {"--version", Mode::Version, 0, nullptr},
};

// Exact match by name only: abbreviations are not found, and "--home=X" is rewritten by parse
// before this is called.
const Option* findOption(const std::string& name) {
    for (const Option& o : kOptions)
        if (name == o.name)
            return &o;
    return nullptr;
}

// The options that may stand only beside one mode, checked once the whole line is read.
std::string checkCompanions(const CommandLine& cl, bool byGiven) {
    // Run after the loop because --by and --org may stand before or after --stats. Since statsBy
    // defaults to "printer", only an explicit --by sets byGiven; "--by office" without --org is
    // refused even with --stats.
    if (byGiven && cl.mode != Mode::Stats)
        return "--by задаётся только вместе с --stats";
    if (cl.statsOrg && cl.mode != Mode::Stats)
        return "--org задаётся только вместе с --stats";
    if (cl.statsBy == "office" && !cl.statsOrg)
        return "--by office задаётся только вместе с --org";
    return {};
}

} // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    // modeSet tells an explicit mode from the default Window, so --headless --headless is accepted
    // while --headless --load is not.
    bool modeSet = false;
    bool byGiven = false;
    // cl.error is the only sign of failure to the caller; the loop stops before the argument after
    // the first error.
    for (std::size_t i = 0; i < args.size() && cl.error.empty(); ++i) {
        std::string a = args[i];
        Args values;
        // For --home=X the value comes from the same argument, so no following arguments are taken
        // for it; substr(7) drops the seven characters of "--home=".
        const bool withEquals = a.rfind("--home=", 0) == 0; // the one option also written with "="
        if (withEquals) {
            values.push_back(a.substr(7));
            a = "--home";
        }
        const Option* option = findOption(a);
        if (!option) {
            cl.error = "неизвестный параметр: " + a;
            break;
        }
        // An option without a mode, such as --by, leaves the current mode as it is.
        if (option->mode) {
            // A clash is recorded, but the option is still applied; the loop condition ends the
            // walk after this argument.
            if (modeSet && cl.mode != *option->mode)
                cl.error = "несовместимые параметры: " + a;
            cl.mode = *option->mode;
            modeSet = true;
        }
        if (!withEquals) {
            // rest is everything after this option: an arity function inspects it, and a fixed
            // count is compared with its length.
            const Args rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            const std::size_t count = option->arity ? option->arity(rest) : option->arguments;
            // A count of zero never fails, so options without arguments and --notify-test with no
            // channel pass; npos or more than remain, such as --export html with nothing after it,
            // gives the usage error.
            if (count != 0 && (count == std::string::npos || count > rest.size())) {
                cl.error = option->usageError;
                break;
            }
            values.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count));
            // Skipping the consumed arguments keeps a value such as a file name from being read as
            // an option.
            i += count;
        }
        // An empty Problem selects the row's usageError; a non-empty one is said as it stands.
        if (option->take)
            if (Problem problem = option->take(cl, values))
                cl.error = problem->empty() ? option->usageError : *problem;
        byGiven = byGiven || a == "--by";
        // An empty folder name would quietly mean the working folder.
        if (cl.home && cl.home->empty())
            cl.error = "после --home нужна папка";
    }
    // The companion checks run only when the walk found no error, so the first error found is the
    // one reported.
    if (cl.error.empty())
        cl.error = checkCompanions(cl, byGiven);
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

// The key and section come from the settings key table rather than fixed text, so the hint names
// the setting the system settings file actually uses. An empty folder means none is set; otherwise
// the folder that was looked for is quoted.
std::string CommandLine::missingDataFolderHelp(const std::string& folder, const std::filesystem::path& programFolder) {
    constexpr const SettingsKey& key = settingsKey(SettingsFileId::System, SettingsField::DataFolder);
    const std::string setting = "параметр " + std::string(key.key) + " раздела [" + std::string(key.section) +
                                "] файла " + (programFolder / "system.ini").string();
    if (folder.empty())
        return "Папка с данными не задана: её задаёт " + setting + " (в окне настроек: \"Откуда брать данные\").";
    return "Искали папку \"" + folder + "\"; её задаёт " + setting + " (в окне настроек: \"Откуда брать данные\").";
}

} // namespace pt
