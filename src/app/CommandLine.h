#pragma once
// The program's command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pt {

struct CommandLine {
    enum class Mode { Window, Headless, Load, Help, Version, Export, ExportJournal, Stats };
    Mode mode = Mode::Window;
    std::optional<std::filesystem::path> home; ///< --home DIR
    std::string error;                         ///< set when the arguments are not understood
    std::string exportFormat;                  ///< --export / --export-journal: "html" or "csv"
    std::filesystem::path exportFile;          ///< --export / --export-journal: the file written
    std::string statsFrom, statsTo;            ///< --stats FROM TO, as YYYY-MM-DD (checked)
    std::string statsBy = "printer";           ///< --by printer|computer|kind

    static CommandLine parse(const std::vector<std::string>& args);
    static std::string usage();
};

} // namespace pt
