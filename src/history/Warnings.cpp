/*
 * Keeps the data-quality warnings in the history database around the pure rule function
 * decideWarnings. update reads the stored state (report states, kept counter falls, dismissals),
 * builds a WarningLoad in which every printer is known by its id, and writes the decision in one
 * write transaction. It then returns current(): the warnings table joined to the printers, without
 * any warning whose printer, kind name and cause match a dismissal, sorted by name. dismiss,
 * forget and forgetAll change the dismissals and each printer's rows. Kinds are stored as text
 * through kindName and read back through kindFromName.
 */
#include "history/Warnings.h"

#include "common/IntText.h"
#include "common/Text.h"
#include "history/WarningRules.h"
#include "settings/IniFile.h"
#include "store/PrinterStore.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace pt::history {

// CounterJump leaves the switch and reaches the final return. Because there is no default, a value
// outside the enum also gives "counter_jump".
const char* kindName(WarningKind kind) {
    switch (kind) {
    case WarningKind::CounterFell:
        return "counter_fell";
    case WarningKind::Silent:
        return "silent";
    case WarningKind::FileUnread:
        return "file_unread";
    case WarningKind::FileVanished:
        return "file_vanished";
    case WarningKind::LowToner:
        return "low_toner";
    case WarningKind::PrinterError:
        return "printer_error";
    case WarningKind::CounterJump:
        break;
    }
    return "counter_jump";
}

namespace {

// Any text not matched gives Silent, including "silent" itself and unknown names. So a stored name
// that kindName never writes reads back as Silent, not as a jump.
WarningKind kindFromName(const std::string& name) {
    if (name == "counter_fell")
        return WarningKind::CounterFell;
    if (name == "file_unread")
        return WarningKind::FileUnread;
    if (name == "counter_jump")
        return WarningKind::CounterJump;
    if (name == "file_vanished")
        return WarningKind::FileVanished;
    if (name == "low_toner")
        return WarningKind::LowToner;
    if (name == "printer_error")
        return WarningKind::PrinterError;
    return WarningKind::Silent;
}

// What the history holds of the warnings before a load.
WarningState readWarningState(SqliteDatabase& db) {
    WarningState state;
    SqliteStatement printers(db, "SELECT printer_id, total, file_time, changed_at FROM printer_state");
    while (printers.step()) {
        PrinterState s;
        // A NULL total stays an empty optional, so "no total known" is not confused with a total
        // of zero.
        if (!printers.columnIsNull(1))
            s.total = printers.columnInt(1);
        s.fileTime = printers.columnInt(2);
        s.changedAt = printers.columnInt(3);
        state.printers.emplace(static_cast<int>(printers.columnInt(0)), s);
    }
    // Fallen counters are kept apart from the warnings shown, so that a more pressing warning of one load does not
    // end them (a file written before they were kept apart holds them among the warnings).
    SqliteStatement falls(db, "SELECT printer_id, text, cause FROM warnings WHERE kind = 'counter_fell' "
                              "UNION ALL SELECT printer_id, text, cause FROM counter_falls");
    // Each printer keeps one fall. A second row for the same id, from either source, overwrites
    // the first. The names stay empty because the rules know printers by id.
    while (falls.step())
        state.falls[static_cast<int>(falls.columnInt(0))] =
            PrinterWarning{{}, {}, WarningKind::CounterFell, falls.columnText(1), falls.columnText(2)};
    SqliteStatement dismissed(db, "SELECT printer_id, kind, cause FROM dismissals");
    while (dismissed.step())
        state.dismissed.emplace(static_cast<int>(dismissed.columnInt(0)), dismissed.columnText(1),
                                dismissed.columnText(2));
    return state;
}

// Stores what a load decided, inside the caller's transaction.
void writeDecision(SqliteDatabase& db, const WarningDecision& d) {
    // Only the states the decision changed are written. INSERT OR REPLACE puts a printer's new row
    // in place of its old one, keyed by printer_id.
    SqliteStatement saveState(db, "INSERT OR REPLACE INTO printer_state (printer_id, total, file_time, changed_at) "
                                  "VALUES (?, ?, ?, ?)");
    for (const auto& [id, state] : d.changedStates) {
        saveState.bindInt(1, id);
        // An empty total is stored as NULL, which readWarningState turns back into an empty
        // optional.
        if (state.total)
            saveState.bindInt(2, *state.total);
        else
            saveState.bindNull(2);
        saveState.bindInt(3, state.fileTime);
        saveState.bindInt(4, state.changedAt);
        saveState.run();
    }
    // counter_falls is rewritten whole from the decision, so a fall the decision no longer keeps
    // is gone after this load.
    db.exec("DELETE FROM counter_falls");
    SqliteStatement keepFall(db, "INSERT INTO counter_falls (printer_id, text, cause) VALUES (?, ?, ?)");
    for (const auto& [id, w] : d.falls) {
        keepFall.bindInt(1, id);
        keepFall.bindText(2, w.text);
        keepFall.bindText(3, w.cause);
        keepFall.run();
    }
    // A dismissal is removed only when the decision names it, matched on printer, kind and cause
    // together.
    SqliteStatement endDismissal(db, "DELETE FROM dismissals WHERE printer_id = ? AND kind = ? AND cause = ?");
    for (const auto& [id, kind, cause] : d.endedDismissals) {
        endDismissal.bindInt(1, id);
        endDismissal.bindText(2, kind);
        endDismissal.bindText(3, cause);
        endDismissal.run();
    }
    // The shown warnings are replaced whole. A warning missing from the decision disappears, while
    // its dismissal stays unless endedDismissals named it.
    db.exec("DELETE FROM warnings");
    SqliteStatement insert(db, "INSERT INTO warnings (printer_id, kind, text, cause) VALUES (?, ?, ?, ?)");
    for (const auto& [id, w] : d.warnings) {
        insert.bindInt(1, id);
        insert.bindText(2, kindName(w.kind));
        insert.bindText(3, w.text);
        insert.bindText(4, w.cause);
        insert.run();
    }
}

// Sorts by compareNames on computer, then on printer. The exact tuple comparison breaks ties when
// compareNames calls two different names equal, so the order does not depend on input order.
void sortByName(std::vector<PrinterWarning>& warnings) {
    std::sort(warnings.begin(), warnings.end(), [](const PrinterWarning& a, const PrinterWarning& b) {
        if (int c = text::compareNames(a.computer, b.computer))
            return c < 0;
        if (int c = text::compareNames(a.printer, b.printer))
            return c < 0;
        return std::tie(a.computer, a.printer) < std::tie(b.computer, b.printer);
    });
}

} // namespace

