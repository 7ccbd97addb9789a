#pragma once
// How the main window's grid sizes its columns and shows values that do not fit.

#include <QObject>

class QTableView;

namespace pt::ui {

/// Looks after a grid's columns: fit() sizes each column to its title (with room for the sort arrow) and values (a
/// long name to about 40 characters) and shares any width the grid has beyond that among the columns, in proportion
/// to their widths; when the grid is narrower, the values give up width down to their titles, so that the columns
/// fit without a horizontal scroll bar. A change of the grid's width shares its new width the same way. A value cut by its column's width shows in full as the cell's
/// tooltip. The column titles keep their weight when rows are selected. The user may still resize any column.
class GridColumns : public QObject {
public:
    explicit GridColumns(QTableView* grid);

    /// Sizes the columns to the values shown now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void share();

    QTableView* m_grid;
    QList<int> m_fitted; // the widths fit() gave, before sharing
    QList<int> m_titles; // the widths of the titles, sort arrow included: no column is made narrower
};

} // namespace pt::ui
