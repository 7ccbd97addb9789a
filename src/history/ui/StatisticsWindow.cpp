/*
 * The statistics dialog lets the user choose a period (a preset or free dates) and a grouping,
 * runs the page and cartridge queries on a worker thread, and fills a table with its total, a
 * stacked bar chart and a cartridge table from the answer. refresh() increments a generation
 * counter, reads the journal on the GUI thread, and starts a QtConcurrent task that opens its own
 * HistoryStore from the file path. The watcher's finished signal passes the Answer to showAnswer,
 * which drops every answer except the latest. The accepted statistics are kept in m_shown, which
 * the table, the chart and both exports read. The date edits and the period box feed each other
 * through applyPreset, and m_settingDates keeps preset dates from being taken as dates chosen by
 * hand.
 */
#include "history/ui/StatisticsWindow.h"

#include "common/FileUtil.h"
#include "common/ui/MessageBox.h"
#include "reports/StatisticsSheet.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtConcurrent/QtConcurrentRun>

namespace pt::ui {
namespace {

namespace h = history;

// The period list, in the order of PeriodPreset, and the free period last.
const char* const kPeriods[] = {"Сегодня", "Эта неделя", "Этот месяц", "Прошлый месяц", "Этот год", "Период"};
// Index of "Период" in kPeriods; applyPreset leaves the dates alone at this index, so a free
// period keeps the dates the user chose.
constexpr int kFreePeriod = 5;
const char* const kGroupings[] = {"По принтерам", "По компьютерам", "По видам принтеров", "По отделам"};

// Goes through history's own calendar split (dateOf) so the QDate shows the same day the store
// counts.
QDate toDate(h::Day day) {
    const h::Date d = h::dateOf(day);
    return QDate(d.year, d.month, d.day);
}

h::Day toDay(const QDate& date) {
    return h::dayFromDate(date.year(), date.month(), date.day());
}

// Groups thousands the Russian way, so 1234567 shows as "1 234 567".
QString number(std::int64_t value) {
    return QLocale(QLocale::Russian).toString(static_cast<qlonglong>(value));
}

// "1 234,56": whole roubles grouped as numbers are, the kopecks after a comma.
QString money(h::Kopecks kopecks) {
    // Works on the magnitude so that % and / never see a negative value, then puts the sign back
    // in front. For example, -123456 becomes "-" + "1 234" + "," + "56", and 5 becomes "0,05"
    // because the kopecks are zero-padded to two digits.
    const h::Kopecks magnitude = kopecks < 0 ? -kopecks : kopecks;
    return (kopecks < 0 ? QStringLiteral("-") : QString()) + number(magnitude / 100) + QLatin1Char(',') +
           QStringLiteral("%1").arg(static_cast<int>(magnitude % 100), 2, 10, QLatin1Char('0'));
}

// Only enabled and selectable, not editable, so the user cannot type over figures that came from a
// query.
QTableWidgetItem* item(const QString& text, bool right = false) {
    auto* it = new QTableWidgetItem(text);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (right)
        it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return it;
}

// Refills a table's cells. A column that fits its contents would be measured over every row after each cell set
// (seconds for a few hundred rows); it is held at its width while the cells change and measured once at the end.
template <typename Fill> void refill(QTableWidget* table, int rows, Fill fill) {
    // Collects the ResizeToContents columns and switches them to Interactive for the fill, then
    // restores them afterwards, which triggers one measurement per column instead of one per cell.
    QHeaderView* header = table->horizontalHeader();
    std::vector<int> fitted;
    for (int c = 0; c < table->columnCount(); ++c)
        if (header->sectionResizeMode(c) == QHeaderView::ResizeToContents) {
            fitted.push_back(c);
            header->setSectionResizeMode(c, QHeaderView::Interactive);
        }
    // Repaints stay off while the cells change. clearContents drops the old items but keeps the
    // header labels, and setRowCount sizes the table before fill() sets cells by row index.
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(rows);
    fill();
    for (int c : fitted)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setUpdatesEnabled(true);
}

} // namespace

StatisticsWindow::StatisticsWindow(std::filesystem::path historyFile, h::Day today,
                                   std::function<std::vector<h::ReplacementMark>()> journal, QWidget* parent)
    : QDialog(parent), m_file(std::move(historyFile)), m_today(today), m_journal(std::move(journal)) {
    setObjectName("StatisticsWindow");
    setWindowTitle(QString::fromUtf8(kTitle));
    resize(1100, 680);

    m_period = new QComboBox(this);
    m_period->setObjectName("PeriodBox");
    for (const char* p : kPeriods)
        m_period->addItem(QString::fromUtf8(p));
    m_from = new QDateEdit(this);
    m_from->setObjectName("FromDate");
    m_to = new QDateEdit(this);
    m_to->setObjectName("ToDate");
    for (QDateEdit* e : {m_from, m_to}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    m_grouping = new QComboBox(this);
    m_grouping->setObjectName("GroupingBox");
    for (const char* g : kGroupings)
        m_grouping->addItem(QString::fromUtf8(g));
    m_export = new QPushButton(QStringLiteral("Экспорт в CSV"), this);
    m_export->setObjectName("ExportCsv");
    m_exportXlsx = new QPushButton(QStringLiteral("Экспорт в Excel"), this);
    m_exportXlsx->setObjectName("ExportXlsx");
    m_unpriced = new QLabel(this);
    m_unpriced->setObjectName("UnpricedLabel");
    m_unpriced->setTextFormat(Qt::PlainText);
    m_status = new QLabel(this);
    m_status->setObjectName("StatusLabel");

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Период:"), this));
    top->addWidget(m_period);
    top->addWidget(new QLabel(QStringLiteral("с"), this));
    top->addWidget(m_from);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    top->addWidget(m_to);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Группировка:"), this));
    top->addWidget(m_grouping);
    top->addStretch(1);
    top->addWidget(m_status);
    top->addWidget(m_export);
    top->addWidget(m_exportXlsx);

    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName("PagesTable");
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are one text line high plus a small margin, instead of the style's default height.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    m_chart = new QChartView(this);
    m_chart->setObjectName("PagesChart");
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setMinimumWidth(420);

    auto* tableSide = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(tableSide);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(m_table, 1);
    tableLayout->addWidget(m_unpriced);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(tableSide);
    split->addWidget(m_chart);
    split->setSizes({360, 640});

    m_cartridges = new QTableWidget(0, 6, this);
    m_cartridges->setObjectName("CartridgeTable");
    m_cartridges->setHorizontalHeaderLabels(
        {QStringLiteral("Принтер"), QStringLiteral("Замен"), QStringLiteral("Страниц на картридж"),
         QStringLiteral("Страниц на текущем"), QStringLiteral("В среднем в день"), QStringLiteral("Следующая замена")});
    m_cartridges->verticalHeader()->hide();
    m_cartridges->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_cartridges->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 6; ++c)
        m_cartridges->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 3);
    layout->addWidget(new QLabel(QStringLiteral("Картриджи"), this));
    layout->addWidget(m_cartridges, 2);

