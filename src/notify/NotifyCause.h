#pragma once
// What a message tells: a warning of a load or a cartridge running out soon, one per printer and cause.

#include "history/Statistics.h"
#include "history/Warnings.h"

#include <string>
#include <vector>

namespace pt::notify {

/// One cause to tell about. The same cause (printer and cause key) is told once while it lasts.
struct NotifyCause {
    std::string computer;
    std::string printer;
    std::string kind;  ///< "counter_fell", "counter_jump", "silent", "file_unread", "forecast", ...
    std::string text;  ///< as the warnings list shows it, in Russian
    std::string cause; ///< what identifies the cause while it lasts
    /// "COMPUTER\PRINTER: text"
    std::string line() const;
};

/// The warnings as causes (those dismissed are not among the warnings given).
std::vector<NotifyCause> warningCauses(const std::vector<history::PrinterWarning>& warnings);

/// The cartridges whose forecast replacement falls within `days` days from today (or has passed): one cause per
/// cartridge in place, so a later cartridge of the same printer is a new cause. None for days <= 0.
std::vector<NotifyCause> forecastCauses(const std::vector<history::CartridgeFigures>& figures, history::Day today,
                                        int days);

} // namespace pt::notify
