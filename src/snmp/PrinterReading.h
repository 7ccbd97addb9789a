#pragma once
// What one poll read from one network printer.

#include "snmp/PollTarget.h"
#include "snmp/PrinterMib.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pt::snmp {

struct PrinterReading {
    PollTarget target;
    bool answered = false;             ///< the agent answered the first request
    bool printerMib = false;           ///< it answered something of the Printer or Host Resources printer tables
    std::string name;                  ///< sysName, decoded to UTF-8
    std::string model;                 ///< hrDeviceDescr of the printer device
    std::string serial;                ///< prtGeneralSerialNumber
    std::optional<std::int64_t> pages; ///< the first prtMarkerLifeCount; empty when not reported
    int printerStatus = 0;             ///< hrPrinterStatus; 0 when not reported
    std::string errorState;            ///< hrPrinterDetectedErrorState's octets as received
    std::vector<Supply> supplies;      ///< prtMarkerSuppliesTable in index order
    std::int64_t answeredAt = 0;       ///< when it last answered (seconds since 1970, UTC); 0 never

    std::string state() const { return stateText(printerStatus, errorState); }
};

} // namespace pt::snmp
