/*
 * Runs the department, price and monthly-report modes on the program folder's history file, each
 * body wrapped by reported so that any exception becomes a prefixed message on err and exit code
 * 1. The department and price modes open the store and attach central::queueWithEachChange to it
 * with system.ini before making their book, then branch on the action: "set", "clear", or anything
 * else, which lists. Arguments are read with at(), so a missing one throws and also ends in
 * reported.
 */
#include "app/CostCommands.h"

#include "app/CommandLine.h"
#include "app/CommandModes.h"
#include "app/Commands.h"
#include "central/CentralQueue.h"
#include "history/Departments.h"
#include "history/MonthlyReport.h"
#include "history/Prices.h"
#include "reports/MonthlyReportFile.h"

#include <ostream>

namespace pt {
namespace {

// The body's own return value passes through; only a std::exception turns into the prefixed
// message and exit code 1.
template <typename F> int reported(std::ostream& err, F&& run) {
    try {
        return run();
    } catch (const std::exception& e) {
        err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
}

// On a rejected text the reason is printed here and the empty optional is returned, so the caller
// only has to return 1.
std::optional<history::Kopecks> roubles(const std::string& text, std::ostream& err) {
    auto value = history::parseRoubles(text);
    if (!value)
        err << kCommandPrefix << "цена \"" << text << "\" не понятна: нужны рубли и, через точку, копейки (1.35)"
            << std::endl;
    return value;
}

} // namespace

int runDepartment(CommandContext& c) {
    const CommandLine& cl = c.commandLine;
    const std::filesystem::path& home = c.home;
    std::ostream& out = c.io.out;
    std::ostream& err = c.io.err;
    return reported(err, [&] {
        history::HistoryStore store(history::HistoryStore::fileIn(home));
        // Attached before the book exists and before any change below.
        central::queueWithEachChange(store, home / "system.ini");
        history::DepartmentBook book(store);
        // Only "set" and "clear" change the book; every other action, "list" included, prints the
        // members.
        if (cl.action == "set") {
            book.assign(cl.actionArgs.at(0), cl.actionArgs.at(1));
        } else if (cl.action == "clear") {
            // A member that had no department is reported on err, but the exit code stays 0.
            if (!book.clear(cl.actionArgs.at(0)))
                err << kCommandPrefix << "\"" << cl.actionArgs.at(0) << "\" не отнесён ни к одному отделу" << std::endl;
        } else {
            for (const history::DepartmentMember& m : book.members())
                out << m.member << "\t" << m.department << "\n";
            out.flush();
        }
        return 0;
    });
}

int runPrice(CommandContext& c) {
    const CommandLine& cl = c.commandLine;
    const std::filesystem::path& home = c.home;
    std::ostream& out = c.io.out;
    std::ostream& err = c.io.err;
    return reported(err, [&] {
        history::HistoryStore store(history::HistoryStore::fileIn(home));
        central::queueWithEachChange(store, home / "system.ini");
        history::PriceBook book(store);
        const auto& a = cl.actionArgs;
        if (cl.action == "set") {
            history::PagePrice price;
            // With four arguments the price is a cartridge's cost (third) over its yield in pages
            // (fourth), e.g. 2500.00 and 5000 store 2500 roubles per 5000 pages; otherwise the
            // second argument is the price of a single page.
            if (a.size() == 4) {
                const auto cartridge = roubles(a.at(2), err);
                const auto yield = history::parseYield(a.at(3));
                // Both texts are parsed, but the cartridge price is checked first, so when both
                // are bad only its message is printed.
                if (!cartridge)
                    return 1;
                if (!yield) {
                    err << kCommandPrefix << "ресурс картриджа \"" << a.at(3)
                        << "\" должен быть целым числом страниц от 1 до " << history::kMaxYield << std::endl;
                    return 1;
                }
                price = {*cartridge, *yield};
            } else {
                const auto perPage = roubles(a.at(1), err);
                if (!perPage)
                    return 1;
                price = {*perPage, 1};
            }
            // Dated with the store's today, as a clear is.
            book.set(a.at(0), price, store.today());
        } else if (cl.action == "clear") {
            book.clear(a.at(0), store.today());
        } else {
            // One tab-separated line per change: kind, start date in ISO form, then the price or
            // "нет цены" when the change has none; a price with perPages other than 1 adds the
            // cartridge cost and its yield as further columns.
            for (const history::PriceChange& c : book.changes()) {
                out << c.kind << "\t" << history::isoText(c.from) << "\t";
                if (!c.price)
                    out << "нет цены";
                else
                    out << history::pagePriceText(*c.price);
                if (c.price && c.price->perPages != 1)
                    out << "\tcartridge " << history::roublesText(c.price->kopecks) << " " << c.price->perPages;
                out << "\n";
            }
            out.flush();
        }
        return 0;
    });
}

int runReport(CommandContext& c) {
    const CommandLine& cl = c.commandLine;
    std::ostream& err = c.io.err;
    return reported(err, [&] {
        // The parsed month is a pair taken as year and month; a rejected text stops the mode
        // before the history file is opened.
        const auto month = history::parseMonth(cl.reportMonth);
        if (!month) {
            err << kCommandPrefix << "месяц \"" << cl.reportMonth << "\" не понятен: нужен ГГГГ-ММ" << std::endl;
            return 1;
        }
        // Opened only once the month is accepted; the report goes to the command line's file.
        history::HistoryStore store(history::HistoryStore::fileIn(c.home));
        reports::writeMonthlyReport(store, month->first, month->second, cl.reportFile);
        return 0;
    });
}

} // namespace pt
