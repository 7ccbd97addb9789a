#pragma once
// Finding printers: probing a range of addresses with the configured credentials and keeping those that answer
// with the Printer MIB.

#include "snmp/PrinterReading.h"

#include <atomic>
#include <filesystem>
#include <string_view>
#include <vector>

namespace pt::snmp {

/// The printers of `range` (entries as system.ini's list takes them), asked as system.ini [snmp] says, in address
/// order. Blocks for the poll. Raises Error for a range or settings that cannot be read.
std::vector<PrinterReading> discoverPrinters(const std::filesystem::path& programFolder, std::string_view range,
                                             const std::atomic<bool>* stop = nullptr);

} // namespace pt::snmp
