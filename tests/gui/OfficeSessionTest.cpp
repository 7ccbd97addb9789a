// The main window as an office works in it, on a screen of 1366x768 less a 40-pixel panel: typing a comment and
// moving on, choosing a printer before recording for it, deleting, loading from a share that went away, the
// keyboard alone, long messages, and pages with no program to show them.

#include "app/Startup.h"
#include "app/ui/Desktop.h"
#include "app/ui/MainWindow.h"
#include "central/ui/CentralSettingsPanel.h"
#include "common/ui/MessageBox.h"
#include "history/ui/StatisticsWindow.h"
#include "notify/ui/NotifyWindow.h"
#include "settings/SettingsField.h"
#include "settings/ui/SettingsWindow.h"
#include "support/FindChild.h"
#include "support/TempDir.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using pt::test::TempDir;
using Answer = pt::ui::MessageBox::Answer;

class OfficeSessionTest : public QObject {
    Q_OBJECT

    // A shown window over three printers whose report files are in the data folder.
    struct Session {
        TempDir home;
        std::unique_ptr<pt::ServerCore> core;
        std::unique_ptr<pt::ui::MainWindow> window;

        Session() {
            home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
            home.write("data/pc1/HP.txt", "100\r\n");
            home.write("data/pc2/Canon.txt", "250\r\n");
            home.write("data/pc3/Epson.txt", "40\r\n");
            core = std::make_unique<pt::ServerCore>(home.path(), pt::ServerCore::Ftp::Off);
            window = std::make_unique<pt::ui::MainWindow>(*core);
            window->formCreate();
            core->loadSettings();
            {
                pt::ui::MessageRecorder quiet;
                window->Button13Click();
            }
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
        template <typename T> T* child(const char* name) { return pt::test::child<T>(*window, name); }
        QTableView* grid() { return child<QTableView>("DBGrid1"); }
        QPlainTextEdit* memo() { return child<QPlainTextEdit>("Memo1"); }
        int rowOf(const char* computer) {
            for (int r = 0; r < grid()->model()->rowCount(); ++r)
                if (grid()->model()->index(r, 1).data().toString() == QLatin1String(computer))
                    return r;
            return -1;
        }
        void clickRow(const char* computer) {
            const QRect cell = grid()->visualRect(grid()->model()->index(rowOf(computer), 2));
            QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        }
        void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
        QString selected() { return window->selection() ? QString::fromStdString(window->selection()->id.text()) : ""; }
        std::string storedComment(const char* key) { return core->store().sideFile().readString(key, "koments"); }
        QString figure(const char* label) { return child<QLabel>(label)->text(); }
        QString enabledButtons() {
            QString out;
            for (const char* name : {"Button2", "Button4", "Button1", "Button3"})
                out += child<QPushButton>(name)->isEnabled() ? "1" : "0";
            return out;
        }
    };

    // Runs `inspect` on the next modal window once it is shown, then closes it; waits up to about five seconds.
    static void onNextModal(std::function<void(QWidget*)> inspect) {
        auto* timer = new QTimer;
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, tries, inspect] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal && ++*tries < 500)
                return;
            timer->stop();
            timer->deleteLater();
            if (!modal)
                return;
            inspect(modal);
            modal->close();
        });
        timer->start(10);
    }

