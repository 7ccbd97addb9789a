/*
 * Builds the wire text of FTP replies. splitReplyLines cuts a text into lines, emptyReplyText
 * supplies a class text when there are none, and formatReply puts the code before lines according
 * to ReplyForm and ends every line in CR LF.
 */
#include "ftp/Reply.h"

#include "ftp/ReplyCodes.h"

#include <string>

namespace pt::ftp {

std::vector<std::string> splitReplyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    bool pendingLine = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR followed by LF counts as one break, so "a\r\nb" gives "a" and "b", while
            // "a\n\n" gives "a" and "".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            lines.push_back(std::move(current));
            current.clear();
            pendingLine = false;
        } else {
            current += c;
            pendingLine = true;
        }
    }
    // Text after the last break still forms a line, but a final break adds no empty line, and an
    // empty text yields no lines at all.
    if (pendingLine) {
        lines.push_back(std::move(current));
    }
    return lines;
}

std::string_view emptyReplyText(int code) {
    // Only the hundreds digit is used, so any 5xx code, such as 550, falls to the default text.
    switch (code / 100) {
    case 1:
        return "Information";
    case 2:
        return "Ok";
    case 3:
        return "Temporary Error";
    case 4:
        return "Permanent Error";
    default:
        return "Unknown Internal Error";
    }
}

std::string formatReply(int code, const std::vector<std::string>& lines, ReplyForm form) {
    std::string out;
    // Code 0 sends each line bare with CR LF, and with no lines it sends an empty string.
    if (code == reply::kNone) {
        for (const auto& line : lines) {
            out += line;
            out += "\r\n";
        }
        return out;
    }
    const std::string codeText = std::to_string(code);
    if (lines.empty()) {
        return codeText + " " + std::string(emptyReplyText(code)) + "\r\n";
    }
    // Example: code 211 with lines a, b, c gives "211-a", " b", "211 c" when Indented, "211-a",
    // "b", "211 c" when BareMiddle, and "211-" on every line but the last when Plain. A single
    // line is just "211 a".
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == lines.size();
        if (last) {
            out += codeText + " ";
        } else if (first || form == ReplyForm::Plain) {
            out += codeText + "-";
        } else if (form == ReplyForm::Indented) {
            out += " ";
        }
        out += lines[i];
        out += "\r\n";
    }
    return out;
}

std::string formatReply(int code, std::string_view text, ReplyForm form) {
    return formatReply(code, splitReplyLines(text), form);
}

} // namespace pt::ftp
