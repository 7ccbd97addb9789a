/*
 * Shows the price history of printer kinds and sets or clears a kind's price from m_today. A price
 * is kopecks for perPages pages: 1 for a per-page price, or the cartridge yield. Each edit builds
 * a fresh PriceBook over m_history; on a std::exception it makes the history forget and shows the
 * message. Then refresh re-reads the table and the list of kinds.
 */
#include "history/ui/PricesWindow.h"

#include "common/ui/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

namespace pt::ui {
namespace {

namespace h = history;

// Cells are not editable. right aligns dates and prices to the right.
QTableWidgetItem* plainItem(const std::string& text, bool right = false) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (right)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

PricesWindow::PricesWindow(std::filesystem::path historyFile, h::Day today, QWidget* parent)
    : QDialog(parent), m_history(std::move(historyFile)), m_today(today) {
    setObjectName("PricesWindow");
    setWindowTitle(QString::fromUtf8(kTitle));
    resize(760, 460);

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName("PriceTable");
    m_table->setHorizontalHeaderLabels({QStringLiteral("Вид принтера"), QStringLiteral("Действует с"),
                                        QStringLiteral("Цена страницы, ₽"), QStringLiteral("Картридж")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);

    m_kind = new QComboBox(this);
    m_kind->setObjectName("KindBox");
    m_kind->setEditable(true);
    // With NoInsert, a typed kind is never added to the list. It is read back only through
    // currentText.
    m_kind->setInsertPolicy(QComboBox::NoInsert);
    m_perPage = new QRadioButton(QStringLiteral("за страницу"), this);
    m_perPage->setObjectName("PerPage");
    m_perPage->setChecked(true);
    m_byCartridge = new QRadioButton(QStringLiteral("по картриджу"), this);
    m_byCartridge->setObjectName("ByCartridge");
    m_price = new QLineEdit(this);
    m_price->setObjectName("PriceEdit");
    m_price->setPlaceholderText(QStringLiteral("1.35"));
    m_yield = new QLineEdit(this);
    m_yield->setObjectName("YieldEdit");
    m_yield->setPlaceholderText(QStringLiteral("страниц"));
    // The yield field is disabled until "по картриджу" is checked; the toggled connection below
    // keeps the two in step.
    m_yield->setEnabled(false);
    m_set = new QPushButton(QStringLiteral("Установить с сегодняшнего дня"), this);
    m_set->setObjectName("SetPrice");
    m_clear = new QPushButton(QStringLiteral("Снять цену с сегодняшнего дня"), this);
    m_clear->setObjectName("ClearPrice");

    auto* kindOfPrice = new QHBoxLayout;
    kindOfPrice->addWidget(m_perPage);
    kindOfPrice->addWidget(m_byCartridge);
    kindOfPrice->addStretch(1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Вид принтера:"), m_kind);
    form->addRow(QStringLiteral("Цена:"), kindOfPrice);
    form->addRow(QStringLiteral("Рублей (страницы или картриджа):"), m_price);
    form->addRow(QStringLiteral("Ресурс картриджа, страниц:"), m_yield);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_set);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_byCartridge, &QRadioButton::toggled, m_yield, &QLineEdit::setEnabled);
    connect(m_set, &QPushButton::clicked, this, &PricesWindow::setPrice);
    connect(m_clear, &QPushButton::clicked, this, &PricesWindow::clearPrice);
    // Choosing a row copies its kind into the combo's text, ready to be priced again or cleared.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && m_table->item(row, 0))
            m_kind->setEditText(m_table->item(row, 0)->text());
    });
    refresh();
}

PricesWindow::~PricesWindow() = default;

void PricesWindow::refresh() {
    try {
        const std::vector<h::PriceChange> changes = h::PriceBook(m_history).changes();
        m_table->setRowCount(static_cast<int>(changes.size()));
        int r = 0;
        for (const h::PriceChange& c : changes) {
            m_table->setItem(r, 0, plainItem(c.kind));
            m_table->setItem(r, 1, plainItem(h::shortText(c.from), true));
            m_table->setItem(r, 2, plainItem(c.price ? h::pagePriceText(*c.price) : "нет цены", true));
            // Column 3 is filled only for cartridge prices. With perPages 3000 it reads
            // roublesText of the kopecks followed by " ₽ за 3000 стр.".
            m_table->setItem(r, 3,
                             plainItem(c.price && c.price->perPages != 1
                                           ? h::roublesText(c.price->kopecks) + " ₽ за " +
                                                 std::to_string(c.price->perPages) + " стр."
                                           : std::string(),
                                       true));
            ++r;
        }
        // The kinds to choose from: those the history has seen, and those with a price.
        std::set<std::string> keys;
        QStringList kinds;
        // Kinds are deduplicated by kind key. The first display name seen for a key wins, and
        // printers are read before price changes.
        for (const h::HistoryPrinter& p : m_history.printers())
            if (keys.insert(p.kindKey).second)
                kinds << QString::fromStdString(p.kind);
        for (const h::PriceChange& c : changes)
            if (keys.insert(h::PriceBook::kindKey(c.kind)).second)
                kinds << QString::fromStdString(c.kind);
        kinds.sort(Qt::CaseInsensitive);
        // The typed text is saved and restored, because clearing the combo would lose it.
        const QString typed = m_kind->currentText();
        m_kind->clear();
        m_kind->addItems(kinds);
        m_kind->setEditText(typed);
    } catch (const std::exception& e) {
        m_history.forget();
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
}

void PricesWindow::setPrice() {
    // The kind is taken untrimmed. The price is trimmed before parsing.
    const std::string kind = m_kind->currentText().toStdString();
    const std::string typed = m_price->text().trimmed().toStdString();
    const auto kopecks = h::parseRoubles(typed);
    // An unparsable price or yield returns before anything is written or refreshed.
    if (!kopecks) {
        MessageBox::show(this, QStringLiteral("Цена \"%1\" не понятна: нужны рубли и, через точку или запятую, "
                                              "копейки (1.35)")
                                   .arg(m_price->text()));
        return;
    }
    // The default is a per-page price; the cartridge choice replaces perPages with the parsed
    // yield.
    h::PagePrice price{*kopecks, 1};
    if (m_byCartridge->isChecked()) {
        const auto yield = h::parseYield(m_yield->text().trimmed().toStdString());
        if (!yield) {
            MessageBox::show(this, QStringLiteral("Ресурс картриджа должен быть целым числом страниц от 1 до %1")
                                       .arg(static_cast<qlonglong>(h::kMaxYield)));
            return;
        }
        price.perPages = *yield;
    }
    try {
        h::PriceBook(m_history).set(kind, price, m_today);
    } catch (const std::exception& e) {
        m_history.forget();
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
    // refresh also runs when storing failed, so the table shows what is stored.
    refresh();
}

void PricesWindow::clearPrice() {
    try {
        // Clearing takes effect from m_today, the same day setPrice uses.
        h::PriceBook(m_history).clear(m_kind->currentText().toStdString(), m_today);
    } catch (const std::exception& e) {
        m_history.forget();
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
    refresh();
}

} // namespace pt::ui
