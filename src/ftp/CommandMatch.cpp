/*
 * Splits a command line into one of a given list of names and its argument, comparing ASCII
 * letters without regard to case. It also builds the unknown-command reply text from a line's
 * first word.
 */
#include "ftp/CommandMatch.h"

#include "common/Error.h"
#include "common/Text.h"
#include "ftp/ReplyCodes.h"

namespace pt::ftp {

namespace {
// Only a to z are folded to upper case, so any other byte, including the bytes of non-ASCII
// characters, must match exactly. Strings of different lengths never match.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) {
            return false;
        }
    }
    return true;
}
} // namespace

std::optional<MatchedCommand> matchCommand(std::string_view line, std::span<const std::string_view> names) {
    for (const auto name : names) {
        if (line.size() == name.size() && sameLetters(line, name)) {
            return MatchedCommand{name, {}};
        }
        // Names are tried in list order and the first that fits wins. "SITEX" never matches "SITE"
        // because the byte after the name must be a space. For "USER  bob" the argument is " bob":
        // only one space is taken off.
        if (line.size() > name.size() && line[name.size()] == ' ' && sameLetters(line.substr(0, name.size()), name)) {
            return MatchedCommand{name, std::string(line.substr(name.size() + 1))};
        }
    }
    return std::nullopt;
}

// "foo bar" gives "FOO bar". Only the first word changes case; the rest, with its leading space or
// tab, stays as read.
std::string unknownCommandText(std::string_view line) {
    const auto end = line.find_first_of(" \t");
    const auto head = line.substr(0, end == std::string_view::npos ? line.size() : end);
    const auto rest = end == std::string_view::npos ? std::string_view{} : line.substr(end);
    return pt::formatMessage(reply::kUnknownCommand, text::toUpperAscii(head) + std::string(rest));
}

} // namespace pt::ftp
