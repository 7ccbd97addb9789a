#pragma once
// A printer's comment in its side-file section.

#include "settings/IniDocument.h"

#include <string>
#include <string_view>

namespace pt {

/// The side file holds one line per key. A one-line comment is the value of `koments`, exactly as it always was.
/// A comment of several lines keeps its first line there too (what any reader of `koments` sees) and the whole
/// text, line breaks escaped, under a second key.
namespace comments {

/// The comment of the printer key's section: the whole text, its lines joined by CR LF; empty when there is none.
std::string read(const IniDocument& sideFile, std::string_view printerKey);
/// Sets the comment (lines joined by CR LF, LF or CR); an empty text stores an empty `koments`.
void write(IniDocument& sideFile, std::string_view printerKey, std::string_view text);

/// Line breaks as "\n" and a backslash as "\\", so that the text fits one line.
std::string escape(std::string_view text);
/// The reverse of escape(); line breaks come back as CR LF.
std::string unescape(std::string_view line);

} // namespace comments
} // namespace pt
