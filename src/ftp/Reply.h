#pragma once
// Forming FTP replies: single-line, RFC 959 multi-line, indented, and the texts that stand for empty ones.

#include <string>
#include <string_view>
#include <vector>

namespace pt::ftp {

/// How a reply of several lines lays out its middle lines.
enum class ReplyForm {
    Plain,     ///< "code-line" for every line but the last (RFC 959)
    Indented,  ///< middle lines as " line" (FEAT, MLST)
    BareMiddle ///< middle lines exactly as they are (STAT with a listing)
};

/// Cuts a text at CR LF, CR or LF into lines (a final line ending adds no empty line).
std::vector<std::string> splitReplyLines(std::string_view text);

/// The text that stands for an empty one, by the code's class: 1xx "Information", 2xx "Ok", ...
std::string_view emptyReplyText(int code);

/// The wire text of a reply: each line ends in CR LF. Code 0 sends the lines bare; code 0 without text sends
/// nothing; an empty text with a code gets the text of its class.
std::string formatReply(int code, const std::vector<std::string>& lines, ReplyForm form = ReplyForm::Plain);
std::string formatReply(int code, std::string_view text, ReplyForm form = ReplyForm::Plain);

} // namespace pt::ftp
