// The warning rules alone: a table of previous states and loads, and the warnings, states, kept falls and ended
// dismissals each gives.

#include "history/WarningRules.h"

#include <gtest/gtest.h>

namespace h = pt::history;

namespace {

// Day 100 at midnight. The fixture states are dated whole days before or after it.
constexpr h::LocalSeconds kNow = 100 * h::kSecondsPerDay;
constexpr h::LocalSeconds kDay = h::kSecondsPerDay;

// A printer read from its report file: id, computer pc, printer HP, counter total, pages since the
// last load, previous total and file time, with an empty reason. The default file time of 50
// matches the 50 in the fixture states, so by default the file is unchanged.
h::WarningLoad::Printer read(int id, std::int64_t total, std::optional<std::int64_t> previous, std::int64_t pages = 0,
                             std::int64_t fileTime = 50) {
    return {id, {"pc", "HP", total, pages, previous, fileTime, false}, ""};
}

// Like read, but the previous total equals the total and a trailing true is set. The network
// printer case shows that such a row's silence is worded as no answer.
h::WarningLoad::Printer polled(int id, std::int64_t total) {
    return {id, {"pc", "HP", total, 0, total, 50, false, true}, ""};
}

// A printer's own warning, keyed by device: followed by its text.
h::WarningLoad::Device device(int id, h::WarningKind kind, const std::string& text) {
    return {id, {"pc", "HP", kind, text, std::string("device:") + text}};
}

// A row whose file could not be read: no total, no previous total, file time 0 and the flag set,
// with the reason attached.
h::WarningLoad::Printer unreadRow(int id, const std::string& reason) {
    return {id, {"pc", "HP", std::nullopt, 0, std::nullopt, 0, true}, reason};
}

// A counter-fall warning worded as the rules word it and keyed fell:was:is. It can stand among the
// previous state's falls or be matched by a dismissal.
h::PrinterWarning fall(const std::string& was, const std::string& is) {
    return {{}, {}, h::WarningKind::CounterFell, "счётчик уменьшился: было " + was + ", стало " + is,
            "fell:" + was + ":" + is};
}

// Each warning as "id kind text", in id order.
std::vector<std::string> lines(const std::map<int, h::PrinterWarning>& warnings) {
    std::vector<std::string> out;
    for (const auto& [id, w] : warnings)
        out.push_back(std::to_string(id) + " " + h::kindName(w.kind) + " " + w.text);
    return out;
}

} // namespace

