#pragma once
// Finding the command of a command line, and the reply text for a line that names no command.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pt::ftp {

/// A command line split into the matched command name and its argument.
struct MatchedCommand {
    std::string_view name; ///< as spelled in the table of names
    std::string argument;  ///< everything after the single space that follows the name, kept exactly
};

/// The name that matches the line: the whole line equals it, or the line begins with it and one space; letters
/// compare without regard to case. Nothing when no name matches.
std::optional<MatchedCommand> matchCommand(std::string_view line, std::span<const std::string_view> names);

/// "'%s': command not understood." with the characters before the first space or tab upper-cased.
std::string unknownCommandText(std::string_view line);

} // namespace pt::ftp