    // The default chooser opens a save dialog named for the format. A cancelled dialog returns an
    // empty name, and the button handlers then export nothing.
    m_chooseFile = [this](const QString& extension) {
        const bool xlsx = extension == QLatin1String("xlsx");
        return QFileDialog::getSaveFileName(
            this, xlsx ? QStringLiteral("Экспорт в Excel") : QStringLiteral("Экспорт в CSV"),
            QStringLiteral("statistics.") + extension,
            xlsx ? QStringLiteral("Книга Excel (*.xlsx)") : QStringLiteral("CSV (*.csv)"));
    };
    // Choosing a preset first moves the dates. While applyPreset does that, the dateChanged
    // handlers do nothing, so only this refresh queries.
    connect(m_period, &QComboBox::currentIndexChanged, this, [this] {
        applyPreset();
        refresh();
    });
    connect(m_grouping, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    for (QDateEdit* e : {m_from, m_to})
        connect(e, &QDateEdit::dateChanged, this, [this] {
            // Set by applyPreset, so preset dates do not switch the box to the free period.
            if (m_settingDates)
                return;
            // A date chosen by hand makes the period a free one.
            const QSignalBlocker block(m_period);
            m_period->setCurrentIndex(kFreePeriod);
            refresh();
        });
    connect(m_export, &QPushButton::clicked, this, [this] {
        const QString file = m_chooseFile ? m_chooseFile(QStringLiteral("csv")) : QString();
        if (!file.isEmpty())
            exportCsv(file);
    });
    connect(m_exportXlsx, &QPushButton::clicked, this, [this] {
        const QString file = m_chooseFile ? m_chooseFile(QStringLiteral("xlsx")) : QString();
        if (!file.isEmpty())
            exportXlsx(file);
    });

    // Starts on this month, with the dates filled from the preset before the first query.
    m_period->setCurrentIndex(static_cast<int>(h::PeriodPreset::ThisMonth));
    applyPreset();
    refresh();
}

StatisticsWindow::~StatisticsWindow() {
    // The workers hold only their own connections and copies; the window waits for them so nothing outlives it.
    for (auto* watcher : findChildren<QFutureWatcher<Answer>*>())
        watcher->waitForFinished();
}

void StatisticsWindow::applyPreset() {
    // -1 means the box has no current item. The free period and anything past it keep the dates as
    // they are.
    const int index = m_period->currentIndex();
    if (index < 0 || index >= kFreePeriod)
        return;
    const h::Period p = h::presetPeriod(static_cast<h::PeriodPreset>(index), m_today);
    // Stays set across both setDate calls. Otherwise the first change would switch the box to the
    // free period and query a range with only one end moved.
    m_settingDates = true;
    m_from->setDate(toDate(p.from));
    m_to->setDate(toDate(p.to));
    m_settingDates = false;
}

h::Period StatisticsWindow::period() const {
    return {toDay(m_from->date()), toDay(m_to->date())};
}

h::Grouping StatisticsWindow::grouping() const {
    // -1 (no current item) falls back to the first grouping.
    return static_cast<h::Grouping>(std::max(0, m_grouping->currentIndex()));
}

bool StatisticsWindow::isQuerying() const {
    return m_running > 0;
}

void StatisticsWindow::refresh() {
    // Every later answer is compared with this number; only an answer carrying the newest one is
    // shown.
    const int generation = ++m_generation;
    std::vector<h::ReplacementMark> marks;
    try {
        // The journal is read here on the GUI thread, and the worker gets only the copied marks. A
        // failed read leaves the marks empty.
        if (m_journal)
            marks = m_journal();
    } catch (const std::exception&) {
        // Without the journal the cartridge figures show too little data; the pages stay right.
    }
    m_status->setText(QStringLiteral("Запрос…"));
    // The exports stay off until an answer arrives, because they write m_shown and that still
    // holds the previous answer.
    m_export->setEnabled(false);
    m_exportXlsx->setEnabled(false);
    // Each query has a watcher of its own. One still running finishes on its own, and its answer is dropped by its
    // generation, so choosing a period never waits for it.
    auto* watcher = new QFutureWatcher<Answer>(this);
    ++m_running;
    // The context object this delivers finished on the GUI thread. m_running drops for every
    // watcher, whether or not its answer is later discarded.
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [this, watcher] {
        --m_running;
        showAnswer(watcher->result());
        watcher->deleteLater();
    });
    // Everything the worker needs is captured by value and computed now on the GUI thread, so the
    // task touches no widget and no member. Each run opens its own HistoryStore on the file.
    watcher->setFuture(QtConcurrent::run([file = m_file, period = period(), grouping = grouping(), today = m_today,
                                           marks = std::move(marks), generation]() {
        Answer answer;
        answer.generation = generation;
        try {
            h::HistoryStore store(file);
            answer.statistics = h::queryStatistics(store, period, grouping);
            // An exception from either query ends up in answer.error; showAnswer then keeps the
            // previous tables.
            answer.cartridges = h::cartridgeFigures(store, marks, today);
        } catch (const std::exception& e) {
            answer.error = e.what();
        }
        return answer;
    }));
}

