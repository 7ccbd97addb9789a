/*
 * A Qt table model over either a live Table, reloaded through the table's change listener, or a
 * fixed list of rows such as a sorted snapshot. Every row change goes through resetRows(), which
 * also re-marks each row's warning and network cell by looking up its computer and printer
 * identity in two maps. A non-empty network map adds one column after the table's columns for
 * toner text. The vertical header marks the current row, which each row reset clears.
 */
#include "records/ui/PrinterTableModel.h"

#include "common/Text.h"
#include "records/ColumnHints.h"

#include <QColor>

namespace pt::ui {

namespace {
// The table's own columns; the toner column, when shown, sits at this index.
constexpr int kColumns = static_cast<int>(PrinterColumn::Count);
}

PrinterTableModel::PrinterTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void PrinterTableModel::showTable(Table* table) {
    // Only the shown table holds this model's listener, so a table no longer shown cannot call
    // reload() on it.
    if (m_table && m_table != table)
        m_table->setChangeListener({});
    m_table = table;
    if (m_table)
        m_table->setChangeListener([this] { reload(); });
    // A null table gives no rows and no source, so columnCount() is 0 and the grid shows no
    // columns.
    resetRows(rowsOf(m_table), m_table != nullptr);
}

void PrinterTableModel::showRows(std::vector<Row> rows) {
    // Fixed rows must not be replaced by a later table change, so the listener is dropped. The
    // source flag stays true, so the columns remain.
    if (m_table)
        m_table->setChangeListener({});
    m_table = nullptr;
    resetRows(std::move(rows), true);
}

void PrinterTableModel::reload() {
    // Keeps the current source flag; a table that has since closed shows as no rows.
    resetRows(rowsOf(m_table), m_hasSource);
}

std::vector<Row> PrinterTableModel::rowsOf(const Table* table) {
    return table && table->isOpen() ? table->rows() : std::vector<Row>{};
}

void PrinterTableModel::resetRows(std::vector<Row> rows, bool hasSource) {
    beginResetModel();
    m_currentRow = -1; // a reset leaves the grid without a current row
    m_hasSource = hasSource;
    m_rows = std::move(rows);
    // Marking runs inside the reset, so views never see rows without their matching warnings and
    // network cells.
    markRows();
    endResetModel();
}

void PrinterTableModel::markRows() {
    m_rowWarnings.clear();
    // The entries point into m_network and stay valid only until it is replaced, which is why
    // setNetworkRows() marks again after assigning. Without network cells the vector stays empty,
    // and data() then finds no cell.
    m_rowNetwork.assign(m_network.empty() ? 0 : m_rows.size(), nullptr);
    for (std::size_t r = 0; r < m_rowNetwork.size(); ++r) {
        const Row& row = m_rows[r];
        // Rows too short to hold a printer name are skipped and keep no mark.
        if (row.size() <= static_cast<std::size_t>(PrinterColumn::PrinterName))
            continue;
        auto it = m_network.find(printerIdentity(row[static_cast<std::size_t>(PrinterColumn::ComputerName)],
                                                 row[static_cast<std::size_t>(PrinterColumn::PrinterName)]));
        if (it != m_network.end())
            m_rowNetwork[r] = &it->second;
    }
    // Without warnings m_rowWarnings stays empty, and rowWarning() gives empty text for every row.
    if (m_warnings.empty())
        return;
    m_rowWarnings.resize(m_rows.size());
    const auto computer = static_cast<std::size_t>(PrinterColumn::ComputerName);
    const auto printer = static_cast<std::size_t>(PrinterColumn::PrinterName);
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].size() <= printer)
            continue;
        auto it = m_warnings.find(printerIdentity(m_rows[r][computer], m_rows[r][printer]));
        if (it != m_warnings.end())
            m_rowWarnings[r] = it->second;
    }
}

void PrinterTableModel::setRowWarnings(std::unordered_map<std::string, QString> warnings) {
    m_warnings = std::move(warnings);
    markRows();
    // Only tooltip and background change, so one dataChanged over the whole grid is enough instead
    // of a reset.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ToolTipRole, Qt::BackgroundRole});
}

