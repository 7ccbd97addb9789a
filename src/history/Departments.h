#pragma once
// Departments: which office department each computer (or a single printer row, such as a network printer's)
// belongs to, kept in the history file beside the pages they are counted with.

#include "history/HistoryStore.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pt::history {

/// A computer or a printer row and its department.
struct DepartmentMember {
    std::string member;     ///< "COMPUTER", or "COMPUTER\PRINTER" for one printer row
    std::string department; ///< as named when it was made
};

/// Finds the department of a printer of the history: its row's own department, else its computer's.
class DepartmentOf {
public:
    /// The department's name; empty when it has none.
    const std::string& of(const HistoryPrinter& printer) const;

private:
    friend class DepartmentBook;
    std::unordered_map<std::string, std::string> m_byKey; // folded member -> department
    std::string m_none;
};

/// The departments and their members, in the history file (tables departments and department_members, made by
/// the first change). Names compare without letter case and surrounding spaces. A missing file or a file without
/// the tables reads as no departments.
class DepartmentBook {
public:
    explicit DepartmentBook(HistoryStore& history) : m_history(history) {}

    /// The department names, in the order a person reads them.
    std::vector<std::string> departments();
    /// Every member with its department, by member name.
    std::vector<DepartmentMember> members();
    DepartmentOf resolver();

    /// A department without members; nothing happens when it exists.
    void addDepartment(std::string_view name);
    /// Removes the department and every assignment to it; false when there was none of that name.
    bool removeDepartment(std::string_view name);
    /// Puts a computer (or a printer row, "COMPUTER\PRINTER", when the history knows such a printer) into the
    /// department, made when new; a former department of the member is replaced. Returns the member as stored.
    std::string assign(std::string_view member, std::string_view department);
    /// The same for several members at once: all of them or, on a failure, none.
    void assignAll(const std::vector<std::string>& members, std::string_view department);
    /// Takes the member out of its department; false when it had none.
    bool clear(std::string_view member);

    static constexpr const char* kNoDepartment = "без отдела";

private:
    SqliteDatabase* readable();
    SqliteDatabase& writable();
    // The folded key and stored text of a member: a printer row when the history has that printer.
    std::pair<std::string, std::string> memberKey(std::string_view member);

    HistoryStore& m_history;
};

} // namespace pt::history
