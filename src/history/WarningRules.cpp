#include "history/WarningRules.h"

#include <algorithm>

namespace pt::history {
namespace {

constexpr const char* kFileVanished = "файл отчёта исчез";

std::string days(LocalSeconds span) {
    return std::to_string(span / kSecondsPerDay) + " дн.";
}

std::optional<PrinterWarning> silence(LocalSeconds now, LocalSeconds changedAt, const WarningLimits& limits) {
    if (now - changedAt < static_cast<LocalSeconds>(limits.silentDays) * kSecondsPerDay)
        return std::nullopt;
    return PrinterWarning{
        {}, {}, WarningKind::Silent, "нет данных " + days(now - changedAt), "silent:" + std::to_string(changedAt)};
}

PrinterWarning unread(const std::string& reason) {
    return PrinterWarning{{}, {}, WarningKind::FileUnread, "файл не прочитан: " + reason, "unread:" + reason};
}

// The warning of a printer whose file was read: its counter fell, jumped, or has not changed for too long.
std::optional<PrinterWarning> readPrinterWarning(const LoadedPrinter& p, LocalSeconds changedAt,
                                                 const WarningLoad& load) {
    if (p.previousTotal && p.total && *p.total < *p.previousTotal) {
        const std::string was = std::to_string(*p.previousTotal), is = std::to_string(*p.total);
        return PrinterWarning{{},
                              {},
                              WarningKind::CounterFell,
                              "счётчик уменьшился: было " + was + ", стало " + is,
                              "fell:" + was + ":" + is};
    }
    if (p.pages > load.limits.jumpPages)
        return PrinterWarning{{},
                              {},
                              WarningKind::CounterJump,
                              "скачок счётчика: " + std::to_string(p.pages) + " стр. с прошлой загрузки",
                              "jump:" + std::to_string(load.now)};
    auto w = silence(load.now, changedAt, load.limits);
    if (w && p.network) // a network printer is silent when it stops answering its polls
        w->text = "нет ответа " + days(load.now - changedAt);
    return w;
}

// The warnings of the printers the load wrote rows for, and the states that changed. Records the ids seen.
void decideLoaded(const WarningState& previous, const WarningLoad& load, WarningDecision& d, std::set<int>& seen) {
    for (const WarningLoad::Printer& p : load.printers) {
        seen.insert(p.id);
        if (p.loaded.fileUnread) {
            d.warnings[p.id] = unread(p.unreadReason);
            continue;
        }
        // The state changes when the total or the file's time does; else it keeps when it last changed. A stored
        // change in the future is rewritten as now.
        const PrinterState now{p.loaded.total, p.loaded.fileTime, load.now};
        auto it = previous.printers.find(p.id);
        LocalSeconds changedAt = load.now;
        if (it != previous.printers.end() && it->second.total == now.total && it->second.fileTime == now.fileTime &&
            it->second.changedAt <= load.now)
            changedAt = it->second.changedAt;
        else
            d.changedStates[p.id] = now;
        if (auto w = readPrinterWarning(p.loaded, changedAt, load))
            d.warnings[p.id] = *w;
    }
}

// Shows `w` for the printer unless a warning other than silence already does.
void showUnlessPressing(std::map<int, PrinterWarning>& warnings, int id, const PrinterWarning& w) {
    auto it = warnings.find(id);
    if (it == warnings.end() || it->second.kind == WarningKind::Silent)
        warnings[id] = w;
}

// A fallen counter stays until dismissed; a more pressing warning is shown in its place while it lasts.
void keepFalls(const WarningState& previous, WarningDecision& d) {
    std::map<int, PrinterWarning> falls = previous.falls;
    for (const auto& [id, w] : d.warnings)
        if (w.kind == WarningKind::CounterFell)
            falls[id] = w;
    for (const auto& [id, w] : falls) {
        if (previous.dismissed.count({id, kindName(w.kind), w.cause}))
            continue;
        d.falls[id] = w;
        showUnlessPressing(d.warnings, id, w);
    }
}

// A dismissal lasts as long as its cause: once the warning is gone, the same cause later is a new event.
void endDismissals(const WarningState& previous, WarningDecision& d) {
    for (const Dismissal& dismissal : previous.dismissed) {
        const auto& [id, kind, cause] = dismissal;
        auto it = d.warnings.find(id);
        if (it == d.warnings.end() || kindName(it->second.kind) != kind || it->second.cause != cause)
            d.endedDismissals.push_back(dismissal);
    }
}

} // namespace

WarningDecision decideWarnings(const WarningState& previous, const WarningLoad& load) {
    WarningDecision d;
    std::set<int> seen;
    decideLoaded(previous, load, d, seen);
    // What network printers say of themselves, where no counter or file warning of theirs shows.
    for (const WarningLoad::Device& device : load.device)
        showUnlessPressing(d.warnings, device.id,
                           PrinterWarning{{}, {}, device.warning.kind, device.warning.text, device.warning.cause});
    // Files passed over with no row to keep (a printer bd.ini does not know).
    for (const WarningLoad::Unread& u : load.unread)
        if (seen.insert(u.id).second)
            d.warnings[u.id] = unread(u.reason);
    // Printers an earlier load saw and this one did not: their report file is gone. (A change stored in the future,
    // under a clock far ahead, counts as made now.)
    for (const auto& [id, state] : previous.printers)
        if (!seen.count(id))
            d.warnings[id] = {{},
                              {},
                              WarningKind::FileVanished,
                              kFileVanished,
                              "vanished:" + std::to_string(std::min(state.changedAt, load.now))};
    keepFalls(previous, d);
    endDismissals(previous, d);
    return d;
}

} // namespace pt::history