void PrinterTableModel::setNetworkRows(std::unordered_map<std::string, NetworkCell> cells) {
    // Going from no cells to no cells changes nothing, so the reset is skipped.
    if (cells.empty() && m_network.empty())
        return;
    beginResetModel(); // the toner column may come or go
    m_network = std::move(cells);
    markRows();
    endResetModel();
}

QString PrinterTableModel::rowWarning(int row) const {
    // This bound also covers the case where there are no warnings and the vector is empty.
    if (row < 0 || static_cast<std::size_t>(row) >= m_rowWarnings.size())
        return {};
    return m_rowWarnings[static_cast<std::size_t>(row)];
}

void PrinterTableModel::setCurrentRow(int row) {
    if (row == m_currentRow)
        return;
    const int before = m_currentRow;
    m_currentRow = row;
    // The old row's header is repainted to clear its mark and the new one's to draw it; -1 or an
    // out-of-range row is skipped.
    for (int section : {before, row})
        if (section >= 0 && section < rowCount())
            emit headerDataChanged(Qt::Vertical, section, section);
}

Row PrinterTableModel::rowAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return {};
    return m_rows[static_cast<std::size_t>(row)];
}

int PrinterTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PrinterTableModel::columnCount(const QModelIndex& parent) const {
    // Without a source no columns are shown, even when there are rows.
    return parent.isValid() || !m_hasSource ? 0 : kColumns + (m_network.empty() ? 0 : 1);
}

QVariant PrinterTableModel::data(const QModelIndex& index, int role) const {
    const NetworkCell* network = index.isValid() && static_cast<std::size_t>(index.row()) < m_rowNetwork.size()
                                     ? m_rowNetwork[static_cast<std::size_t>(index.row())]
                                     : nullptr;
    if (index.isValid() && role == Qt::ToolTipRole && network) {
        // Names and models come from the network: escaped into the tooltip's rich text.
        QString text = rowWarning(index.row());
        // The warning, if any, comes first, then the details. For example, warning "w" and details
        // "x" give "<qt>w<br>x</qt>".
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + network->details;
        return QStringLiteral("<qt>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
               QStringLiteral("</qt>");
    }
    // Without network data, a row with a warning gets it as its tooltip along with a fixed
    // background colour; other rows get neither.
    if (index.isValid() && (role == Qt::ToolTipRole || role == Qt::BackgroundRole)) {
        const QString warning = rowWarning(index.row());
        if (warning.isEmpty())
            return {};
        return role == Qt::ToolTipRole ? QVariant(warning) : QVariant(QColor(255, 228, 181));
    }
    // Past here, only display text is returned.
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    // The extra column beyond the table's shows toner and exists only while network cells are
    // present.
    if (index.column() == kColumns)
        return network ? network->toner : QString();
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    // An empty or missing total count is filled from the network cell's missingCount, and only for
    // a row with network data.
    if (network && index.column() == static_cast<int>(PrinterColumn::TotalPages) &&
        (row.size() <= static_cast<std::size_t>(PrinterColumn::TotalPages) ||
         row[static_cast<std::size_t>(PrinterColumn::TotalPages)].empty()))
        return network->missingCount;
    // A short row shows blank cells rather than reading past its end.
    if (index.column() >= static_cast<int>(row.size()))
        return QString();
    return QString::fromStdString(row[static_cast<std::size_t>(index.column())]);
}

QVariant PrinterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Section 0 ("№") and the toner column get no hint.
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal && section > 0 && section < kColumns)
        return QString::fromStdString(columnHint(static_cast<PrinterColumn>(section))); // over the titles only
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical) // the indicator column: a mark on the current row only
        return section == m_currentRow ? QStringLiteral("\u25B6") : QString();
    // The toner title is handled before the range check below, which would otherwise reject
    // section kColumns.
    if (section == kColumns && !m_network.empty())
        return QString::fromUtf8(kTonerColumnTitle);
    if (section < 0 || section >= kColumns)
        return {};
    return QString::fromStdString(printerColumnTitles()[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags PrinterTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // no in-place editing
}

} // namespace pt::ui
