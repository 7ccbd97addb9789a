/*
 * Builds the main window from controls placed at fixed pixel positions: the printer grid with a
 * warnings panel under it, the record buttons, the comment box, six figure labels, a banner and a
 * progress bar. Commands call into ServerCore, and the window then refreshes the grid model,
 * figures and warnings from it. layoutControls keeps every control at its default place, shifted
 * by how far the client height differs from the default, so the grid absorbs the change. A load
 * runs on this thread under the core's busy hold, with m_loading set so that figure changes and
 * requested loads wait until it ends.
 */
#include "app/ui/MainWindow.h"

#include "app/CommandLine.h"
#include "app/ui/BackgroundJobs.h"
#include "app/ui/GridColumns.h"
#include "app/ui/WebShell.h"
#include "app/ui/WindowLoad.h"
#include "central/CentralSettings.h"
#include "central/OrgStatistics.h"
#include "common/LocaleFormat.h"
#include "common/ui/MessageBox.h"
#include "common/ui/Place.h"
#include "common/ui/ScreenFit.h"
#include "common/ui/WindowFont.h"
#include "ftp/FtpService.h"
#include "history/ui/StatisticsWindow.h"
#include "records/ui/PrinterTableModel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace pt::ui {
namespace {

// The client area's default size: at exactly this size every control stands at the place
// buildControls gave it.
constexpr int kClientWidth = 1057;
constexpr int kClientHeight = 704;
// The grid's height at the default size; the controls below it move by however much this changes.
constexpr int kGridHeight = 377;
// The grid gives up height down to this when the window is made smaller, so that the window fits a 1366x768 screen.
constexpr int kMinGridHeight = 120;
// The most the warnings panel takes from the grid; layoutControls also limits it to half the
// grid's place.
constexpr int kWarningsPanelHeight = 110;
constexpr int kIndicatorWidth = 12;

// Object names and pixel places of one figure's caption and value label; both labels of a figure
// share the same y.
struct FigurePlace {
    const char* captionName;
    const char* valueName;
    int captionX, valueX, y;
};
// In the order of pt::Figure.
constexpr std::array<FigurePlace, 6> kFigurePlaces = {{
    {"Label4", "Label5", 510, 718, 398},
    {"Label14", "Label15", 510, 718, 430},
    {"Label6", "Label7", 510, 718, 465},
    {"Label8", "Label9", 798, 1006, 398},
    {"Label10", "Label11", 798, 1006, 430},
    {"Label12", "Label13", 798, 1006, 465},
}};

// Drawn at 1041x105, the size Image2 is placed with, so the banner fills it without scaling.
QPixmap builtInBanner() {
    QPixmap pixmap(1041, 105);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 1041, 0);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    g.setColorAt(1, QColor(0x2e, 0x86, 0xc1));
    p.fillRect(pixmap.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(20);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("pagetally server"));
    return pixmap;
}

} // namespace

MainWindow::MainWindow(ServerCore& core, QWidget* parent)
    : QMainWindow(parent), m_core(core), m_view(core.store().printers()) {
    setObjectName("Form1");
    setFont(windowFont());
    buildControls();
    buildWarningsPanel();
    // The shell is handed the update label, the banner and the advert label, so buildControls must
    // have made them first.
    m_shell = std::make_unique<WebShell>(m_label2, m_image2, m_label3);
    buildMenu();
    // Until the first timer tick the status shows the text of a default FtpStatus; without an FTP
    // service it never changes.
    m_ftpStatus = new QLabel(QString::fromStdString(ftp::FtpStatus{}.text()), this);
    m_ftpStatus->setObjectName("FtpStatus");
    statusBar()->addWidget(m_ftpStatus, 1);
    m_jobs = std::make_unique<BackgroundJobs>(this);
    m_publishStatus = new QLabel(this);
    m_publishStatus->setObjectName("PublishStatus");
    statusBar()->addPermanentWidget(m_publishStatus);
    if (m_core.ftpService()) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this,
                [this] { m_ftpStatus->setText(QString::fromStdString(m_core.ftpService()->status().text())); });
        timer->start(1000);
    }
    // The core may call this for each changed figure; during a load, Button13Click calls
    // showFigures itself after clearing m_loading.
    m_core.figures().setChangeListener([this](Figure) {
        if (!m_loading) // a load shows its figures once, at its end
            showFigures();
    });
    // Texts from outside (paths in the status line, names in messages) show as typed.
    for (QLabel* label : findChildren<QLabel*>())
        if (label != m_label1 && label != m_warningsTitle) // these two carry an access key
            label->setTextFormat(Qt::PlainText);
    // Tab goes from the grid through the commands in the order they stand, and to the warnings.
    QWidget* const chain[] = {m_grid,      m_button13, m_button2, m_button4,      m_button1,
                              m_comboBox4, m_memo1,    m_button3, m_warningsList, m_hideWarning};
    // Each pair links one control to the next, so the ten controls form one chain.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    showWebItems();
    // Adds the heights of the menu bar and status bar so that the client area itself gets
    // 1057x704; with a 22-pixel menu bar and a 20-pixel status bar, the window is 746 high.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    // Without this, layoutControls would read the client area's size before the layout had set it,
    // and would place the controls for the wrong height.
    layout()->activate(); // gives the client area its size also before the window is shown
    layoutControls();
}

