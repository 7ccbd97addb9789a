#pragma once
// The program's command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pt {

struct CommandLine {
    enum class Mode { Window, Headless, Load, Cartridge, Journal, Help, Version };
    enum class CartridgeAction { Replace, Undo };
    Mode mode = Mode::Window;
    std::optional<std::filesystem::path> home;                  ///< --home DIR
    std::string error;                                          ///< set when the arguments are not understood
    CartridgeAction cartridgeAction = CartridgeAction::Replace; ///< --cartridge replace|undo
    std::string printer;                                        ///< --cartridge's "COMPUTER\PRINTER"

    static CommandLine parse(const std::vector<std::string>& args);
    static std::string usage();
};

} // namespace pt
