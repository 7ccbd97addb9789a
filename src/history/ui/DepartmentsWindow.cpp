/*
 * Shows a history file's departments and the computers assigned to them, with buttons to add or
 * remove a department and to take a computer out of its department. Each button goes through
 * change, which runs the action on a fresh DepartmentBook over m_history. On a std::exception it
 * makes the history forget and shows the message, then refresh re-reads both lists.
 * assignDepartment, used by the printer grid, opens its own HistoryStore on the file and asks for
 * the department either through chooser or an input dialog.
 */
#include "history/ui/DepartmentsWindow.h"

#include "common/ui/MessageBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pt::ui {
namespace {

// The flags leave out ItemIsEditable, so cells can be selected but not edited in place.
QTableWidgetItem* plainItem(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

DepartmentsWindow::DepartmentsWindow(std::filesystem::path historyFile, QWidget* parent)
    : QDialog(parent), m_history(std::move(historyFile)) {
    setObjectName("DepartmentsWindow");
    setWindowTitle(QString::fromUtf8(kTitle));
    resize(720, 440);

    m_departments = new QListWidget(this);
    m_departments->setObjectName("DepartmentList");
    m_name = new QLineEdit(this);
    m_name->setObjectName("DepartmentName");
    m_name->setPlaceholderText(QStringLiteral("Новый отдел"));
    m_add = new QPushButton(QStringLiteral("&Добавить"), this);
    m_add->setObjectName("AddDepartment");
    m_remove = new QPushButton(QStringLiteral("&Удалить отдел"), this);
    m_remove->setObjectName("RemoveDepartment");
    m_members = new QTableWidget(0, 2, this);
    m_members->setObjectName("MemberTable");
    m_members->setHorizontalHeaderLabels({QStringLiteral("Компьютер"), QStringLiteral("Отдел")});
    m_members->verticalHeader()->hide();
    m_members->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_members->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_clear = new QPushButton(QStringLiteral("У&брать из отдела"), this);
    m_clear->setObjectName("ClearMember");

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Отделы"), this));
    left->addWidget(m_departments, 1);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_name, 1);
    addRow->addWidget(m_add);
    left->addLayout(addRow);
    left->addWidget(m_remove);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Компьютеры в отделах (назначаются в таблице принтеров: "
                                               "\"Назначить отдел…\" в меню строки)"),
                                this));
    right->addWidget(m_members, 1);
    right->addWidget(m_clear);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 2);

    // The name is passed as typed. The field is cleared even when adding fails, since change
    // catches the error.
    connect(m_add, &QPushButton::clicked, this, [this] {
        const std::string name = m_name->text().toStdString();
        change([&](history::DepartmentBook& book) { book.addDepartment(name); });
        m_name->clear();
    });
    // Enter in the name field clicks Add, so both take the same path.
    connect(m_name, &QLineEdit::returnPressed, m_add, &QPushButton::click);
    // Nothing changes without a selected department, or when the user declines the question.
    connect(m_remove, &QPushButton::clicked, this, [this] {
        QListWidgetItem* item = m_departments->currentItem();
        if (!item || !MessageBox::confirm(this, QStringLiteral("Удалить отдел \"%1\"? Его компьютеры останутся без "
                                                               "отдела.")
                                                    .arg(item->text())))
            return;
        const std::string name = item->text().toStdString();
        change([&](history::DepartmentBook& book) { book.removeDepartment(name); });
    });
    // A current row with a computer cell is needed. The computer is named by the text of column 0.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        const int row = m_members->currentRow();
        if (row < 0 || !m_members->item(row, 0))
            return;
        const std::string member = m_members->item(row, 0)->text().toStdString();
        change([&](history::DepartmentBook& book) { book.clear(member); });
    });
    refresh();
}

DepartmentsWindow::~DepartmentsWindow() = default;

// refresh runs after a failure too, so the lists show what the book holds and not what the action
// meant to do. The book lives only for the action.
void DepartmentsWindow::change(const std::function<void(history::DepartmentBook&)>& action) {
    try {
        history::DepartmentBook book(m_history);
        action(book);
    } catch (const std::exception& e) {
        m_history.forget();
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
    refresh();
}

// The lists are cleared and refilled from a new book each time. If reading throws part way, each
// list keeps what it held when the throw happened.
void DepartmentsWindow::refresh() {
    try {
        history::DepartmentBook book(m_history);
        m_departments->clear();
        for (const std::string& name : book.departments())
            m_departments->addItem(QString::fromStdString(name));
        const auto members = book.members();
        // The row count is set first, so setItem fills rows that already exist.
        m_members->setRowCount(static_cast<int>(members.size()));
        int r = 0;
        for (const history::DepartmentMember& m : members) {
            m_members->setItem(r, 0, plainItem(m.member));
            m_members->setItem(r, 1, plainItem(m.department));
            ++r;
        }
    } catch (const std::exception& e) {
        m_history.forget();
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
}

QString assignDepartment(QWidget* parent, const std::filesystem::path& historyFile, const QStringList& computers,
                         const std::function<QString(const QStringList&)>& chooser,
                         const std::function<void(history::HistoryStore&)>& prepare) {
    // An empty selection returns before the history file is opened.
    if (computers.isEmpty())
        return {};
    try {
        history::HistoryStore store(historyFile);
        // prepare sees the store before the book is made or anything is assigned.
        if (prepare)
            prepare(store);
        history::DepartmentBook book(store);
        QStringList known;
        for (const std::string& name : book.departments())
            known << QString::fromStdString(name);
        QString chosen;
        if (chooser) {
            chosen = chooser(known);
        } else {
            bool ok = false;
            // The editable combo lets a new department be typed, and index 0 preselects the first
            // known name.
            chosen = QInputDialog::getItem(
                parent, QStringLiteral("Назначить отдел"),
                // Names from outside stay out of the label, which could take them for markup.
                QStringLiteral("Отдел для выбранных компьютеров (%1):").arg(computers.size()), known, 0, true, &ok);
            if (!ok)
                chosen.clear();
        }
        // Text that is only spaces counts as cancelled. The untrimmed text goes to assignAll while
        // the trimmed one is returned; e.g. " Sales " is assigned as given and "Sales" is
        // returned.
        if (chosen.trimmed().isEmpty())
            return {};
        std::vector<std::string> members;
        for (const QString& computer : computers)
            members.push_back(computer.toStdString());
        book.assignAll(members, chosen.toStdString());
        return chosen.trimmed();
    } catch (const std::exception& e) {
        // Unlike change, this does not make the store forget, because the store is local to this
        // call.
        MessageBox::show(parent, QString::fromStdString(e.what()));
        return {};
    }
}

} // namespace pt::ui
