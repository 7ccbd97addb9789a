#include "history/Warnings.h"

#include "common/IntText.h"
#include "common/Text.h"
#include "settings/IniFile.h"
#include "store/PrinterStore.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

namespace pt::history {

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

struct State {
    std::optional<std::int64_t> total;
    std::int64_t fileTime = 0;
    LocalSeconds changedAt = 0;
    bool future = false; ///< the stored change lay in the future
};

constexpr const char* kFileVanished = "файл отчёта исчез";

using DismissalKey = std::tuple<int, std::string, std::string>;

std::set<DismissalKey> dismissals(SqliteDatabase& db) {
    std::set<DismissalKey> keys;
    SqliteStatement select(db, "SELECT printer_id, kind, cause FROM dismissals");
    while (select.step())
        keys.emplace(static_cast<int>(select.columnInt(0)), select.columnText(1), select.columnText(2));
    return keys;
}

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

std::string PrinterWarning::line() const {
    return computer + "\\" + printer + ": " + text;
}

WarningLimits WarningLimits::fromSystemIni(const std::filesystem::path& systemIni) {
    WarningLimits limits;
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
    const LocalSeconds silentAfter = static_cast<LocalSeconds>(limits.silentDays) * kSecondsPerDay;

    std::unordered_map<int, State> states;
    {
        SqliteStatement select(db, "SELECT printer_id, total, file_time, changed_at FROM printer_state");
        while (select.step()) {
            State s;
            if (!select.columnIsNull(1))
                s.total = select.columnInt(1);
            s.fileTime = select.columnInt(2);
            s.changedAt = select.columnInt(3);
            // A change recorded in the future (a load under a clock far ahead) is no printer's last change: the
            // printer counts as changed now, so that its silence is noticed again in due time.
            if (s.changedAt > now) {
                s.changedAt = now;
                s.future = true;
            }
            states.emplace(static_cast<int>(select.columnInt(0)), s);
        }
    }
    // Fallen counters not yet dismissed, kept apart from the warnings shown so that a more pressing warning of
    // one load does not end them (a file written before they were kept apart holds them among the warnings).
    std::unordered_map<int, PrinterWarning> falls;
    {
        SqliteStatement select(db, "SELECT printer_id, text, cause FROM warnings WHERE kind = 'counter_fell' "
                                   "UNION ALL SELECT printer_id, text, cause FROM counter_falls");
        while (select.step())
            falls[static_cast<int>(select.columnInt(0))] =
                PrinterWarning{{}, {}, WarningKind::CounterFell, select.columnText(1), select.columnText(2)};
    }
    const std::set<DismissalKey> dismissed = dismissals(db);
    std::unordered_map<std::string, std::string> unreadReasons;
    for (const PassedOverFile& f : passedOver)
        unreadReasons.emplace(printerIdentity(f.computer, f.printer), f.reason);

    std::map<int, PrinterWarning> raised;
    std::set<int> seen;
    auto silence = [&](LocalSeconds changedAt) -> std::optional<PrinterWarning> {
        if (now - changedAt < silentAfter)
            return std::nullopt;
        return PrinterWarning{{},
                              {},
                              WarningKind::Silent,
                              "нет данных " + std::to_string((now - changedAt) / kSecondsPerDay) + " дн.",
                              "silent:" + std::to_string(changedAt)};
    };
    auto unread = [](const std::string& reason) {
        return PrinterWarning{{}, {}, WarningKind::FileUnread, "файл не прочитан: " + reason, "unread:" + reason};
    };

    SqliteWriteTransaction transaction(db);
    SqliteStatement saveState(db, "INSERT OR REPLACE INTO printer_state (printer_id, total, file_time, changed_at) "
                                  "VALUES (?, ?, ?, ?)");
    for (const LoadedPrinter& p : loaded) {
        const int id = m_history.printerId(p.computer, p.printer);
        seen.insert(id);
        if (p.fileUnread) {
            auto reason = unreadReasons.find(printerIdentity(p.computer, p.printer));
            raised[id] = unread(reason == unreadReasons.end() ? std::string() : reason->second);
            continue;
        }
        auto it = states.find(id);
        LocalSeconds changedAt = now;
        if (it != states.end() && it->second.total == p.total && it->second.fileTime == p.fileTime &&
            !it->second.future) {
            changedAt = it->second.changedAt;
        } else {
            saveState.bindInt(1, id);
            if (p.total)
                saveState.bindInt(2, *p.total);
            else
                saveState.bindNull(2);
            saveState.bindInt(3, p.fileTime);
            saveState.bindInt(4, now);
            saveState.run();
        }
        if (p.previousTotal && p.total && *p.total < *p.previousTotal) {
            const std::string was = std::to_string(*p.previousTotal), is = std::to_string(*p.total);
            raised[id] = {{},
                          {},
                          WarningKind::CounterFell,
                          "счётчик уменьшился: было " + was + ", стало " + is,
                          "fell:" + was + ":" + is};
        } else if (p.pages > limits.jumpPages) {
            raised[id] = {{},
                          {},
                          WarningKind::CounterJump,
                          "скачок счётчика: " + std::to_string(p.pages) + " стр. с прошлой загрузки",
                          "jump:" + std::to_string(now)};
        } else if (auto w = silence(changedAt)) {
            if (p.network) // a network printer is silent when it stops answering its polls
                w->text = "нет ответа " + std::to_string((now - changedAt) / kSecondsPerDay) + " дн.";
            raised[id] = *w;
        }
    }
    // What network printers say of themselves, where no counter or file warning of theirs shows.
    for (const PrinterWarning& w : device) {
        const int id = m_history.printerId(w.computer, w.printer);
        auto it = raised.find(id);
        if (it == raised.end() || it->second.kind == WarningKind::Silent)
            raised[id] = PrinterWarning{{}, {}, w.kind, w.text, w.cause};
    }
    // Files passed over with no row to keep (a printer bd.ini does not know).
    for (const PassedOverFile& f : passedOver) {
        const int id = m_history.printerId(f.computer, f.printer);
        if (seen.insert(id).second)
            raised[id] = unread(f.reason);
    }
    // Printers an earlier load saw and this one did not: their report file is gone.
    for (const auto& [id, state] : states)
        if (!seen.count(id))
            raised[id] = {{}, {}, WarningKind::FileVanished, kFileVanished, "vanished:" + std::to_string(state.changedAt)};
    // A fallen counter stays until dismissed; a more pressing warning is shown in its place while it lasts.
    for (const auto& [id, w] : raised)
        if (w.kind == WarningKind::CounterFell)
            falls[id] = w;
    db.exec("DELETE FROM counter_falls");
    SqliteStatement keepFall(db, "INSERT INTO counter_falls (printer_id, text, cause) VALUES (?, ?, ?)");
    for (const auto& [id, w] : falls) {
        if (dismissed.count({id, kindName(w.kind), w.cause}))
            continue;
        keepFall.bindInt(1, id);
        keepFall.bindText(2, w.text);
        keepFall.bindText(3, w.cause);
        keepFall.run();
        auto it = raised.find(id);
        if (it == raised.end() || it->second.kind == WarningKind::Silent)
            raised[id] = w;
    }
    // A dismissal lasts as long as its cause: once the warning is gone, the same cause later is a new event.
    SqliteStatement endDismissal(db, "DELETE FROM dismissals WHERE printer_id = ? AND kind = ? AND cause = ?");
    for (const auto& [id, kind, cause] : dismissed) {
        auto it = raised.find(id);
        if (it != raised.end() && kindName(it->second.kind) == kind && it->second.cause == cause)
            continue;
        endDismissal.bindInt(1, id);
        endDismissal.bindText(2, kind);
        endDismissal.bindText(3, cause);
        endDismissal.run();
    }

    db.exec("DELETE FROM warnings");
    SqliteStatement insert(db, "INSERT INTO warnings (printer_id, kind, text, cause) VALUES (?, ?, ?, ?)");
    for (const auto& [id, w] : raised) {
        insert.bindInt(1, id);
        insert.bindText(2, kindName(w.kind));
        insert.bindText(3, w.text);
        insert.bindText(4, w.cause);
        insert.run();
    }
    transaction.commit();
    return current();
}

std::vector<PrinterWarning> WarningBook::current() {
    std::vector<PrinterWarning> result;
    SqliteDatabase* db = m_history.database(false);
    if (!db)
        return result;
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
    if (printers.empty() || !m_history.database(false))
        return;
    SqliteDatabase& db = *m_history.database(true);
    try {
        SqliteWriteTransaction transaction(db);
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
