#pragma once
// Failures of the system: an exception that carries the message text the user or the FTP client sees.

#include <stdexcept>
#include <string>
#include <string_view>

namespace pt {

/// An operation's failure with the system's own message text (UTF-8).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

/// Replaces the first "%s" of a message pattern with an argument ("Unable to write to %s").
std::string formatMessage(std::string_view pattern, std::string_view argument);

/// "Unable to write to %s" with the file's path.
[[noreturn]] void throwUnableToWrite(const std::string& path);

} // namespace pt
