#pragma once
// One field of a CSV file for spreadsheets (";" between fields), shared by every CSV the program writes.

#include <string>
#include <string_view>

namespace pt {

/// One field as CSV text: quoted (with inner quotes doubled) when it holds ";", a quote, CR or LF, or begins or
/// ends with a space. A text that a spreadsheet would take for a formula (beginning with "=", "+", "-" or "@")
/// gets a leading apostrophe, unless it is a plain integer such as "-5".
std::string csvField(std::string_view text);

} // namespace pt
