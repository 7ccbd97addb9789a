#pragma once
// A year (or any run of days) of daily loads, made through the history's own append, and the clock the
// benchmarks time with: one place for the histories the central and web benchmarks measure.

#include "history/HistoryStore.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pt::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// The shape of the printers loaded: printer p is on computer "WS-(1000 + p % computers)" and is named
/// "HP LaserJet (p % kinds)" plus the suffix.
struct PrinterShape {
    int printers = 300;
    int computers = 120;
    int kinds = 25;
    std::string suffix; ///< after the kind's number, e.g. " PCL 6"
};

/// Appends one load of every printer a day at the given hour, for days from firstDay, through the history's
/// own append; a printer prints (p * 7919 + day * 104729) % 97 pages a day, from a total of 1000.
inline void appendDailyLoads(history::HistoryStore& history, history::LocalSeconds& now, history::Day firstDay,
                             int days, int hour, const PrinterShape& shape) {
    std::vector<LoadedPrinter> load(static_cast<std::size_t>(shape.printers));
    for (int p = 0; p < shape.printers; ++p) {
        auto& printer = load[static_cast<std::size_t>(p)];
        printer.computer = "WS-" + std::to_string(1000 + p % shape.computers);
        printer.printer = "HP LaserJet " + std::to_string(p % shape.kinds) + shape.suffix;
        printer.total = 1000;
    }
    for (history::Day day = firstDay; day < firstDay + days; ++day) {
        now = day * history::kSecondsPerDay + hour * 3600;
        for (int p = 0; p < shape.printers; ++p) {
            auto& printer = load[static_cast<std::size_t>(p)];
            printer.previousTotal = printer.total;
            printer.pages = (p * 7919 + day * 104729) % 97;
            *printer.total += printer.pages;
            printer.fileTime = now;
        }
        history.appendLoad(load);
    }
}

} // namespace pt::bench
