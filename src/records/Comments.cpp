/*
 * Stores a printer's comment in its side-file section as a first-line key plus, for text with line
 * breaks, an escaped whole-text key. read() uses the whole text only while its first line still
 * matches the first-line key. escape() and unescape() are the one-line encoding between the two.
 */
#include "records/Comments.h"

#include "common/Text.h"
#include "store/PrinterStore.h"

namespace pt::comments {

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r' || c == '\n') {
            out += "\\n";
            // A CR LF pair becomes a single escaped break, not two, so "a\r\nb" and "a\nb" escape
            // alike.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A backslash followed by anything other than n or a second backslash is kept as it
        // stands, so a hand-typed lone backslash survives.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == '\\')) {
            out += line[i + 1] == 'n' ? "\r\n" : "\\";
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string read(const IniDocument& sideFile, std::string_view printerKey) {
    std::string firstLine = sideFile.read(printerKey, storedName(SideKey::Comment));
    // A whole text that does not begin with the first line was left behind by a hand edit of `koments`: the
    // one-line value wins.
    const std::string missing = "\n";
    const std::string whole = sideFile.read(printerKey, storedName(SideKey::CommentText), missing);
    if (whole == missing)
        return firstLine;
    std::string text = unescape(whole);
    std::string_view head(text);
    // Only the text up to the first CR or LF is compared with the first-line key.
    head = head.substr(0, head.find_first_of("\r\n"));
    return text::trim(head) == firstLine ? text : firstLine;
}

void write(IniDocument& sideFile, std::string_view printerKey, std::string_view text) {
    // Example: "a\nb" stores "a" as the first line and the escaped whole under the second key.
    const auto lineBreak = text.find_first_of("\r\n");
    sideFile.write(printerKey, storedName(SideKey::Comment), text.substr(0, lineBreak));
    // Without a break, the whole-text key is erased, so a stale one with the same first line
    // cannot outrank the new value.
    if (lineBreak == std::string_view::npos)
        sideFile.eraseKey(printerKey, storedName(SideKey::CommentText));
    else
        sideFile.write(printerKey, storedName(SideKey::CommentText), escape(text));
}

} // namespace pt::comments
