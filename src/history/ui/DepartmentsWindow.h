#pragma once
// The window "Отделы": the departments, and which computers (or printer rows) belong to each. A view over
// DepartmentBook; the grid's "Назначить отдел…" assigns computers through the same book.

#include "history/Departments.h"

#include <QDialog>
#include <filesystem>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace pt::ui {

class DepartmentsWindow : public QDialog {
    Q_OBJECT
public:
    explicit DepartmentsWindow(std::filesystem::path historyFile, QWidget* parent = nullptr);
    ~DepartmentsWindow() override;

    /// Reads the departments and members again.
    void refresh();
    /// The history the window changes, so that the program can add its own work to each change.
    history::HistoryStore& history() { return m_history; }

    static constexpr const char* kTitle = "Отделы";

private:
    /// Runs a change of the book; its error is shown, and the lists are read again after it.
    void change(const std::function<void(history::DepartmentBook&)>& action);

    history::HistoryStore m_history;
    QListWidget* m_departments = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QTableWidget* m_members = nullptr;
    QPushButton* m_clear = nullptr;
};

/// "Назначить отдел…": asks which department the named computers go to (an existing one or a new name) and
/// assigns them. Returns the department chosen, or empty when the user cancelled or it failed (the error shown).
/// chooser stands in for the question in tests: it gets the known departments and returns the name (empty:
/// cancelled). prepare, when set, gets the history before it is changed.
QString assignDepartment(QWidget* parent, const std::filesystem::path& historyFile, const QStringList& computers,
                         const std::function<QString(const QStringList& departments)>& chooser = {},
                         const std::function<void(history::HistoryStore&)>& prepare = {});

} // namespace pt::ui
