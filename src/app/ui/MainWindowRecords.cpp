// The main window's record commands: the selection that follows the grid's current row, the comment box, deletion,
// sorting and the database reset. Each forwards to the records library and shows what it returns.

#include "app/ui/MainWindow.h"

#include "common/ui/MessageBox.h"
#include "records/SortOrder.h"
#include "records/ui/PrinterTableModel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>

namespace pt::ui {

namespace {

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

// The comment box shows lines; the records library keeps them joined by CR LF.
QString commentForBox(const std::string& comment) {
    return qt(comment).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string commentFromBox(const QPlainTextEdit& box) {
    return box.toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

} // namespace

void MainWindow::showWarning(const std::string& warning) {
    if (!warning.empty())
        MessageBox::show(this, qt(warning));
}

void MainWindow::runRecordCommand(const std::function<void()>& command) {
    const std::optional<PrinterId> keep = m_selection ? std::optional<PrinterId>(m_selection->id) : std::nullopt;
    m_holdSelection = true;
    try {
        command();
    } catch (const std::exception& e) {
        MessageBox::show(this, qt(e.what()));
    }
    refreshGrid(keep);
    showWarnings(); // a deletion takes its printers' warnings along
}

void MainWindow::followCurrentRow() {
    if (m_holdSelection || m_following)
        return;
    m_following = true;
    // The selected row, not merely the current one: at start-up the grid takes a current row without highlighting
    // it, and nobody chose that printer.
    const QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    std::optional<Selection> now = rows.size() == 1 ? Selection::fromRow(m_model->rowAt(rows.front().row()))
                                                    : std::nullopt;
    const bool samePrinter = now && m_selection && now->id == m_selection->id;
    if (!samePrinter && m_selection && !commentLeft()) {
        // Cancel: back to the printer being left. One without a row any more (a load dropped it) cannot be gone
        // back to: its comment is saved rather than lost.
        if (selectPrinter(m_selection->id)) {
            m_following = false;
            return;
        }
        saveTypedComment();
    }
    m_selection = std::move(now);
    const bool selected = m_selection.has_value();
    m_button2->setEnabled(selected);
    m_button4->setEnabled(selected);
    m_button1->setEnabled(selected);
    m_button3->setEnabled(selected);
    m_following = false;
    if (samePrinter)
        return; // the same printer after a command: the box keeps what is being typed
    // Another printer: its comment is shown, whatever its length.
    m_memo1->clear();
    commentShown();
    if (!selected)
        return;
    try {
        m_memo1->setPlainText(commentForBox(m_core.records().comment(m_selection->id)));
        commentShown();
    } catch (const std::exception& e) {
        MessageBox::show(this, qt(e.what()));
    }
}

bool MainWindow::commentLeft() {
    if (!m_selection || !m_memo1->document()->isModified())
        return true;
    switch (MessageBox::choose(this, QStringLiteral("Сохранить комментарий?"))) {
    case MessageBox::Answer::Cancel:
        return false;
    case MessageBox::Answer::No:
        commentShown();
        return true;
    case MessageBox::Answer::Yes:
        break;
    }
    return saveTypedComment(); // not saved: the caller stays, and the text where it was typed
}

bool MainWindow::saveTypedComment() {
    try {
        m_core.records().saveComment(m_selection->id, commentFromBox(*m_memo1));
        commentShown();
        return true;
    } catch (const std::exception& e) {
        MessageBox::show(this, qt(e.what()));
        return false;
    }
}

void MainWindow::commentShown() {
    m_memo1->document()->setModified(false);
}

bool MainWindow::selectPrinter(const PrinterId& id) {
    for (int r = 0; r < m_model->rowCount(); ++r) {
        auto s = Selection::fromRow(m_model->rowAt(r));
        if (s && s->id == id) {
            m_grid->setCurrentIndex(m_model->index(r, std::max(1, m_grid->currentIndex().column())));
            m_grid->selectRow(r);
            return true;
        }
    }
    return false;
}

void MainWindow::refreshGrid(const std::optional<PrinterId>& keep) {
    m_holdSelection = true;
    try {
        if (m_view.sorted()) {
            m_view.refresh();
            m_model->showRows(m_view.rows());
        } else {
            m_model->showTable(&m_core.store().printers());
        }
    } catch (const std::exception& e) {
        m_model->showRows({}); // a view that cannot be read shows no rows
        MessageBox::show(this, qt(e.what()));
    }
    if (keep)
        selectPrinter(*keep);
    m_holdSelection = false;
    followCurrentRow();
    syncSortList();
}

void MainWindow::syncSortList() {
    QHeaderView* header = m_grid->horizontalHeader();
    header->setSortIndicatorShown(m_view.sorted());
    if (m_view.sorted())
        header->setSortIndicator(static_cast<int>(*m_view.column()),
                                 m_view.descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void MainWindow::Button3Click() {
    if (!m_selection)
        return;
    auto busy = m_core.busy().tryHold("comment");
    if (!busy)
        return;
    const PrinterId id = m_selection->id;
    const std::string text = commentFromBox(*m_memo1);
    try {
        m_core.records().saveComment(id, text);
        commentShown();
        m_button3->hide();
    } catch (const std::exception& e) {
        MessageBox::show(this, qt(e.what()));
    }
}

void MainWindow::Button1Click() {
    if (!m_selection)
        return;
    // Held from the question on, so that no scheduled load changes the table under it.
    auto busy = m_core.busy().tryHold("deletion");
    if (!busy)
        return;
    const PrinterId id = m_selection->id;
    const QString question =
        QStringLiteral("Удалить принтер «%1» и его комментарий, счётчики картриджей?").arg(qt(id.text()));
    if (!MessageBox::confirm(this, question))
        return;
    commentShown(); // the comment goes with the printer, as the question said
    m_button1->setEnabled(false);
    runRecordCommand([&] { m_core.records().deletePrinter(id); });
}

void MainWindow::ComboBox4Change() {
    try {
        if (!m_view.chooseByListText(m_comboBox4->currentText().toStdString()))
            return; // text that names no item changes nothing
    } catch (const std::exception& e) {
        MessageBox::show(this, qt(e.what()));
    }
    refreshGrid(m_selection ? std::optional<PrinterId>(m_selection->id) : std::nullopt);
}

void MainWindow::titleClick(int column) {
    if (column < 0 || column >= static_cast<int>(PrinterColumn::Count))
        return;
    try {
        m_view.clickTitle(static_cast<PrinterColumn>(column));
    } catch (const std::exception& e) {
        MessageBox::show(this, qt(e.what()));
    }
    {
        // The list shows the matching item without sorting a second time.
        const QSignalBlocker block(m_comboBox4);
        m_comboBox4->setCurrentIndex(m_view.listIndex().value_or(kSortOffIndex));
    }
    refreshGrid(m_selection ? std::optional<PrinterId>(m_selection->id) : std::nullopt);
}

void MainWindow::N6Click() {
    auto busy = m_core.busy().tryHold("reset");
    if (!busy)
        return;
    if (!MessageBox::confirm(this,
                             QStringLiteral("Удалить все данные о принтерах? Журнал замен картриджей останется.")))
        return;
    commentShown(); // every comment goes with bd.ini
    runRecordCommand([&] {
        for (const std::string& message : m_core.records().resetDatabase().messages)
            MessageBox::show(this, qt(message));
    });
}

void MainWindow::Button2Click() {
    if (!m_selection)
        return;
    // Held through its warning too, so that no scheduled load runs between the change and the grid's refresh.
    auto busy = m_core.busy().tryHold("cartridge replacement");
    if (!busy)
        return;
    const PrinterId id = m_selection->id;
    if (!MessageBox::confirm(this, QStringLiteral("Записать замену картриджа для %1?").arg(qt(id.text()))))
        return;
    runRecordCommand([&] { showWarning(m_core.records().replaceCartridge(id).warning); });
}

void MainWindow::Button4Click() {
    if (!m_selection)
        return;
    // Held through its warning too, so that no scheduled load runs between the change and the grid's refresh.
    auto busy = m_core.busy().tryHold("cartridge undo");
    if (!busy)
        return;
    const PrinterId id = m_selection->id;
    if (!MessageBox::confirm(this, QStringLiteral("Отменить последнюю замену картриджа для %1?").arg(qt(id.text()))))
        return;
    runRecordCommand([&] { showWarning(m_core.records().undoReplacement(id).warning); });
}

void MainWindow::N8Click() {
    auto busy = m_core.busy().tryHold("journal clearing");
    if (!busy)
        return;
    if (!MessageBox::confirm(this, QStringLiteral("Очистить журнал замен картриджей?")))
        return;
    for (const std::string& message : m_core.records().clearJournal())
        MessageBox::show(this, qt(message));
}

} // namespace pt::ui
