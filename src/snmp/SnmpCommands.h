#pragma once
// The command line's SNMP modes: the same core calls as the window's, with their lines on a stream.

#include <filesystem>
#include <iosfwd>
#include <string_view>

namespace pt::snmp {

/// --snmp-poll: polls the printers of system.ini [snmp] and prints a line per printer (pollLine). 0 when every
/// printer answered; 1 when one did not, when none is configured, or when the settings cannot be read (with a
/// message on err).
int runSnmpPoll(const std::filesystem::path& programFolder, std::ostream& out, std::ostream& err);

/// --snmp-discover RANGE [--add]: probes the range and prints a line per agent that answers with the Printer
/// MIB (discoveryLine); with `add`, appends them to system.ini [snmp] printers. 0 when the range could be read
/// (found or not), 1 otherwise.
int runSnmpDiscover(const std::filesystem::path& programFolder, std::string_view range, bool add, std::ostream& out,
                    std::ostream& err);

} // namespace pt::snmp