void StatisticsWindow::showAnswer(const Answer& answer) {
    // A stale answer changes nothing, so the status and buttons keep showing the newer query in
    // flight.
    if (answer.generation != m_generation)
        return;
    m_status->clear();
    m_export->setEnabled(true);
    m_exportXlsx->setEnabled(true);
    // On failure only the status text changes. m_shown and the views keep the last good answer,
    // and the exports write that one.
    if (!answer.error.empty()) {
        m_status->setText(QString::fromStdString(answer.error));
        return;
    }
    m_shown = answer.statistics;
    showTable();
    showChart();
    showCartridges(answer.cartridges);
}

void StatisticsWindow::showTable() {
    const bool priced = m_shown.priced;
    // The cost column exists only for priced statistics. Its resize mode is set again each time
    // because the column is recreated when the count grows back to 3.
    m_table->setColumnCount(priced ? 3 : 2);
    QStringList titles{QString::fromStdString(h::groupTitle(m_shown.grouping)), QString::fromUtf8(h::kPagesTitle)};
    if (priced) {
        titles << QString::fromUtf8(h::kCostTitle);
        m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    }
    m_table->setHorizontalHeaderLabels(titles);
    // One extra row for the total, which goes after the group rows.
    refill(m_table, static_cast<int>(m_shown.rows.size()) + 1, [this, priced] {
        int r = 0;
        for (const h::GroupPages& row : m_shown.rows) {
            m_table->setItem(r, 0, item(QString::fromStdString(row.name)));
            m_table->setItem(r, 1, item(number(row.pages), true));
            if (priced)
                m_table->setItem(r, 2, item(row.cost ? money(*row.cost) : QString(), true));
            ++r;
        }
        QFont bold = m_table->font();
        bold.setBold(true);
        m_table->setItem(r, 0, item(QString::fromUtf8(h::kTotalRow)));
        m_table->setItem(r, 1, item(number(m_shown.total), true));
        if (priced)
            m_table->setItem(r, 2, item(money(m_shown.cost), true));
        // Bold is applied after all cells of the total row exist, since item(r, c) must not be
        // null here.
        for (int c = 0; c < m_table->columnCount(); ++c)
            m_table->item(r, c)->setFont(bold);
    });
    // The note appears only when prices are in use and some pages had no price; unpricedLine
    // builds its text.
    const bool unpriced = priced && m_shown.unpricedPages != 0;
    m_unpriced->setText(unpriced ? QString::fromStdString(h::unpricedLine(m_shown.unpricedPages)) : QString());
    m_unpriced->setVisible(unpriced);
}

