#pragma once
// The CSV export of printer rows, for spreadsheets: ";" between fields, UTF-8 with a byte-order mark and CR LF,
// so Russian Excel and LibreOffice open it without an import dialog.

#include "store/Table.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pt::reports {

/// The file's bytes: the byte-order mark, the grid's nine titles as the header line, then one line per row in
/// the order given (each row the nine printer texts in stored order); every line ends with CR LF.
std::string buildCsv(const std::vector<Row>& rows);

/// Writes the file whole, atomically; raises 'Cannot create file "PATH". REASON' when it cannot.
void writeCsv(const std::filesystem::path& file, const std::vector<Row>& rows);

} // namespace pt::reports
