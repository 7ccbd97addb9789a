#include "common/CsvField.h"

#include "common/Text.h"

namespace pt {
namespace {

bool isInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::string csvField(std::string_view raw) {
    std::string text = text::decodeLocal(raw);
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos && !isInteger(text))
        text.insert(0, 1, '\'');
    bool quote = text.find_first_of(";\"\r\n") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace pt