void StatisticsWindow::showChart() {
    // A new chart is built each time. After setChart the view no longer owns the old chart, so it
    // is deleted below.
    auto* chart = new QChart;
    auto* series = new QStackedBarSeries;
    // One bar set per stack, named by stackNames[s]; stacks[s] holds one value per label, so the
    // bars stack per period step.
    for (std::size_t s = 0; s < m_shown.bars.stacks.size(); ++s) {
        auto* set = new QBarSet(QString::fromStdString(m_shown.bars.stackNames[s]));
        for (std::int64_t v : m_shown.bars.stacks[s])
            *set << static_cast<qreal>(v);
        series->append(set);
    }
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    QStringList labels;
    for (const std::string& l : m_shown.bars.labels)
        labels << QString::fromStdString(l);
    categories->append(labels);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    categories->setLabelsFont(small);
    // More than eight category labels are turned upright so they do not overlap.
    categories->setLabelsAngle(labels.size() > 8 ? -90 : 0);
    chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* values = new QValueAxis;
    values->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
    // With no rows the axis gets a fixed 0–1 range, because there is no data to round to nice
    // numbers.
    if (m_shown.rows.empty())
        values->setRange(0, 1);
    else
        values->applyNiceNumbers();
    // The title names the bar step chosen by the query: day, week, or otherwise month.
    const char* step = m_shown.bars.step == h::Step::Day    ? "по дням"
                       : m_shown.bars.step == h::Step::Week ? "по неделям"
                                                            : "по месяцам";
    chart->setTitle(QStringLiteral("Страницы ") + QString::fromUtf8(step));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setFont(small);
    chart->setMargins(QMargins(4, 4, 4, 4));
    QChart* old = m_chart->chart();
    m_chart->setChart(chart);
    delete old;
}

void StatisticsWindow::showCartridges(const std::vector<h::CartridgeFigures>& figures) {
    const QString notEnough = QString::fromUtf8(h::kNotEnoughData);
    // Captures by reference are fine here because refill calls fill before it returns.
    refill(m_cartridges, static_cast<int>(figures.size()), [&] {
        int r = 0;
        for (const h::CartridgeFigures& f : figures) {
            m_cartridges->setItem(r, 0, item(QString::fromStdString(f.name)));
            m_cartridges->setItem(r, 1, item(QString::number(f.replacements), true));
            m_cartridges->setItem(r, 2, item(f.averagePerCartridge ? number(*f.averagePerCartridge) : notEnough, true));
            // Pages on the current cartridge are counted from the last replacement, so with none
            // the cell shows a dash.
            m_cartridges->setItem(r, 3, item(f.replacements > 0 ? number(f.currentPages) : QStringLiteral("—"), true));
            m_cartridges->setItem(
                r, 4,
                item(f.averagePerDay ? QLocale(QLocale::Russian).toString(*f.averagePerDay, 'f', 1) : notEnough, true));
            m_cartridges->setItem(
                r, 5,
                item(f.nextReplacement ? QString::fromStdString(h::shortText(*f.nextReplacement)) : notEnough, true));
            ++r;
        }
    });
}

bool StatisticsWindow::exportXlsx(const QString& file) {
    try {
        // Writes m_shown, the last accepted answer, which can differ from the period currently
        // chosen if a query is still running.
        reports::writeXlsx(std::filesystem::path(file.toStdString()), {reports::statisticsSheet(m_shown)});
        return true;
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromStdString(e.what()));
        return false;
    }
}

bool StatisticsWindow::exportCsv(const QString& file) {
    try {
        // The CSV text is built from m_shown in memory before anything is written to the chosen
        // path.
        replaceFileAtomically(std::filesystem::path(file.toStdString()), h::statisticsCsv(m_shown));
        return true;
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromStdString(e.what()));
        return false;
    }
}

} // namespace pt::ui
