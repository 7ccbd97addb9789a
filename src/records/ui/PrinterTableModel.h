#pragma once
// The grid's model: the rows of the printer table (or of a sorted snapshot) with the nine column titles.

#include "store/PrinterStore.h"

#include <QAbstractTableModel>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pt::ui {

class PrinterTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PrinterTableModel(QObject* parent = nullptr);

    /// Shows the rows of a table and follows its changes until another source is set.
    void showTable(Table* table);
    /// Shows fixed rows (a read-only sorted snapshot).
    void showRows(std::vector<Row> rows);
    /// Reads the table again.
    void reload();

    /// The row shown at a grid row, empty when out of range.
    Row rowAt(int row) const;
    /// The table the grid shows, or nullptr for a snapshot.
    Table* table() const { return m_table; }
    /// The grid's current row, marked in the indicator column (-1: none).
    void setCurrentRow(int row);

    /// Marks the rows of printers with a warning: tinted, with the warning's text as their tooltip. The keys are
    /// printerIdentity() of computer and printer.
    void setRowWarnings(std::unordered_map<std::string, QString> warnings);
    /// The warning text of a grid row; empty when it has none.
    QString rowWarning(int row) const;

    /// What the grid shows of a network printer beyond its row: the toner column's text, the tooltip (several
    /// lines of plain text) and the count shown when the row holds none.
    struct NetworkCell {
        QString toner;
        QString details;
        QString missingCount;
    };
    /// Marks the rows of network printers (keys: printerIdentity() of computer and printer). The toner column
    /// (kTonerColumnTitle) follows the nine while there is at least one.
    void setNetworkRows(std::unordered_map<std::string, NetworkCell> cells);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static std::vector<Row> rowsOf(const Table* table);
    void resetRows(std::vector<Row> rows, bool hasSource);

    Table* m_table = nullptr;
    std::vector<Row> m_rows;
    int m_currentRow = -1;
    std::unordered_map<std::string, QString> m_warnings;
    std::vector<QString> m_rowWarnings; // per shown row, empty without warnings
    std::unordered_map<std::string, NetworkCell> m_network;
    std::vector<const NetworkCell*> m_rowNetwork; // per shown row, null for a printer of a computer
    void markRows();
    bool m_hasSource = false; // no columns until a table or snapshot is shown, as for a closed data set
};

} // namespace pt::ui