private slots:
    // Typed text is never thrown away without a word: leaving the row or closing the window asks, and each answer
    // does what it says.
    void anUnsavedCommentIsAskedAboutOnLeavingItsRowAndOnClosing() {
        Session s;
        pt::ui::MessageRecorder messages;
        s.clickRow("pc1");
        s.memo()->setFocus();
        QTest::keyClicks(s.memo(), "toner low");
        // Cancel: the row and the typing stay.
        messages.setChoice(Answer::Cancel);
        s.clickRow("pc2");
        QCOMPARE(messages.messages(), std::vector<QString>{QStringLiteral("Сохранить комментарий?")});
        QCOMPARE(s.selected(), QStringLiteral("pc1\\HP"));
        QCOMPARE(s.grid()->selectionModel()->selectedRows().value(0).row(), s.rowOf("pc1"));
        QCOMPARE(s.memo()->toPlainText(), QStringLiteral("toner low"));
        // No: the typing goes, nothing is stored.
        messages.clear();
        messages.setChoice(Answer::No);
        s.clickRow("pc2");
        QCOMPARE(messages.messages().size(), std::size_t{1});
        QCOMPARE(s.selected(), QStringLiteral("pc2\\Canon"));
        QCOMPARE(s.storedComment("pc1_HP"), std::string());
        // Yes: stored under the printer left, as the save button would.
        s.clickRow("pc1");
        QTest::keyClicks(s.memo(), "call service");
        messages.setChoice(Answer::Yes);
        // The keyboard leaves the row as the mouse does.
        QTest::keyClick(s.grid(), s.rowOf("pc1") == 2 ? Qt::Key_Up : Qt::Key_Down);
        QVERIFY(s.selected() != QStringLiteral("pc1\\HP"));
        QCOMPARE(s.storedComment("pc1_HP"), std::string("call service"));
        // A saved comment is not asked about again.
        messages.clear();
        s.clickRow("pc1");
        s.clickRow("pc3");
        QVERIFY(messages.messages().empty());

        // Closing: Cancel keeps the window open, Yes stores and closes.
        QTest::keyClicks(s.memo(), "jammed");
        messages.setChoice(Answer::Cancel);
        QVERIFY(!s.window->close());
        QVERIFY(s.window->isVisible());
        messages.setChoice(Answer::Yes);
        QVERIFY(s.window->close());
        QCOMPARE(s.storedComment("pc3_Epson"), std::string("jammed"));
        QCOMPARE(messages.messages(), std::vector<QString>(2, QStringLiteral("Сохранить комментарий?")));
    }

    // At start-up and after a deletion the grid has a current row that nobody chose: nothing can be recorded for it.
    // A replacement and an undo name the printer and wait for "Да".
    void recordsNeedAChosenPrinterAndAYes() {
        Session s;
        pt::ui::MessageRecorder refuse(false);
        QVERIFY(s.grid()->currentIndex().isValid());
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));
        s.click("Button2");
        QCOMPARE(s.core->store().journal().rowCount(), 0);

        s.clickRow("pc2");
        QCOMPARE(s.enabledButtons(), QStringLiteral("1111"));
        s.click("Button2");
        s.click("Button4");
        QCOMPARE(refuse.messages(),
                 std::vector<QString>({QStringLiteral("Записать замену картриджа для pc2\\Canon?"),
                                       QStringLiteral("Отменить последнюю замену картриджа для pc2\\Canon?")}));
        QCOMPARE(s.core->store().journal().rowCount(), 0);
        QCOMPARE(s.grid()->model()->index(s.rowOf("pc2"), 7).data().toString(), QStringLiteral("0"));

        // Ctrl+Delete: the row goes and no other printer becomes the chosen one.
        pt::ui::MessageRecorder confirm(true);
        s.grid()->setFocus();
        QTest::keyClick(s.grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(s.rowOf("pc2"), -1);
        QVERIFY(!s.window->selection());
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));
        confirm.clear();
        s.click("Button2");
        QVERIFY(confirm.messages().empty());
        QCOMPARE(s.core->store().journal().rowCount(), 0);
    }

    // The real question: "Нет" is the default, so Enter records nothing.
    void enterOnTheReplacementQuestionRecordsNothing() {
        Session s;
        s.clickRow("pc1");
        QString defaultButton, text;
        onNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            text = box->text();
            defaultButton = box->defaultButton() && box->standardButton(box->defaultButton()) == QMessageBox::No
                                ? QStringLiteral("No")
                                : QStringLiteral("other");
            QTest::keyClick(box, Qt::Key_Return);
        });
        s.click("Button2");
        QCOMPARE(text, QStringLiteral("Записать замену картриджа для pc1\\HP?"));
        QCOMPARE(defaultButton, QStringLiteral("No"));
        QCOMPARE(s.core->store().journal().rowCount(), 0);
    }

    // The six figures follow every change of the table, not only the next load.
    void figuresFollowEachDeletion() {
        Session s;
        QCOMPARE(s.figure("Label5"), QStringLiteral("390"));
        QCOMPARE(s.figure("Label9"), QStringLiteral("3"));
        pt::ui::MessageRecorder confirm(true);
        s.clickRow("pc2");
        s.click("Button1");
        QCOMPARE(s.figure("Label5"), QStringLiteral("140"));
        QCOMPARE(s.figure("Label9"), QStringLiteral("2"));
        QCOMPARE(s.figure("Label11"), QStringLiteral("2"));
        s.clickRow("pc3");
        QTest::keyClick(s.grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(s.figure("Label5"), QStringLiteral("100"));
        QCOMPARE(s.figure("Label9"), QStringLiteral("1"));
        QCOMPARE(s.figure("Label13"), QStringLiteral("1"));
    }

    // A share that went away looks like an empty folder: the load refuses, names the folder and keeps the rows; a
    // report file that vanished on its own warns.
    void aLoadFromAnEmptiedShareChangesNothing() {
        Session s;
        const auto folder = s.home / "data";
        std::filesystem::rename(folder, s.home / "away");
        std::filesystem::create_directory(folder);
        pt::ui::MessageRecorder messages;
        s.click("Button13");
        QCOMPARE(messages.messages(),
                 std::vector<QString>{QString::fromStdString(
                     "В папке с данными нет ни одного файла отчёта: загрузка не выполнена. Проверьте, подключена ли "
                     "папка " + folder.string())});
        QCOMPARE(s.grid()->model()->rowCount(), 3);
        QCOMPARE(s.figure("Label5"), QStringLiteral("390"));

        std::filesystem::remove(folder);
        std::filesystem::rename(s.home / "away", folder);
        std::filesystem::remove(folder / "pc3/Epson.txt");
        messages.clear();
        s.click("Button13");
        QVERIFY(messages.messages().empty());
        auto* list = s.child<QListWidget>("WarningsList");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("pc3\\Epson: файл отчёта исчез"));
        // "Удалить БД" takes the warnings of the printers it deletes.
        s.window->N6Click();
        QCOMPARE(list->count(), 0);
        QVERIFY(s.child<QWidget>("WarningsPanel")->isHidden());
    }

    // Every control is reached by Tab from the grid, in the order the controls stand; the arrows move in the grid.
    void tabWalksFromTheGridThroughEveryControl() {
        Session s;
        QTest::mouseClick(s.grid()->viewport(), Qt::LeftButton, {},
                          s.grid()->visualRect(s.grid()->model()->index(0, 2)).center());
        QTest::keyClick(s.grid(), Qt::Key_Down);
        QCOMPARE(s.grid()->selectionModel()->selectedRows().value(0).row(), 1);
        QStringList chain;
        for (int i = 0; i < 12; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            chain << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
            if (QApplication::focusWidget() == s.grid())
                break;
        }
        QCOMPARE(chain, QStringList({"DBGrid1", "Button13", "Button2", "Button4", "Button1", "ComboBox4", "Memo1",
                                     "Button3"}));
    }

    // Every button, menu and menu item has an access key, in the main window, the settings and the statistics.
    void everyCommandHasAnAccessKey() {
        Session s;
        pt::ui::SettingsWindow settings(s.core->settings(), s.window.get());
        // The sections start-up adds to the settings page.
        settings.addSection(new pt::ui::CentralSettingsPanel(s.core->programFolder() / "system.ini"), [] {});
        pt::ui::NotifyWindow notify(s.core->programFolder(), &settings);
        settings.addSection(pt::ui::notifyButtonRow(notify), [] {});
        pt::ui::StatisticsWindow statistics(s.core->history().file(), s.core->history().today(), {});
        QTRY_VERIFY(!statistics.isQuerying());
        // No two commands of the settings page share a key.
        QMap<QChar, QString> keys;
        for (QAbstractButton* b : settings.findChildren<QAbstractButton*>()) {
            const qsizetype at = b->text().indexOf('&');
            if (at < 0 || at + 1 >= b->text().size())
                continue;
            const QChar key = b->text().at(at + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(keys.value(key) + " / " + b->text()));
            keys.insert(key, b->text());
        }
        QStringList missing;
        for (QWidget* top : std::initializer_list<QWidget*>{s.window.get(), &settings, &statistics}) {
            for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                if (!b->text().isEmpty() && !b->text().contains('&') && b->isVisibleTo(top))
                    missing << top->objectName() + "/" + b->objectName() + " " + b->text();
            for (QAction* a : top->findChildren<QAction*>())
                if (!a->text().isEmpty() && !a->text().contains('&') && a->isVisible() && !a->isSeparator() &&
                    a->parent() != nullptr && !a->objectName().isEmpty())
                    missing << top->objectName() + "/" + a->objectName() + " " + a->text();
        }
        for (QAction* a : s.window->menuBar()->actions())
            if (!a->text().contains('&'))
                missing << "menu " + a->text();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("; ")));
        // Tab goes on from the last field through the sections, in the order they stand, to the save button last.
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        settings.activateWindow();
        auto* lastField = settings.findChild<QWidget*>("SpinEdit3");
        lastField->setFocus();
        QTRY_VERIFY(lastField->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == lastField);
        auto* area = settings.findChild<QScrollArea*>("SettingsScroll");
        QStringList chain;
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            chain << focus->objectName();
            // The page scrolls to the control that has the focus.
            QVERIFY2(area->viewport()->rect().contains(
                         QRect(focus->mapTo(area->viewport(), QPoint(0, 0)), focus->size())),
                     qPrintable(focus->objectName()));
        }
        QCOMPARE(chain, QStringList({"WebPassword", "WebPasswordButton", "CentralUrl", "CentralOffice", "CentralCheck",
                                     "notifyButton", "Button1"}));
        settings.close();
        // The comment box and the warnings list are reached by their captions' keys.
        QCOMPARE(s.child<QLabel>("Label1")->buddy(), s.memo());
        QCOMPARE(s.child<QLabel>("WarningsTitle")->buddy(), s.child<QWidget>("WarningsList"));
    }

    // A long message (the report files a load passed over) scrolls in a box that fits the screen's free area.
    void aLongMessageScrollsInABoxThatFits() {
        Session s;
        QString text = QStringLiteral("Пропущены файлы отчётов:");
        for (int i = 0; i < 30; ++i)
            text += QStringLiteral("\n/srv/data/PC-%1/Printer %1.txt: файл пуст").arg(i);
        QRect frame;
        QString shown;
        onNextModal([&](QWidget* modal) {
            frame = modal->frameGeometry();
            if (auto* area = modal->findChild<QPlainTextEdit*>("MessageText"))
                shown = area->toPlainText();
        });
        pt::ui::MessageBox::show(s.window.get(), text);
        const QRect free = s.window->screen()->availableGeometry();
        QVERIFY2(free.contains(frame), qPrintable(QStringLiteral("%1 tall").arg(frame.height())));
        QVERIFY(shown.startsWith(QStringLiteral("/srv/data/PC-0/Printer 0.txt")));
        QCOMPARE(shown.count('\n'), 29);
    }

    // Each window fits the free area of a 1366x768 screen with a 40-pixel panel, frame included.
    void everyWindowFitsTheFreeArea() {
        Session s;
        const QRect free = s.window->screen()->availableGeometry();
        QCOMPARE(free.size(), QSize(1366, 728));
        s.window->fitInto(free);
        QTRY_VERIFY(free.contains(s.window->frameGeometry()));
        QVERIFY(s.window->statusBar()->isVisible());

        pt::ui::SettingsWindow settings(s.core->settings(), s.window.get());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QVERIFY2(settings.height() + 38 <= free.height(), qPrintable(QString::number(settings.height())));
        // The page scrolls down to its last control.
        auto* area = settings.findChild<QScrollArea*>("SettingsScroll");
        auto* save = settings.findChild<QPushButton*>("Button1");
        area->ensureWidgetVisible(save);
        QVERIFY(area->verticalScrollBar()->value() > 0);
        QVERIFY(area->viewport()->rect().contains(save->mapTo(area->viewport(), save->rect().bottomRight())));
        settings.close();

        pt::ui::StatisticsWindow statistics(s.core->history().file(), s.core->history().today(), {});
        QVERIFY(statistics.height() + 38 <= free.height());
    }

    // "Обзор…" chooses the data folder; a folder that does not exist is said to be missing.
    void theSettingsWindowBrowsesForTheDataFolderAndSaysWhenItIsMissing() {
        Session s;
        pt::ui::SettingsWindow settings(s.core->settings(), s.window.get());
        settings.show();
        auto* missing = settings.findChild<QLabel*>("DataFolderMissing");
        QVERIFY(missing->isHidden());
        settings.setFolderChooser([&](const QString& shown) {
            return shown == QString::fromStdString((s.home / "data").string())
                       ? QString::fromStdString((s.home / "share").string())
                       : QString();
        });
        QTest::mouseClick(settings.findChild<QPushButton*>("Edit6Browse"), Qt::LeftButton);
        QCOMPARE(settings.findChild<QLineEdit*>("Edit6")->text(), QString::fromStdString((s.home / "share").string()));
        QCOMPARE(s.core->live().dataFolder(), (s.home / "share").string());
        QVERIFY(missing->isVisible());
        QCOMPARE(missing->text(), QStringLiteral("папки нет"));
        std::filesystem::create_directory(s.home / "share");
        settings.findChild<QLineEdit*>("Edit6")->setText(QString::fromStdString((s.home / "share").string() + "/"));
        QVERIFY(missing->isHidden());
    }

    // With no program to show the page, the user learns where it was written.
    void aPageWithoutAViewerSaysWhereItIs() {
        Session s;
        pt::ui::DesktopRecorder desktop(false);
        pt::ui::MessageRecorder messages;
        s.window->findChild<QAction*>("HTML1")->trigger();
        QTRY_VERIFY(!s.window->isPublishing());
        QCOMPARE(desktop.calls().size(), std::size_t{2});
        QCOMPARE(messages.messages(),
                 std::vector<QString>{QString::fromStdString("Страница сохранена: " + (s.home / "bd2.html").string() +
                                                             "; программа для её просмотра не найдена")});
    }

    // The nine columns fit the grid's width at the window's size with either font: no horizontal scroll bar, no
    // title cut, even with the sort arrow shown.
    void theNineColumnsFitTheGrid() {
        Session s;
        s.home.write("data/Бухгалтерия-второй-этаж-кабинет-214/HP LaserJet Pro MFP M428fdw PCL 6.txt", "123456\r\n");
        s.home.write("data/RECEPTION/Kyocera ECOSYS M2040dn KX.txt", "9876543\r\n");
        for (int i = 0; i < 30; ++i) // enough rows for a vertical scroll bar
            s.home.write("data/PC-" + std::to_string(i) + "/Canon i-SENSYS MF443dw.txt", "1500\r\n");
        {
            pt::ui::MessageRecorder quiet;
            s.click("Button13");
        }
        s.window->resize(1057, s.window->height());
        auto* header = s.grid()->horizontalHeader();
        QTRY_VERIFY(s.grid()->verticalScrollBar()->isVisible());
        QVERIFY(!s.grid()->horizontalScrollBar()->isVisible());
        QVERIFY2(header->length() <= s.grid()->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(s.grid()->viewport()->width())));
        header->setSortIndicatorShown(true);
        header->setSortIndicator(8, Qt::AscendingOrder);
        for (int c = 0; c < header->count(); ++c)
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(s.grid()->model()->headerData(c, Qt::Horizontal).toString()));
    }
};

// The screen of an office notebook: 1366x768 less a panel of 40 pixels at the bottom.
int main(int argc, char** argv) {
    TempDir config;
    const auto file = config.write(
        "screen.json", R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false, "screens": [)"
                       R"({"name": "notebook", "x": 0, "y": 0, "width": 1366, "height": 728, "logicalDpi": 96,)"
                       R"( "logicalBaseDpi": 96, "dpr": 1}]})");
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(file.string()));
    QApplication app(argc, argv);
    OfficeSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "OfficeSessionTest.moc"
