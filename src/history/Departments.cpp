/*
 * Keeps departments and their members in two tables of the history file, made by the first write
 * through writable(). Reads go through readable(), which yields null when the file or the member
 * table is absent, so every reader then returns nothing. Each member is stored under a folded key:
 * either its folded computer name or a printer identity, when the name is a printer the history
 * knows. resolver() copies all keys into a DepartmentOf, which looks up a printer's own row first
 * and its computer second. Every change runs in one write transaction.
 */
#include "history/Departments.h"

#include "common/Error.h"
#include "common/Text.h"
#include "store/PrinterStore.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <algorithm>

namespace pt::history {
namespace {

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS departments (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS department_members (
    member_key TEXT PRIMARY KEY,
    member TEXT NOT NULL,
    department_id INTEGER NOT NULL REFERENCES departments(id)
) WITHOUT ROWID;
)sql";

constexpr std::size_t kMaxNameChars = 100;

// Returns the trimmed name, or raises pt::Error when it is empty, not UTF-8, longer than 100
// characters, or holds any byte below a space. The "what" word is put into the message.
std::string checkedName(std::string_view raw, const char* what) {
    const std::string_view name = text::trim(raw);
    if (name.empty())
        throw Error(std::string("Не задано имя ") + what);
    if (!text::isValidUtf8(name))
        throw Error(std::string("Имя ") + what + " не в кодировке UTF-8");
    if (text::charCount(name) > kMaxNameChars)
        throw Error(std::string("Имя ") + what + " длиннее " + std::to_string(kMaxNameChars) + " знаков");
    for (unsigned char c : name)
        if (c < ' ')
            throw Error(std::string("Имя ") + what + " содержит управляющие знаки");
    return std::string(name);
}

} // namespace

// With no assignments at all, the lookups are skipped. The row key is the computer key, a newline
// and the folded, trimmed printer name; after it comes the computer key alone. The returned
// reference lives as long as this object.
const std::string& DepartmentOf::of(const HistoryPrinter& printer) const {
    if (m_byKey.empty())
        return m_none;
    if (auto it = m_byKey.find(printer.computerKey + '\n' + text::foldCase(text::trim(printer.printer)));
        it != m_byKey.end())
        return it->second;
    if (auto it = m_byKey.find(printer.computerKey); it != m_byKey.end())
        return it->second;
    return m_none;
}

// database(false) never creates the file. A file that lacks department_members counts as having no
// departments.
SqliteDatabase* DepartmentBook::readable() {
    SqliteDatabase* db = m_history.database(false);
    if (!db || !db->hasTable("department_members"))
        return nullptr;
    return db;
}

// database(true) creates the history when needed. The IF NOT EXISTS schema then runs on every
// write, so the first change makes both tables.
SqliteDatabase& DepartmentBook::writable() {
    SqliteDatabase& db = *m_history.database(true);
    db.exec(kSchema);
    return db;
}

// Sorting happens here with text::compareNames rather than in SQL, so names are in reading order.
std::vector<std::string> DepartmentBook::departments() {
    std::vector<std::string> names;
    if (SqliteDatabase* db = readable()) {
        SqliteStatement select(*db, "SELECT name FROM departments");
        while (select.step())
            names.push_back(select.columnText(0));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return text::compareNames(a, b) < 0; });
    return names;
}

std::vector<DepartmentMember> DepartmentBook::members() {
    std::vector<DepartmentMember> result;
    if (SqliteDatabase* db = readable()) {
        SqliteStatement select(*db, "SELECT m.member, d.name FROM department_members m "
                                    "JOIN departments d ON d.id = m.department_id");
        while (select.step())
            result.push_back({select.columnText(0), select.columnText(1)});
    }
    std::sort(result.begin(), result.end(), [](const DepartmentMember& a, const DepartmentMember& b) {
        return text::compareNames(a.member, b.member) < 0;
    });
    return result;
}

// The map is a snapshot: assignments made later are not seen by the returned resolver.
DepartmentOf DepartmentBook::resolver() {
    DepartmentOf result;
    if (SqliteDatabase* db = readable()) {
        SqliteStatement select(*db, "SELECT m.member_key, d.name FROM department_members m "
                                    "JOIN departments d ON d.id = m.department_id");
        while (select.step())
            result.m_byKey.emplace(select.columnText(0), select.columnText(1));
    }
    return result;
}