// The literal is one backslash, e.g. "PC1\HP: text".
std::string PrinterWarning::line() const {
    return computer + "\\" + printer + ": " + text;
}

WarningLimits WarningLimits::fromSystemIni(const std::filesystem::path& systemIni) {
    WarningLimits limits;
    // Reading stops at the first exception, and limits keeps whatever was set before it. For
    // example, silent_days " 14 " gives 14 after trimming, while "0", "-3" or text keeps 7.
    try {
        const IniFile ini(systemIni);
        if (auto days = tryParseInt32(text::trim(ini.readString("warnings", "silent_days"))); days && *days > 0)
            limits.silentDays = *days;
        if (auto pages = tryParseInt32(text::trim(ini.readString("warnings", "jump_pages"))); pages && *pages > 0)
            limits.jumpPages = *pages;
    } catch (const std::exception&) {
        // An unreadable settings file leaves the defaults.
    }
    return limits;
}

// at, when given, replaces the history clock's present moment. Any exception makes the history
// forget and is then rethrown.
std::vector<PrinterWarning> WarningBook::update(const std::vector<LoadedPrinter>& loaded,
                                                const std::vector<PassedOverFile>& passedOver,
                                                const WarningLimits& limits,
                                                const std::vector<PrinterWarning>& device, std::optional<LocalSeconds> at) {
    try {
        return write(loaded, passedOver, limits, device, at ? *at : m_history.now());
    } catch (...) {
        m_history.forget();
        throw;
    }
}

std::vector<PrinterWarning> WarningBook::write(const std::vector<LoadedPrinter>& loaded,
                                               const std::vector<PassedOverFile>& passedOver,
                                               const WarningLimits& limits, const std::vector<PrinterWarning>& device,
                                               LocalSeconds now) {
    SqliteDatabase& db = *m_history.database(true);
    // The previous state is read before the transaction opens. The decision is computed from it,
    // and all its writes commit together.
    const WarningState previous = readWarningState(db);
    SqliteWriteTransaction transaction(db);
    writeDecision(db, decideWarnings(previous, warningLoad(loaded, passedOver, limits, device, now)));
    transaction.commit();
    // The result comes back through current(), so dismissed warnings are left out and the list is
    // in name order.
    return current();
}

