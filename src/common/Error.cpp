/*
 * Fills the first "%s" of a message pattern (a pattern without one comes back unchanged) and
 * raises Error with the write-failure message for a path.
 */
#include "common/Error.h"

namespace pt {

std::string formatMessage(std::string_view pattern, std::string_view argument) {
    std::string out(pattern);
    auto pos = out.find("%s");
    if (pos != std::string::npos)
        out.replace(pos, 2, argument);
    return out;
}

void throwUnableToWrite(const std::string& path) {
    throw Error(formatMessage("Unable to write to %s", path));
}

} // namespace pt