TEST(DecideWarnings, Table) {
    // Each case gives the previous state (states, kept falls, dismissals) and the load's rows. It
    // expects the warning lines, the ids of rewritten states, the ids of kept falls and the number
    // of ended dismissals.
    struct Case {
        const char* name;
        h::WarningState previous;
        std::vector<h::WarningLoad::Printer> printers;
        std::vector<h::WarningLoad::Unread> unread;
        std::vector<h::WarningLoad::Device> device;
        std::vector<std::string> warnings;
        std::vector<int> changedStates;
        std::vector<int> keptFalls;
        std::size_t endedDismissals;
    };
    const h::PrinterState quiet{500, 50, kNow - 3 * kDay};   // unchanged for 3 days
    const h::PrinterState silent{500, 50, kNow - 9 * kDay};  // unchanged for 9 days
    const h::PrinterState ahead{500, 50, kNow + 30 * kDay};  // changed under a clock far ahead
    // Dismissal keys carry the moment the warning began, so silent: plus this value matches the
    // silence of the silent state.
    const std::string nineDaysAgo = std::to_string(kNow - 9 * kDay);
    // In the jump cases the pages since the last load decide: 200000 warns and exactly 100000 does
    // not. Equal totals are not a fall; only a smaller total is.
    const Case cases[] = {
        {"a new printer: its state, no warning", {}, {read(1, 500, std::nullopt)}, {}, {}, {}, {1}, {}, 0},
        {"the counter fell", {}, {read(1, 300, 1250)}, {}, {},
         {"1 counter_fell счётчик уменьшился: было 1250, стало 300"}, {1}, {1}, 0},
        {"equal totals are no fall", {}, {read(1, 300, 300)}, {}, {}, {}, {1}, {}, 0},
        {"a jump over the limit", {}, {read(1, 200100, 100, 200000)}, {}, {},
         {"1 counter_jump скачок счётчика: 200000 стр. с прошлой загрузки"}, {1}, {}, 0},
        {"a jump at the limit is none", {}, {read(1, 100100, 100, 100000)}, {}, {}, {}, {1}, {}, 0},
        {"unchanged 3 days: quiet, state kept", {{{1, quiet}}, {}, {}}, {read(1, 500, 500)}, {}, {}, {}, {}, {}, 0},
        {"unchanged 9 days: silent", {{{1, silent}}, {}, {}}, {read(1, 500, 500)}, {}, {},
         {"1 silent нет данных 9 дн."}, {}, {}, 0},
        {"a network printer unchanged 9 days: no answer", {{{1, silent}}, {}, {}}, {polled(1, 500)}, {}, {},
         {"1 silent нет ответа 9 дн."}, {}, {}, 0},
        {"a new file time ends the silence", {{{1, silent}}, {}, {}}, {read(1, 500, 500, 0, 51)}, {}, {}, {}, {1}, {},
         0},
        {"a change stored in the future is rewritten as now, with no warning", {{{1, ahead}}, {}, {}},
         {read(1, 500, 500)}, {}, {}, {}, {1}, {}, 0},
        {"not seen by the load: its file vanished", {{{1, silent}, {2, quiet}}, {}, {}}, {read(2, 500, 500)}, {}, {},
         {"1 file_vanished файл отчёта исчез"}, {}, {}, 0},
        {"a file passed over keeps its row", {}, {unreadRow(1, "файл пуст")}, {{1, "файл пуст"}}, {},
         {"1 file_unread файл не прочитан: файл пуст"}, {}, {}, 0},
        {"a file passed over without a row", {}, {}, {{2, "нет прав на чтение"}}, {},
         {"2 file_unread файл не прочитан: нет прав на чтение"}, {}, {}, 0},
        {"a printer's own warning shows", {{{1, quiet}}, {}, {}}, {polled(1, 500)}, {},
         {device(1, h::WarningKind::LowToner, "мало тонера")}, {"1 low_toner мало тонера"}, {}, {}, 0},
        {"a printer's own warning shows in place of silence", {{{1, silent}}, {}, {}}, {polled(1, 500)}, {},
         {device(1, h::WarningKind::PrinterError, "замятие бумаги")}, {"1 printer_error замятие бумаги"}, {}, {}, 0},
        {"a fallen counter shows in place of a printer's own warning", {}, {read(1, 300, 1250)}, {},
         {device(1, h::WarningKind::LowToner, "мало тонера")},
         {"1 counter_fell счётчик уменьшился: было 1250, стало 300"}, {1}, {1}, 0},
        {"a fall stays while nothing more pressing shows", {{{1, quiet}}, {{1, fall("9", "1")}}, {}},
         {read(1, 500, 500)}, {}, {}, {"1 counter_fell счётчик уменьшился: было 9, стало 1"}, {}, {1}, 0},
        {"a fall stays under a silence", {{{1, silent}}, {{1, fall("9", "1")}}, {}}, {read(1, 500, 500)}, {}, {},
         {"1 counter_fell счётчик уменьшился: было 9, стало 1"}, {}, {1}, 0},
        {"a jump shows in a fall's place; the fall is kept", {{{1, quiet}}, {{1, fall("9", "1")}}, {}},
         {read(1, 200500, 500, 200000)}, {}, {}, {"1 counter_jump скачок счётчика: 200000 стр. с прошлой загрузки"},
         {1}, {1}, 0},
        {"a printer's own warning shows in a fall's place; the fall is kept", {{{1, quiet}}, {{1, fall("9", "1")}}, {}},
         {polled(1, 500)}, {}, {device(1, h::WarningKind::PrinterError, "замятие бумаги")},
         {"1 printer_error замятие бумаги"}, {}, {1}, 0},
        {"a dismissed fall is neither kept nor shown; its dismissal ends with it",
         {{{1, quiet}}, {{1, fall("9", "1")}}, {{1, "counter_fell", "fell:9:1"}}}, {read(1, 500, 500)}, {}, {}, {},
         {}, {}, 1},
        {"a dismissal lasts while its warning does", {{{1, silent}}, {}, {{1, "silent", "silent:" + nineDaysAgo}}},
         {read(1, 500, 500)}, {}, {}, {"1 silent нет данных 9 дн."}, {}, {}, 0},
        {"a vanished file's dismissal lasts while it stays away",
         {{{1, silent}}, {}, {{1, "file_vanished", "vanished:" + nineDaysAgo}}}, {}, {}, {},
         {"1 file_vanished файл отчёта исчез"}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Default limits ({}) at kNow, with the same call for every case.
        const h::WarningDecision d = h::decideWarnings(c.previous, {c.printers, c.unread, c.device, kNow, {}});
        EXPECT_EQ(lines(d.warnings), c.warnings);
        std::vector<int> changed, kept;
        for (const auto& [id, state] : d.changedStates) {
            changed.push_back(id);
            // Every rewritten state is stamped kNow, including the ahead state whose stored time
            // lay 30 days in the future.
            EXPECT_EQ(state.changedAt, kNow);
        }
        for (const auto& [id, w] : d.falls)
            kept.push_back(id);
        EXPECT_EQ(changed, c.changedStates);
        EXPECT_EQ(kept, c.keptFalls);
        // Only the number of ended dismissals is compared, not which ones ended.
        EXPECT_EQ(d.endedDismissals.size(), c.endedDismissals);
    }
}

// The limits come from the load: a shorter silence and a smaller jump.
TEST(DecideWarnings, LimitsOfTheLoad) {
    // Printer 1 has been unchanged for 3 days. That passes the 2-day silence limit given below,
    // though the table's quiet case shows it does not pass the default.
    h::WarningState previous;
    previous.printers[1] = {500, 50, kNow - 3 * kDay};
    // Limits {2, 400}: a 2-day silence and a jump over 400 pages. Printer 2 went from a total of
    // 1000 to 1500 with 500 pages.
    h::WarningLoad load{{read(1, 500, 500), read(2, 1500, 1000, 500)}, {}, {}, kNow, {2, 400}};
    EXPECT_EQ(lines(h::decideWarnings(previous, load).warnings),
              (std::vector<std::string>{"1 silent нет данных 3 дн.",
                                        "2 counter_jump скачок счётчика: 500 стр. с прошлой загрузки"}));
}