// The listener captures this, and the core is only referenced, so the listener is cleared before
// the window goes.
MainWindow::~MainWindow() {
    m_core.figures().setChangeListener({});
    if (m_model)
        m_model->showRows({});
}

void MainWindow::buildControls() {
    m_client = new QWidget(this);
    m_client->setObjectName("ClientArea");
    setCentralWidget(m_client);
    // The least size leaves the grid its least height: 704 - (377 - 120) = 447 pixels high, 1057
    // wide.
    m_client->setMinimumSize(kClientWidth, kClientHeight - (kGridHeight - kMinGridHeight));

    m_model = new PrinterTableModel(this);
    m_grid = place(new QTableView(m_client), "DBGrid1", 0, 0, kClientWidth, kGridHeight);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows at once for "Назначить отдел…"; the record commands act on the current row.
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* assign = menu.addAction(QStringLiteral("Назначить отдел…"));
        assign->setObjectName("AssignDepartment");
        // Greyed out while no computer is selected, so the menu shows but cannot act on an empty
        // selection.
        assign->setEnabled(!selectedComputers().isEmpty());
        if (menu.exec(m_grid->viewport()->mapToGlobal(at)) == assign)
            assignDepartmentToSelection();
    });
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(true);
    // The indicator column: a narrow row header that marks the current row.
    m_grid->verticalHeader()->setVisible(true);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setFixedWidth(kIndicatorWidth);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_columns = new GridColumns(m_grid);
    // The filter catches Ctrl+Delete in the grid; see eventFilter.
    m_grid->installEventFilter(this);
    // The model learns the current row first (-1 when there is none), then the window follows it.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                m_model->setCurrentRow(current.isValid() ? current.row() : -1);
                followCurrentRow();
            });
    // A reset leaves no current row (a load, a deletion): the selection goes with it.
    connect(m_model, &QAbstractItemModel::modelReset, this, &MainWindow::followCurrentRow);
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::followCurrentRow);
    // Tab leaves the grid for the next control; the arrows move within it.
    m_grid->setTabKeyNavigation(false);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &MainWindow::titleClick);

    m_button13 =
        place(new QPushButton(QStringLiteral("&Загрузить данные в базу"), m_client), "Button13", 8, 398, 203, 25);
    m_button2 =
        place(new QPushButton(QStringLiteral("произошла замена кар&триджа"), m_client), "Button2", 8, 429, 203, 25);
    m_button4 =
        place(new QPushButton(QStringLiteral("отменить за&мену картриджа"), m_client), "Button4", 8, 460, 203, 25);
    m_button1 = place(new QPushButton(QStringLiteral("&Удалить строку"), m_client), "Button1", 8, 497, 203, 25);
    connect(m_button13, &QPushButton::clicked, this, &MainWindow::Button13Click);
    connect(m_button1, &QPushButton::clicked, this, &MainWindow::Button1Click);
    connect(m_button2, &QPushButton::clicked, this, &MainWindow::Button2Click);
    connect(m_button4, &QPushButton::clicked, this, &MainWindow::Button4Click);
    // Start disabled: no row is current yet.
    m_button2->setEnabled(false);
    m_button4->setEnabled(false);
    m_button1->setEnabled(false);

    m_comboBox4 = new QComboBox(m_client);
    m_comboBox4->setEditable(true);
    m_comboBox4->addItems({QStringLiteral("Имя компьютера"), QStringLiteral("Имя принтера"),
                           QStringLiteral("Дата обновления"), QStringLiteral("общий счет."),
                           QStringLiteral("Счет. с посл. пров."), QStringLiteral("Счет. после зам. картр."),
                           QStringLiteral("Кол-во картр."), QStringLiteral("Дата зам. картр."),
                           QStringLiteral("Выключить сортировку")});
    // No item is chosen and the edit shows a prompt; both happen before the connections below, so
    // neither starts a sort.
    m_comboBox4->setCurrentIndex(-1);
    m_comboBox4->setEditText(QStringLiteral("Сортировка"));
    place(m_comboBox4, "ComboBox4", 8, 529, 203, m_comboBox4->sizeHint().height());
    // Typing or picking changes the text; picking the item already shown sorts again (a fresh snapshot).
    connect(m_comboBox4, &QComboBox::editTextChanged, this, &MainWindow::ComboBox4Change);
    connect(m_comboBox4, &QComboBox::textActivated, this, &MainWindow::ComboBox4Change);

    m_label2 = place(new QLabel(QStringLiteral("Обнаружена новая версия"), m_client), "Label2", 38, 550);
    m_label2->setStyleSheet(QStringLiteral("color: red"));
    m_label2->setCursor(Qt::PointingHandCursor);
    m_label2->hide();

    m_label1 = place(new QLabel(QStringLiteral("&Коментарий к принтеру"), m_client), "Label1", 255, 398);
    m_memo1 = place(new QPlainTextEdit(m_client), "Memo1", 253, 417, 209, 77);
    m_button3 = place(new QPushButton(QStringLiteral("&сохранить коментарий"), m_client), "Button3", 253, 500, 209, 25);
    m_button3->setEnabled(false);
    connect(m_button3, &QPushButton::clicked, this, &MainWindow::Button3Click);
    // A press in the comment box shows Button3 again through eventFilter; the press still goes on
    // to the box.
    m_memo1->viewport()->installEventFilter(this); // Memo1Click
    m_memo1->setTabChangesFocus(true);
    m_label1->setBuddy(m_memo1);

    for (std::size_t i = 0; i < kFigurePlaces.size(); ++i) {
        const auto& f = kFigurePlaces[i];
        // The index doubles as a pt::Figure, so kFigurePlaces must stay in that order.
        m_figureCaptions[i] = place(new QLabel(QString::fromStdString(figureCaption(static_cast<Figure>(i))), m_client),
                                    f.captionName, f.captionX, f.y);
        m_figureValues[i] = place(new QLabel(QStringLiteral("0"), m_client), f.valueName, f.valueX, f.y);
    }

    m_image2 = place(new QLabel(m_client), "Image2", 8, 576, 1041, 105);
    m_image2->setAlignment(Qt::AlignCenter);
    m_image2->setPixmap(builtInBanner());
    m_image2->setCursor(Qt::PointingHandCursor);

    // Never placed or shown here; it only carries the advert address to the shell.
    m_label3 = new QLabel(QString::fromUtf8(PT_ADVERT_URL), m_client);
    m_label3->setObjectName("Label3");
    m_label3->hide();

    // It spans the bottom 20 pixels of the default client area (y 684 = 704 - 20); layoutControls
    // moves it by the same rule.
    m_gauge1 = place(new QProgressBar(m_client), "Gauge1", 0, 684, kClientWidth, 20);
    m_gauge1->setRange(0, 100);
    m_gauge1->setValue(0);
    m_gauge1->hide();
}

