#pragma once
// The program's command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pt {

struct CommandLine {
    enum class Mode {
        Window,
        Headless,
        Load,
        Help,
        Version,
        Export,
        ExportJournal,
        Stats,
        Cartridge,
        Journal,
        Warnings,
        Department,
        Price,
        Report,
        CentralStatus,
        NotifyStatus,
        NotifyTest,
        SnmpPoll,
        SnmpDiscover,
        RepairSideFile,
        WebPassword
    };
    enum class CartridgeAction { Replace, Undo };
    Mode mode = Mode::Window;
    std::optional<std::filesystem::path> home;                  ///< --home DIR
    std::string error;                                          ///< set when the arguments are not understood
    std::string exportFormat;                                   ///< --export / --export-journal: "html", "csv", "xlsx"
    std::filesystem::path exportFile;                           ///< --export / --export-journal: the file written
    std::string statsFrom, statsTo;                             ///< --stats FROM TO, as YYYY-MM-DD (checked)
    std::string statsBy = "printer";                            ///< --by printer|computer|kind|department
    bool statsOrg = false; ///< --stats ... --org: every office, from the central server (--by office too)
    CartridgeAction cartridgeAction = CartridgeAction::Replace; ///< --cartridge replace|undo
    std::string printer;                                        ///< --cartridge's "COMPUTER\PRINTER"
    /// --department set|clear|list and --price set|clear|list: the action, then its arguments as given
    /// (--department set COMPUTER DEPARTMENT; --price set KIND PRICE or KIND cartridge PRICE YIELD).
    std::string action;
    std::vector<std::string> actionArgs;
    std::string reportMonth;          ///< --report month YYYY-MM FILE: the month, checked
    std::filesystem::path reportFile; ///< and the file, .xlsx, .html or .csv
    std::string notifyChannel;        ///< --notify-test's channel: mail, telegram, webhook; empty: every channel set up
    std::string snmpRange;                                      ///< --snmp-discover RANGE
    bool snmpAdd = false;                                       ///< --snmp-discover RANGE --add

    static CommandLine parse(const std::vector<std::string>& args);
    static std::string usage();

    /// What --load adds to "Не обнаружена папка с данными": the folder it looked for (empty: none is set) and the
    /// setting that names it.
    static std::string missingDataFolderHelp(const std::string& folder, const std::filesystem::path& programFolder);
    /// Said on standard error when the window cannot open because there is no display.
    static constexpr const char* kNoDisplay = "Нет дисплея: запустите pagetally-server --headless для работы без окна";
    /// Said by pagetally-serverd, which has no window, when no mode is given.
    static constexpr const char* kNoWindow =
        "pagetally-serverd: у этой программы нет окна; укажите --headless или другой режим";
};

} // namespace pt