WarningLoad WarningBook::warningLoad(const std::vector<LoadedPrinter>& loaded,
                                     const std::vector<PassedOverFile>& passedOver, const WarningLimits& limits,
                                     const std::vector<PrinterWarning>& device, LocalSeconds now) {
    WarningLoad load;
    load.now = now;
    load.limits = limits;
    std::unordered_map<std::string, std::string> unreadReasons;
    // emplace keeps the first reason when two passed-over files share a printer identity.
    for (const PassedOverFile& f : passedOver)
        unreadReasons.emplace(printerIdentity(f.computer, f.printer), f.reason);
    // The rules know a printer by its id: its names are not copied, so that a load of many printers holds them once.
    load.printers.reserve(loaded.size());
    for (const LoadedPrinter& p : loaded) {
        // Only a row marked fileUnread looks up a reason. Every other row gets an empty reason.
        auto reason = p.fileUnread ? unreadReasons.find(printerIdentity(p.computer, p.printer)) : unreadReasons.end();
        LoadedPrinter figures{{}, {}, p.total, p.pages, p.previousTotal, p.fileTime, p.fileUnread, p.network};
        load.printers.push_back({m_history.printerId(p.computer, p.printer), std::move(figures),
                                 reason == unreadReasons.end() ? "" : reason->second});
    }
    // A device warning is copied whole, names included, and paired with its printer id.
    for (const PrinterWarning& w : device)
        load.device.push_back({m_history.printerId(w.computer, w.printer), w});
    // Every passed-over file goes to unread, whether or not the load also wrote a row for it.
    for (const PassedOverFile& f : passedOver)
        load.unread.push_back({m_history.printerId(f.computer, f.printer), f.reason});
    return load;
}

std::vector<PrinterWarning> WarningBook::current() {
    std::vector<PrinterWarning> result;
    // database(false) is null when there is no history yet. current then returns nothing and opens
    // no database.
    SqliteDatabase* db = m_history.database(false);
    if (!db)
        return result;
    // A dismissal matches only the same printer, kind name and exact cause text. A warning whose
    // cause text changes therefore shows again.
    SqliteStatement select(*db, "SELECT p.computer, p.printer, w.kind, w.text, w.cause FROM warnings w "
                                "JOIN printers p ON p.id = w.printer_id WHERE NOT EXISTS (SELECT 1 FROM dismissals d "
                                "WHERE d.printer_id = w.printer_id AND d.kind = w.kind AND d.cause = w.cause)");
    while (select.step())
        result.push_back({select.columnText(0), select.columnText(1), kindFromName(select.columnText(2)),
                          select.columnText(3), select.columnText(4)});
    sortByName(result);
    return result;
}

void WarningBook::dismiss(const PrinterWarning& warning) {
    SqliteDatabase& db = *m_history.database(true);
    try {
        SqliteWriteTransaction transaction(db);
        // INSERT OR IGNORE makes dismissing the same warning twice leave a single row.
        SqliteStatement insert(db, "INSERT OR IGNORE INTO dismissals (printer_id, kind, cause) VALUES (?, ?, ?)");
        insert.bindInt(1, m_history.printerId(warning.computer, warning.printer));
        insert.bindText(2, kindName(warning.kind));
        insert.bindText(3, warning.cause);
        insert.run();
        transaction.commit();
    } catch (...) {
        m_history.forget();
        throw;
    }
}

void WarningBook::forget(const std::vector<std::pair<std::string, std::string>>& printers) {
    // An empty list, or a history with no database yet, returns before opening the database for
    // writing.
    if (printers.empty() || !m_history.database(false))
        return;
    SqliteDatabase& db = *m_history.database(true);
    try {
        SqliteWriteTransaction transaction(db);
        // For each of the four tables, one prepared DELETE is rebound per printer. All deletions
        // commit in one transaction, or none do.
        for (const char* table : {"warnings", "dismissals", "counter_falls", "printer_state"}) {
            SqliteStatement remove(db, std::string("DELETE FROM ") + table + " WHERE printer_id = ?");
            for (const auto& [computer, printer] : printers) {
                remove.bindInt(1, m_history.printerId(computer, printer));
                remove.run();
            }
        }
        transaction.commit();
    } catch (...) {
        m_history.forget();
        throw;
    }
}

// This clears the four warning tables only, and the printers table is left as is. Unlike forget,
// it has no catch, so a failure reaches the caller without the history forgetting.
void WarningBook::forgetAll() {
    if (!m_history.database(false))
        return;
    SqliteDatabase& db = *m_history.database(true);
    SqliteWriteTransaction transaction(db);
    for (const char* table : {"warnings", "dismissals", "counter_falls", "printer_state"})
        db.exec(std::string("DELETE FROM ") + table);
    transaction.commit();
}

} // namespace pt::history
