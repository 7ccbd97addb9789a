/*
 * Turns a load's warnings and the cartridge forecasts into NotifyCause records, each with a kind,
 * a Russian text and a cause key; the key, not the text, tells one cause from another while it
 * lasts.
 */
#include "notify/NotifyCause.h"

namespace pt::notify {
namespace {

// Maps each warning kind to the kind string that messages and the webhook carry; a value outside
// the four listed falls through to "warning".
const char* kindOf(history::WarningKind kind) {
    switch (kind) {
    case history::WarningKind::CounterFell:
        return "counter_fell";
    case history::WarningKind::Silent:
        return "silent";
    case history::WarningKind::FileUnread:
        return "file_unread";
    case history::WarningKind::CounterJump:
        return "counter_jump";
    }
    return "warning";
}

} // namespace

std::string NotifyCause::line() const {
    return computer + "\\" + printer + ": " + text;
}

std::vector<NotifyCause> warningCauses(const std::vector<history::PrinterWarning>& warnings) {
    std::vector<NotifyCause> causes;
    causes.reserve(warnings.size());
    for (const history::PrinterWarning& w : warnings)
        causes.push_back({w.computer, w.printer, kindOf(w.kind), w.text, w.cause});
    return causes;
}

std::vector<NotifyCause> forecastCauses(const std::vector<history::CartridgeFigures>& figures, history::Day today,
                                        int days) {
    std::vector<NotifyCause> causes;
    if (days <= 0)
        return causes;
    for (const history::CartridgeFigures& f : figures) {
        // Cartridges with no forecast, or due after today + days, are skipped: with today 100 and
        // days 7, a forecast of 107 is kept and 108 is not.
        if (!f.nextReplacement || *f.nextReplacement > today + days)
            continue;
        // The figures name a printer "COMPUTER\PRINTER"; a computer name holds no backslash.
        const auto slash = f.name.find('\\');
        NotifyCause cause;
        cause.computer = f.name.substr(0, slash);
        // A name without a backslash keeps the whole name as the computer and leaves the printer
        // empty.
        cause.printer = slash == std::string::npos ? std::string() : f.name.substr(slash + 1);
        cause.kind = "forecast";
        // A left of 5 gives "через 5 дн."; a left of 0 or less (due today or overdue) gives the
        // "пора заменить" text instead.
        const history::Day left = *f.nextReplacement - today;
        cause.text = left > 0 ? "картридж закончится через " + std::to_string(left) + " дн., около " +
                                    history::shortText(*f.nextReplacement)
                              : "картридж пора заменить: прогноз замены " + history::shortText(*f.nextReplacement);
        // The cartridge in place is the one after the replacements counted so far.
        cause.cause = "forecast:" + std::to_string(f.replacements);
        causes.push_back(std::move(cause));
    }
    return causes;
}

} // namespace pt::notify