void MainWindow::buildMenu() {
    // Each action gets its object name, which showWebItems uses to find N14 and N15 again.
    auto action = [this](QMenu* menu, const char* name, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* n1 = menuBar()->addMenu(QStringLiteral("&Файл"));
    n1->setObjectName("N1");
    QMenu* n5 = n1->addMenu(QStringLiteral("&Журнал замен картриджей"));
    n5->setObjectName("N5");
    connect(action(n5, "N7", QStringLiteral("&Показать")), &QAction::triggered, this, &MainWindow::N7Click);
    connect(action(n5, "N8", QStringLiteral("&Очистить")), &QAction::triggered, this, &MainWindow::N8Click);
    QMenu* n2 = n1->addMenu(QStringLiteral("&Экспортировать БД"));
    n2->setObjectName("N2");
    connect(action(n2, "HTML1", QStringLiteral("В &HTML")), &QAction::triggered, this, &MainWindow::HTML1Click);
    connect(action(n2, "CSV1", QStringLiteral("В &CSV")), &QAction::triggered, this, &MainWindow::CSV1Click);
    connect(action(n1, "N6", QStringLiteral("&Удалить БД")), &QAction::triggered, this, &MainWindow::N6Click);
    QAction* statistics = action(n1, "StatisticsItem", QStringLiteral("&Статистика…"));
    connect(statistics, &QAction::triggered, this, &MainWindow::showStatistics);
    connect(action(n1, "MonthlyReportItem", QStringLiteral("&Отчёт за месяц…")), &QAction::triggered, this,
            &MainWindow::showMonthlyReport);
    connect(action(n1, "DepartmentsItem", QStringLiteral("Отде&лы…")), &QAction::triggered, this,
            &MainWindow::showDepartments);
    connect(action(n1, "PricesItem", QStringLiteral("&Цены…")), &QAction::triggered, this, &MainWindow::showPrices);
    connect(action(n1, "SuppliesItem", QStringLiteral("&Расходные материалы…")), &QAction::triggered, this,
            &MainWindow::showSupplies);
    connect(action(n1, "DiscoveryItem", QStringLiteral("Найти &принтеры в сети…")), &QAction::triggered, this,
            &MainWindow::showDiscovery);
    QAction* n3 = action(n1, "N3", QStringLiteral("&Настройки"));
    // The settings and about commands do nothing until their callbacks are set.
    connect(n3, &QAction::triggered, this, [this] {
        if (m_showSettings)
            m_showSettings();
    });
    QMenu* n13 = menuBar()->addMenu(QStringLiteral("&О программе"));
    n13->setObjectName("N13");
    connect(action(n13, "N14", QStringLiteral("Перейти на &сайт программы")), &QAction::triggered, this,
            [this] { m_shell->N14Click(); });
    connect(action(n13, "N15", QStringLiteral("&Инструкция к программе")), &QAction::triggered, this,
            [this] { m_shell->N15Click(); });
    connect(action(n13, "N4", QStringLiteral("&О программе")), &QAction::triggered, this, [this] {
        if (m_showAbout)
            m_showAbout();
    });

    // The toolbar sits in the menu bar's corner, so the window keeps its height.
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName("ToolBar");
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* statisticsButton =
        toolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Стат&истика"));
    statisticsButton->setObjectName("StatisticsButton");
    // Set as it is, so that the tool button shows the access key (a text of its own would lose it).
    statisticsButton->setIconText(statisticsButton->text());
    connect(statisticsButton, &QAction::triggered, this, &MainWindow::showStatistics);
    menuBar()->setCornerWidget(toolBar, Qt::TopRightCorner);
}

void MainWindow::buildWarningsPanel() {
    m_warningsPanel = new QWidget(m_client);
    m_warningsPanel->setObjectName("WarningsPanel");
    m_warningsPanel->setAutoFillBackground(true);
    m_warningsTitle = new QLabel(m_warningsPanel);
    m_warningsTitle->setObjectName("WarningsTitle");
    m_warningsList = new QListWidget(m_warningsPanel);
    m_warningsList->setObjectName("WarningsList");
    m_warningsTitle->setBuddy(m_warningsList);
    m_hideWarning = new QPushButton(QStringLiteral("Скр&ыть"), m_warningsPanel);
    m_hideWarning->setObjectName("HideWarning");
    auto* head = new QHBoxLayout;
    head->addWidget(m_warningsTitle, 1);
    head->addWidget(m_hideWarning);
    auto* layout = new QVBoxLayout(m_warningsPanel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(head);
    layout->addWidget(m_warningsList, 1);
    m_warningsPanel->hide();
    connect(m_warningsList, &QListWidget::currentRowChanged, this, &MainWindow::selectWarnedRow);
    connect(m_hideWarning, &QPushButton::clicked, this, &MainWindow::hideWarning);
}

// Rebuilds the list, the grid's row marks and the panel from the core's warnings, in the core's
// order, so a list row number is also an index into m_core.warnings().
void MainWindow::showWarnings() {
    const auto& warnings = m_core.warnings();
    std::unordered_map<std::string, QString> marks;
    {
        // Blocked so that clearing and refilling the list does not call selectWarnedRow for each
        // row change.
        const QSignalBlocker block(m_warningsList);
        m_warningsList->clear();
        for (const history::PrinterWarning& w : warnings) {
            // Two warnings for the same printer leave only the later text as the row's mark; the
            // list still shows both.
            marks[printerIdentity(w.computer, w.printer)] = QString::fromStdString(w.text);
            m_warningsList->addItem(QString::fromStdString(w.line()));
        }
    }
    m_model->setRowWarnings(std::move(marks));
    m_warningsTitle->setText(QStringLiteral("&Предупреждения (%1)").arg(warnings.size()));
    m_warningsPanel->setVisible(!warnings.empty());
    // Showing or hiding the panel changes the grid's height.
    layoutControls();
}

// A click on a warning selects its printer's row, when the grid shows one.
void MainWindow::selectWarnedRow(int item) {
    const auto& warnings = m_core.warnings();
    // A list row from before the warnings changed may now point past the end; it is ignored.
    if (item < 0 || static_cast<std::size_t>(item) >= warnings.size())
        return;
    const std::string wanted = printerIdentity(warnings[static_cast<std::size_t>(item)].computer,
                                               warnings[static_cast<std::size_t>(item)].printer);
    // The first row whose computer and printer make the same identity is chosen; rows too short to
    // hold a printer name are skipped.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const Row row = m_model->rowAt(r);
        if (row.size() > static_cast<std::size_t>(PrinterColumn::PrinterName) &&
            printerIdentity(row[static_cast<std::size_t>(PrinterColumn::ComputerName)],
                            row[static_cast<std::size_t>(PrinterColumn::PrinterName)]) == wanted) {
            m_grid->setCurrentIndex(m_model->index(r, 1));
            m_grid->selectRow(r);
            m_grid->scrollTo(m_model->index(r, 1));
            return;
        }
    }
}

void MainWindow::hideWarning() {
    const auto& warnings = m_core.warnings();
    const int item = m_warningsList->currentRow();
    if (item < 0 || static_cast<std::size_t>(item) >= warnings.size())
        return;
    try {
        m_core.dismissWarning(warnings[static_cast<std::size_t>(item)]);
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
    // The list is rebuilt even when dismissing failed.
    showWarnings();
}

void MainWindow::showStatistics() {
    // While m_statistics is set, a request brings that window forward instead of making another.
    if (m_statistics) {
        m_statistics->raise();
        m_statistics->activateWindow();
        return;
    }
    // Read each time the window asks, so it sees the journal as it is then; a closed journal gives
    // no marks.
    auto journal = [this] {
        Table& table = m_core.store().journal();
        if (!table.isOpen())
            return std::vector<history::ReplacementMark>{};
        return history::journalMarks(table.rows(), LocaleFormat::current().datePattern);
    };
    auto* window = new StatisticsWindow(m_core.history().file(), m_core.history().today(), journal, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Organisation-wide figures are offered only when system.ini in the program folder enables the
    // central service.
    if (const auto central = central::CentralSettings::fromSystemIni(m_core.programFolder() / "system.ini");
        central.enabled())
        window->setOrganisation([central](const history::Period& period, history::Grouping grouping) {
            return central::asStatistics(central::fetchOrgStatistics(central, period, {false, grouping}));
        });
    m_statistics = window;
    window->show();
}

void MainWindow::fitInto(const QRect& available) {
    // Before the window manager has framed the window its frame is taken as a usual one.
    const QSize frame = frameExtra(*this);
    // The size is fitted to the available area but never goes below the window's least size.
    QSize client = fittedSize(*this, size(), available).expandedTo(minimumSize());
    resize(client);
    // Centres the window with its frame: a 1065x777 framed window in a 1920x1080 area at 0,0 goes
    // to (959 - 532, 539 - 388) = (427, 151).
    move(available.center() - QRect(QPoint(), client + frame).center());
}

// When commentLeft answers false, the close is ignored and the window stays open.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!commentLeft()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutControls();
}

// The controls keep their places at the default size. A taller or shorter window gives the grid the difference
// (down to its least height) and moves everything under it with the grid's bottom edge.
void MainWindow::layoutControls() {
    // Nothing to place before buildControls has made the client area.
    if (!m_client)
        return;
    // The width never goes below the default, and dy never takes the grid below kMinGridHeight: a
    // 604-high client gives dy = -100 and a 377 - 100 = 277 grid; a 300-high client gives dy =
    // -257 and a 120 grid.
    const int width = std::max(kClientWidth, m_client->width());
    const int dy = std::max(kMinGridHeight - kGridHeight, m_client->height() - kClientHeight);
    // The warnings panel, when there are warnings, takes the lower part of the grid's place (at most half of it).
    const int panel =
        m_warningsPanel && !m_warningsPanel->isHidden() ? std::min(kWarningsPanelHeight, (kGridHeight + dy) / 2) : 0;
    // At the default height the panel takes min(110, 377 / 2) = 110, leaving the grid 267; at the
    // least height it takes 120 / 2 = 60, and the grid keeps 60.
    m_grid->setGeometry(0, 0, width, kGridHeight + dy - panel);
    if (m_warningsPanel)
        m_warningsPanel->setGeometry(0, kGridHeight + dy - panel, width, panel);
    // Only direct children move; the controls inside the warnings panel move with it.
    for (QWidget* w : m_client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == m_grid || w == m_gauge1 || w == m_warningsPanel)
            continue;
        // Each control's y is stored the first time layoutControls sees it, so the controls must
        // stand at their default places then; a control added later takes its y at that moment as
        // its base.
        QVariant base = w->property("baseY");
        if (!base.isValid()) {
            w->setProperty("baseY", w->y());
            base = w->y();
        }
        w->move(w->x(), base.toInt() + dy);
    }
    // At dy = 0 the bar sits at y 684, as placed.
    m_gauge1->setGeometry(0, kClientHeight - 20 + dy, width, 20);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_memo1->viewport() && event->type() == QEvent::MouseButtonPress)
        m_button3->show(); // Memo1Click: the save button comes back, enabled or not

    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl+Delete is taken and consumed; a plain Delete reaches the grid.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            deleteCurrentGridRow();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::deleteCurrentGridRow() {
    QModelIndex current = m_grid->currentIndex();
    // A sorted snapshot is read-only: nothing to delete, so nothing to ask.
    if (!current.isValid() || !m_model->table())
        return;
    // Held from the question on, so that no scheduled load changes the table under it.
    auto busy = m_core.busy().tryHold("deletion");
    // Another holder, such as a running load, makes this return without asking.
    if (!busy)
        return;
    if (!MessageBox::question(this, QStringLiteral("Delete record?")))
        return;
    // The row is read after the question, while the hold keeps loads away from the table.
    Row row = m_model->rowAt(current.row());
    if (row.empty())
        return;
    // The record is deleted by its Number column through runRecordCommand.
    runRecordCommand([&] { m_core.records().deleteRow(row[static_cast<std::size_t>(PrinterColumn::Number)]); });
}

void MainWindow::formCreate() {
    // A damaged side file is caught ahead of the general handler, so it gets the repair question
    // instead of a plain message.
    try {
        m_core.runStartup(*this);
    } catch (const SideFileDamaged& e) {
        // The last step of the start: the side file can be written again from the databases right away.
        if (MessageBox::question(this, QString::fromStdString(std::string(e.what()) +
                                                              "\n\nВосстановить файл из баз данных сейчас?"))) {
            try {
                m_core.repairSideFile();
            } catch (const std::exception& failed) {
                MessageBox::show(this, QString::fromStdString(failed.what()));
            }
        }
    } catch (const std::exception& e) {
        MessageBox::show(this, QString::fromStdString(e.what()));
    }
    // Warnings and network printers are shown whether the start succeeded or not.
    showWarnings();
    showNetworkPrinters();
}

// Binds the model to the printers table before fit() measures the columns.
void MainWindow::setColumnTitles() {
    m_model->showTable(&m_core.store().printers());
    m_columns->fit();
}

void MainWindow::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

// A menu item whose address is empty is hidden rather than left to open nothing.
void MainWindow::showWebItems() {
    const WebAddresses& web = m_core.webAddresses();
    if (auto* site = findChild<QAction*>("N14"))
        site->setVisible(!web.vendor.empty());
    if (auto* help = findChild<QAction*>("N15"))
        help->setVisible(!web.helpPage().empty());
}

void MainWindow::startUpdateCheck() {
    showWebItems();
    // The addresses are read again from the core each time, so they may have changed since the
    // window was built.
    m_shell->setAddresses(m_core.webAddresses());
    m_shell->startUpdateCheck();
}

void MainWindow::startBanner() {
    m_shell->setAddresses(m_core.webAddresses());
    m_shell->startBanner();
}

void MainWindow::showFigures() {
    const auto& figures = m_core.figures().texts();
    // The loop runs over the core's texts, so there must be no more of them than the six value
    // labels.
    for (std::size_t i = 0; i < figures.size(); ++i) {
        m_figureValues[i]->setText(QString::fromStdString(figures[i]));
        // The labels are not in a layout, so each one is resized to its new text.
        m_figureValues[i]->adjustSize();
    }
}

void MainWindow::Button13Click() {
    // A load or a poll already under way makes a second click do nothing.
    if (m_loading || m_polling)
        return;
    // When a network poll is due, this returns at once, and the load comes later, after the poll.
    if (m_core.networkPollDue()) {
        pollThenLoad(); // the load follows the poll, which waits on the network off this thread
        return;
    }
    // Held to the end, messages included, so that no scheduled load or record operation starts meanwhile.
    auto busy = m_core.busy().tryHold("load");
    // A record operation or a scheduled load holding the core makes the click do nothing, without
    // a message.
    if (!busy)
        return;
    m_loading = true;
    PassResult result;
    std::vector<std::string> messages;
    // The selected printer's id and values are taken before the load, so that they can be passed
    // to it and the row found again afterwards.
    const std::optional<PrinterId> keep = m_selection ? std::optional<PrinterId>(m_selection->id) : std::nullopt;
    const SelectedValues selected = m_selection ? m_selection->loadValues() : SelectedValues{};
    m_holdSelection = true;
    {
        LoadInputGuard guard;
        WindowLoadObserver observer(m_gauge1);
        // The grid and the figures show the load's result once, at its end: following every row and figure as the
        // load writes it would cost more than the load itself.
        m_core.store().printers().setChangeListener({});
        // A throwing load becomes a Failed result, so the window still ends the load below.
        try {
            result = m_core.runLoad(&observer, selected);
        } catch (const std::exception& e) {
            result.status = PassStatus::Failed;
            result.error = e.what();
        }
        // The observer's messages are copied before the scope ends; they are shown only after the
        // guard is gone.
        observer.finish();
        messages = observer.messages();
    }
    // A load ends sorting (the list keeps its text); the selected printer stays current when the load kept its
    // row. Out of the guard: refreshing may show a message the user must be able to answer.
    m_view.end();
    refreshGrid(keep);
    m_columns->fit();
    // Cleared before showFigures, so from here on the figure listener updates the labels again.
    m_loading = false;
    showFigures();
    showWarnings();
    showNetworkPrinters();
    for (const std::string& text : messages)
        MessageBox::show(this, QString::fromStdString(text));
    // Kept for loadOnRequest, which returns it after this call.
    m_lastLoad = m_core.reportOf(result);
    // Done hides the bar. A missing data folder explains where the folder is looked for and opens
    // the settings when that callback is set. A failure leaves the bar showing how far the load
    // got.
    switch (result.status) {
    case PassStatus::Done:
        m_gauge1->hide();
        break;
    case PassStatus::NoDataFolder:
        // Which folder was looked for and where it is set, as --load says it.
        MessageBox::show(this, QString::fromStdString(result.error + "\n" +
                                                      CommandLine::missingDataFolderHelp(m_core.live().dataFolder(),
                                                                                         m_core.programFolder())));
        if (m_showSettings)
            m_showSettings();
        break;
    case PassStatus::Failed:
        // The bar stays where the load stopped until the next load.
        MessageBox::show(this, QString::fromStdString(result.error));
        break;
    }
}

LoadReport MainWindow::loadOnRequest() {
    // Refuses with an empty report, a load that did not start, while a load or poll runs, while
    // anything holds the core, or while a modal dialog is open.
    if (m_loading || m_polling || m_core.busy().isHeld() || QApplication::activeModalWidget())
        return {};
    // Cleared first, so that a click that returns early, such as one that hands over to
    // pollThenLoad, yields an empty report rather than the previous load's.
    m_lastLoad = {};
    Button13Click();
    return m_lastLoad;
}

} // namespace pt::ui