// A name without a backslash, or ending in one, is always a computer. A printer row takes its
// stored text from the history's own spelling of the names, found by a linear scan of every
// printer.
std::pair<std::string, std::string> DepartmentBook::memberKey(std::string_view raw) {
    const std::string member = checkedName(raw, "компьютера");
    // A computer name may itself hold a backslash: "A\B" is a printer row only when the history has that printer.
    if (const auto slash = member.rfind('\\'); slash != std::string::npos && slash + 1 < member.size()) {
        const std::string identity = printerIdentity(member.substr(0, slash), member.substr(slash + 1));
        for (const HistoryPrinter& p : m_history.printers())
            if (printerIdentity(p.computer, p.printer) == identity)
                return {identity, p.computer + "\\" + p.printer};
    }
    return {text::foldCase(member), member};
}

// The unique name_key lets ON CONFLICT ignore a name that differs only in case, and the first
// spelling is kept.
void DepartmentBook::addDepartment(std::string_view raw) {
    const std::string name = checkedName(raw, "отдела");
    SqliteDatabase& db = writable();
    SqliteWriteTransaction transaction(db); // a change of its own, with what the history's hooks add to it
    SqliteStatement insert(db, "INSERT INTO departments (name, name_key) VALUES (?, ?) ON CONFLICT DO NOTHING");
    insert.bindText(1, name);
    insert.bindText(2, text::foldCase(name));
    insert.run();
    transaction.commit();
}

// Without the tables, false is returned and nothing is created. Members are deleted before their
// department, which they reference. db.changes() follows the second DELETE, so it counts removed
// departments only.
bool DepartmentBook::removeDepartment(std::string_view raw) {
    const std::string key = text::foldCase(checkedName(raw, "отдела"));
    if (!readable())
        return false;
    SqliteDatabase& db = writable();
    SqliteWriteTransaction transaction(db);
    SqliteStatement members(db, "DELETE FROM department_members WHERE department_id IN "
                                "(SELECT id FROM departments WHERE name_key = ?)");
    members.bindText(1, key);
    members.run();
    SqliteStatement remove(db, "DELETE FROM departments WHERE name_key = ?");
    remove.bindText(1, key);
    remove.run();
    const bool removed = db.changes() > 0;
    transaction.commit();
    return removed;
}

// The stored text is worked out here only to be returned; assignAll does the writing.
std::string DepartmentBook::assign(std::string_view member, std::string_view department) {
    const std::string stored = memberKey(member).second;
    assignAll({std::string(member)}, department);
    return stored;
}

// Every member key is computed before the transaction, so a bad name raises before anything is
// written. The department is inserted when missing. The upsert then takes its id by name_key and
// replaces any former department of the member. An empty member list still creates the department.
void DepartmentBook::assignAll(const std::vector<std::string>& members, std::string_view rawDepartment) {
    const std::string department = checkedName(rawDepartment, "отдела");
    std::vector<std::pair<std::string, std::string>> keys;
    for (const std::string& member : members)
        keys.push_back(memberKey(member));
    SqliteDatabase& db = writable();
    SqliteWriteTransaction transaction(db);
    SqliteStatement insert(db, "INSERT INTO departments (name, name_key) VALUES (?, ?) ON CONFLICT DO NOTHING");
    insert.bindText(1, department);
    insert.bindText(2, text::foldCase(department));
    insert.run();
    SqliteStatement put(db, "INSERT INTO department_members (member_key, member, department_id) "
                            "SELECT ?, ?, id FROM departments WHERE name_key = ? "
                            "ON CONFLICT (member_key) DO UPDATE SET member = excluded.member, "
                            "department_id = excluded.department_id");
    for (const auto& [key, stored] : keys) {
        put.bindText(1, key);
        put.bindText(2, stored);
        put.bindText(3, text::foldCase(department));
        put.run();
    }
    transaction.commit();
}

// memberKey checks the name first, so a bad name raises even when no history file exists.
bool DepartmentBook::clear(std::string_view member) {
    auto [key, stored] = memberKey(member);
    if (!readable())
        return false;
    SqliteDatabase& db = writable();
    SqliteWriteTransaction transaction(db);
    SqliteStatement remove(db, "DELETE FROM department_members WHERE member_key = ?");
    remove.bindText(1, key);
    remove.run();
    const bool removed = db.changes() > 0;
    transaction.commit();
    return removed;
}

} // namespace pt::history
