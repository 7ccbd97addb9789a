// The record commands of the main window as the administrator uses them: the selection that follows the grid's
// current row, comments, deletion, sorting and the database reset.

#include "app/Startup.h"
#include "app/ui/Desktop.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "reports/PageBuilder.h"
#include "settings/SettingsField.h"
#include "support/FindChild.h"
#include "support/TempDir.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using pt::test::TempDir;

// Each slot builds its own window over a fresh temporary folder, so no state passes from one test
// to the next. Message boxes and desktop calls are caught by recorder objects, and each recorder
// acts only for the scope it is declared in.
class RecordsWindowTest : public QObject {
    Q_OBJECT

    // A shown window over a printer table of three rows and a bd.ini with their comments.
    struct Session {
        // Declared first, so it is built before core, which takes its path. It is also destroyed
        // last, after the window and core that use its files.
        TempDir home;
        pt::ServerCore core{home.path(), pt::ServerCore::Ftp::Off};
        // Declared after core, so it is built over a ready core and destroyed before it.
        pt::ui::MainWindow window{core};

        Session() {
            // Sections are named computer_printer and use CRLF line ends. pc1's comment is a
            // single character. The last section holds the printed total that Label5 shows as 1020
            // in the reset test.
            home.write("bdd/bd.ini", "[pc1_HP]\r\nkoments=x\r\n[pc2_Canon]\r\nkoments=второй\r\n"
                                     "[pc3_Epson]\r\nkoments=третий\r\n"
                                     "[Сколько распечатано всего листов]\r\nравно=1020\r\n");
            // formCreate runs after the side file exists and before any row is added. The rows are
            // added between formCreate and show, and the tests below count on all three being in
            // the grid.
            window.formCreate();
            auto& table = core.store().printers();
            // Columns by index: 0 is the number the store finds a row by, 1 the computer, 2 the
            // printer, 3 the update date, 4 the total count, and 7 the cartridges replaced. Here
            // the totals are 100, 9 and 20, and the cartridges 1, 0 and 2.
            table.append({"1", "pc1", "HP", "12.12.2026", "100", "0", "5", "1", ""});
            table.append({"2", "pc2", "Canon", "01.11.2026", "9", "0", "0", "0", ""});
            table.append({"3", "pc3", "Epson", "05.12.2026", "20", "0", "0", "2", ""});
            // The journal starts with one entry, for pc3. Deletion and reset must leave it, so
            // those tests expect 1 row. Two cartridge presses on pc1 bring it to 3.
            core.store().journal().append({"1", "pc3", "Epson", "", "20", "0", "0", "2", "01.12.2026"});
            window.show();
            // Waits until the window is really exposed, so that mouse clicks land on laid-out
            // cells.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        template <typename T> T* child(const char* name) { return pt::test::child<T>(window, name); }
        QTableView* grid() { return child<QTableView>("DBGrid1"); }
        QPlainTextEdit* memo() { return child<QPlainTextEdit>("Memo1"); }
        // Clicks the centre of the row's printer cell inside the viewport. The row is chosen the
        // way a person chooses it, not by setting the selection model.
        void clickRow(int row) {
            const QRect cell = grid()->visualRect(grid()->model()->index(row, 2));
            QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        }
        void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
        // The computer names down the grid, as one text.
        QString shownComputers() {
            QStringList out;
            for (int r = 0; r < grid()->model()->rowCount(); ++r)
                out << grid()->model()->index(r, 1).data().toString();
            return out.join(' ');
        }
        // Enabled record buttons, in the order 2, 4, 1, 3.
        QString enabledButtons() {
            QString out;
            for (const char* name : {"Button2", "Button4", "Button1", "Button3"})
                out += child<QPushButton>(name)->isEnabled() ? "1" : "0";
            return out;
        }
        // Reads the value from the file on disk, so it shows what a save wrote, not what the
        // comment box shows.
        std::string storedComment(const char* key) { return core.store().sideFile().readString(key, "koments"); }
    };

private slots:
    // A real start-up and a saved comment write the side file, which is then damaged. Two new
    // windows then start over the damaged file: one refuses the offer and one accepts it.
    void aDamagedSideFileAtStartIsOfferedToBeWrittenAgainFromTheDatabases() {
        // Declared outside the inner block, so the folder outlives the first core. That core's
        // life ends before the file is read and damaged.
        TempDir home;
        {
            // A program that stored a printer with a replaced cartridge and a comment.
            pt::ServerCore core{home.path(), pt::ServerCore::Ftp::Off};
            pt::StartupView view;
            core.runStartup(view);
            core.store().printers().append({"1", "pc1", "HP", "12.12.2026", "100", "0", "5", "1", ""});
            core.records().saveComment({"pc1", "HP"}, "у окна");
        }
        const std::string good = home.read("bdd/bd.ini");
        // A valid first section header followed by sixteen NUL bytes.
        const std::string damaged = std::string("[pc1_HP]\r\n") + std::string(16, '\0');
        home.write("bdd/bd.ini", damaged);
        // The refusal runs first because it leaves the damaged file in place for the accepting
        // run. In the other order, the second window would find a good file and ask nothing.
        for (const bool answer : {false, true}) {
            pt::ServerCore core{home.path(), pt::ServerCore::Ftp::Off};
            pt::ui::MainWindow window{core};
            // Holds every message shown while it exists and gives answer to each question.
            pt::ui::MessageRecorder messages(answer);
            window.formCreate();
            // Exactly one message, the question, and it names the file by its full path.
            QCOMPARE(messages.messages().size(), std::size_t(1));
            QVERIFY(messages.messages().front().contains(QString::fromStdString((home / "bdd/bd.ini").string())));
            QVERIFY(messages.messages().front().contains(QString::fromUtf8("Восстановить файл из баз данных")));
            if (!answer) {
                QVERIFY(home.read("bdd/bd.ini") == damaged); // refused and left alone
                continue;
            }
            // The rebuilt file matches, byte for byte, what the first program wrote, and the
            // comment reads back through the records.
            QCOMPARE(home.read("bdd/bd.ini"), good);
            QCOMPARE(core.records().comment({"pc1", "HP"}), std::string("у окна"));
        }
    }

    void theSelectionFollowsTheCurrentRowByMouseAndKeyboard() {
        Session s;
        pt::ui::MessageRecorder messages;
        // The grid took the focus and with it a current row, its first, without highlighting it: nobody chose a
        // printer, so there is nothing to record for.
        QCOMPARE(s.grid()->currentIndex().row(), 0);
        QVERIFY(s.grid()->selectionModel()->selectedRows().isEmpty());
        // selection() is empty, and all four buttons stay off until a row is chosen.
        QVERIFY(!s.window.selection());
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));
        // Also clearing the current index changes nothing: there is still no selection and the
        // comment box stays empty.
        s.grid()->selectionModel()->clearCurrentIndex();
        QVERIFY(!s.window.selection());
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));
        QCOMPARE(s.memo()->toPlainText(), QString());
        // Into the comment box without a current row: the save button shows, still disabled.
        s.click("Button3"); // disabled: does nothing
        QTest::mouseClick(s.memo()->viewport(), Qt::LeftButton);
        QVERIFY(s.child<QPushButton>("Button3")->isVisible());
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));

        // A click both selects the row and makes it current. All four buttons come on and the box
        // loads pc1's comment.
        s.clickRow(0);
        QCOMPARE(s.enabledButtons(), QStringLiteral("1111"));
        QCOMPARE(s.memo()->toPlainText(), QStringLiteral("x")); // a one-character comment is shown too
        // Down moves the current row, and the selection follows without a click, loading pc2's
        // comment.
        QTest::keyClick(s.grid(), Qt::Key_Down);
        QCOMPARE(s.window.selection()->id.computer, std::string("pc2"));
        QCOMPARE(s.memo()->toPlainText(), QStringLiteral("второй"));

        // Typed on two lines after moving with the keyboard: stored under the row the grid shows as current.
        s.memo()->setPlainText(QStringLiteral("первая\nвторая"));
        s.click("Button3");
        QVERIFY(s.child<QPushButton>("Button3")->isHidden());
        // Only the first typed line reaches the file, under pc2's section. pc1's value is checked
        // next to show that the save went to the current row, not the first row clicked.
        QCOMPARE(s.storedComment("pc2_Canon"), std::string("первая"));
        QCOMPARE(s.storedComment("pc1_HP"), std::string("x"));
        s.clickRow(2);
        QCOMPARE(s.memo()->toPlainText(), QStringLiteral("третий"));
        // Back on pc2 after visiting pc3, the box again shows both typed lines.
        s.clickRow(1);
        QCOMPARE(s.memo()->toPlainText(), QStringLiteral("первая\nвторая"));

        // Emptied and saved: empty stays empty.
        QTest::mouseClick(s.memo()->viewport(), Qt::LeftButton);
        s.memo()->clear();
        s.click("Button3");
        // The default "missing" tells an empty stored value from an absent key: the key stays and
        // holds "".
        QCOMPARE(s.core.store().sideFile().readString("pc2_Canon", "koments", "missing"), std::string(""));
        // Leaving pc2 and coming back reloads the box from what was stored.
        s.clickRow(0);
        s.clickRow(1);
        QCOMPARE(s.memo()->toPlainText(), QString());
        // The recorder saw nothing during the whole test: no step here asks or warns.
        QVERIFY(messages.messages().empty());
    }

    void deletionAsksFirstAndWorksInTheSortedView() {
        Session s;
        s.child<QComboBox>("ComboBox4")->setCurrentIndex(3);         // "общий счет."
        QCOMPARE(s.shownComputers(), QStringLiteral("pc2 pc3 pc1")); // 9, 20, 100
        s.clickRow(1);                                               // pc3
        {
            // Scoped so that this recorder, which answers no, is gone before the one that answers
            // yes is made.
            pt::ui::MessageRecorder refuse(false);
            s.click("Button1");
            // The question names the row as computer\printer; the backslash is doubled in the
            // literal.
            QCOMPARE(refuse.messages(),
                     std::vector<QString>{QStringLiteral("Удалить принтер «pc3\\Epson» и его комментарий, счётчики "
                                                         "картриджей?")});
        }
        // Refused: the table keeps all three rows and pc3's comment is still in the file.
        QCOMPARE(s.core.store().printers().rowCount(), 3);
        QCOMPARE(s.storedComment("pc3_Epson"), std::string("третий"));

        pt::ui::MessageRecorder confirm(true);
        s.click("Button1");
        QCOMPARE(confirm.messages().size(), std::size_t{1}); // the question, no error
        // The row is looked up by its number, 3, and is gone, and so is its whole section in the
        // side file.
        QVERIFY(!s.core.store().printers().find("3"));
        QVERIFY(!s.core.store().sideFile().load().hasSection("pc3_Epson"));
        QCOMPARE(s.shownComputers(), QStringLiteral("pc2 pc1")); // the sorted view is taken again, in its order
        // pc3's journal entry stays; deleting a printer does not touch the journal.
        QCOMPARE(s.core.store().journal().rowCount(), 1);
        // The selection went with the row: nothing selected, nothing to press.
        QVERIFY(!s.window.selection());
        QCOMPARE(s.memo()->toPlainText(), QString());
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));
    }

    // The real question box: "Нет" is its default button, so Enter keeps everything.
    void enterOnTheQuestionKeepsTheRow() {
        Session s;
        s.clickRow(0);
        QString defaultButton;
        QTimer answer; // waits for the box to be shown, for at most about five seconds
        int tries = 0;
        // Polls every 10 ms because the click below blocks in the box's own event loop. The timer
        // still fires inside that loop and finds the box as the active modal widget.
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                // After 500 empty ticks, about five seconds, it stops polling.
                if (++tries > 500)
                    answer.stop();
                return;
            }
            answer.stop();
            if (QAbstractButton* b = box->defaultButton())
                defaultButton = box->standardButton(b) == QMessageBox::No ? "No" : b->text();
            // Return presses whatever the default button is, as a person pressing Enter would.
            QTest::keyClick(box, Qt::Key_Return);
        });
        // Started before the click, since the click does not return until the box is closed.
        answer.start(10);
        s.click("Button1");
        QCOMPARE(defaultButton, QStringLiteral("No"));
        // Enter kept both the row and pc1's comment.
        QCOMPARE(s.core.store().printers().rowCount(), 3);
        QCOMPARE(s.storedComment("pc1_HP"), std::string("x"));
    }

    void sortingByListAndTitleInTheOrderAPersonReads() {
        Session s;
        auto* list = s.child<QComboBox>("ComboBox4");
        QHeaderView* header = s.grid()->horizontalHeader();
        // An index into ComboBox4 and the computers expected down the grid after choosing it.
        struct Case {
            int item;
            const char* order;
        } cases[] = {
            {0, "pc1 pc2 pc3"}, {2, "pc2 pc3 pc1"}, // dates as dates: 01.11, 05.12, 12.12
            {3, "pc2 pc3 pc1"},                     // counts as numbers: 9, 20, 100
            {6, "pc2 pc1 pc3"}, {8, "pc1 pc2 pc3"},
        };
        // Item 0 keeps row-number order. Item 6 sorts by cartridges replaced: 0 for pc2, 1 for
        // pc1, 2 for pc3.
        for (const auto& c : cases) {
            list->setCurrentIndex(c.item);
            QCOMPARE(s.shownComputers(), QString::fromLatin1(c.order));
        }
        // A title click sorts by its column and shows the item; a second click reverses.
        s.clickRow(0); // pc1 stays current through the sorting
        // Clicks 5 px inside the title of column 4, the total count, halfway down the header.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
        // The list turns to the item for that column.
        QCOMPARE(list->currentText(), QStringLiteral("общий счет."));
        QCOMPARE(s.shownComputers(), QStringLiteral("pc2 pc3 pc1"));
        // pc1 moved to the last row, and both the current row and the selection went with it.
        QCOMPARE(s.grid()->currentIndex().row(), 2);
        QCOMPARE(s.window.selection()->id.computer, std::string("pc1"));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
        // The second click reverses the count order to 100, 20, 9.
        QCOMPARE(s.shownComputers(), QStringLiteral("pc1 pc3 pc2"));

        // Text typed into the list that names no item changes nothing.
        list->setEditText(QStringLiteral("общий"));
        QCOMPARE(s.shownComputers(), QStringLiteral("pc1 pc3 pc2"));

        // The hints over the titles.
        const char* hints[] = {"Имя компьютера",
                               "Имя принтера",
                               "Дата обновления",
                               "общий счетчик",
                               "распечатано с последней проверки",
                               "распечатано после замены картриджа",
                               "сколько картриджей заменено",
                               "дата замены картриджа"};
        // Columns 1 to 8 carry hints, with hints[c - 1] for column c. Column 0, the row number,
        // has none.
        for (int c = 1; c <= 8; ++c)
            QCOMPARE(s.grid()->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(),
                     QString::fromUtf8(hints[c - 1]));
        QVERIFY(s.grid()->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
        // A cell of the total count column does not repeat its title's hint.
        QVERIFY(!s.grid()->model()->index(0, 4).data(Qt::ToolTipRole).toString().contains("счетчик"));
    }

    void resetAsksFirstThenEmptiesTheTableAndTheFigures() {
        Session s;
        // N6 is the menu action that resets the printer data.
        QAction* n6 = s.window.findChild<QAction*>("N6");
        {
            pt::ui::MessageRecorder refuse(false);
            n6->trigger();
            QCOMPARE(refuse.messages(), std::vector<QString>{QStringLiteral(
                                            "Удалить все данные о принтерах? Журнал замен картриджей останется.")});
        }
        QCOMPARE(s.core.store().printers().rowCount(), 3);
        // Refused: the rows stay and Label5 still shows the total read from the side file.
        QCOMPARE(s.child<QLabel>("Label5")->text(), QStringLiteral("1020"));

        // A row is selected first, so the test can show that the reset clears the selection and
        // its buttons.
        s.clickRow(0);
        pt::ui::MessageRecorder confirm(true);
        n6->trigger();
        QCOMPARE(confirm.messages().size(), std::size_t{1});
        QCOMPARE(s.core.store().printers().rowCount(), 0);
        QCOMPARE(s.grid()->model()->rowCount(), 0);
        // The side file is removed outright, comments and total together.
        QVERIFY(!QFile::exists(QString::fromStdString((s.home / "bdd/bd.ini").string())));
        // Each of the six figure labels reads 0 after the reset.
        for (const char* value : {"Label5", "Label15", "Label7", "Label9", "Label11", "Label13"})
            QCOMPARE(s.child<QLabel>(value)->text(), QStringLiteral("0"));
        // The journal entry for pc3 survives, as the question promises.
        QCOMPARE(s.core.store().journal().rowCount(), 1);
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));
    }

    void cartridgeButtonsCountEachPressAndKeepThePrinterCurrent() {
        Session s;
        pt::ui::MessageRecorder messages;
        s.child<QComboBox>("ComboBox4")->setCurrentIndex(6); // "Кол-во картр.": pc2 0, pc1 1, pc3 2
        s.clickRow(1);                                       // pc1
        // Section 2 is widened by hand before the presses.
        s.grid()->horizontalHeader()->resizeSection(2, 250); // widened by the administrator
        // Two presses, each answered yes by the recorder, take pc1 from 1 to 3 replaced
        // cartridges.
        s.click("Button2");
        s.click("Button2");
        QCOMPARE(s.grid()->horizontalHeader()->sectionSize(2), 250); // the refreshed view keeps the widths
        // Each press names the printer and asks first; nothing else is said.
        QCOMPARE(messages.messages(), std::vector<QString>(2, QStringLiteral("Записать замену картриджа для pc1\\HP?")));
        messages.clear();
        // The sorted view was taken again after each press: pc1 now has 3 and stays the current row.
        QCOMPARE(s.shownComputers(), QStringLiteral("pc2 pc3 pc1"));
        // With 0, 2 and 3 replaced, pc1 sorts last, and the grid moved the current row to 2 to
        // follow it.
        QCOMPARE(s.grid()->currentIndex().row(), 2);
        QCOMPARE(s.grid()->model()->index(2, 7).data().toString(), QStringLiteral("3"));
        QCOMPARE(s.window.selection()->cartridgesReplaced, std::string("3"));
        // Label7 rose from 0 to 2, one per press, and the journal grew from 1 to 3.
        QCOMPARE(s.child<QLabel>("Label7")->text(), QStringLiteral("2"));
        QCOMPARE(s.core.store().journal().rowCount(), 3);

        // Button4 takes back one replacement: pc1 falls to 2, Label7 to 1 and the journal to 2.
        s.click("Button4");
        QCOMPARE(messages.messages(),
                 std::vector<QString>{QStringLiteral("Отменить последнюю замену картриджа для pc1\\HP?")});
        messages.clear();
        QCOMPARE(s.core.store().printers().find("1")->at(7), std::string("2"));
        QCOMPARE(s.child<QLabel>("Label7")->text(), QStringLiteral("1"));
        QCOMPARE(s.core.store().journal().rowCount(), 2);

        // pc2 has no replacement recorded. After the question comes a message saying so, and
        // Label7 stays at 1.
        s.clickRow(0); // pc2, nothing recorded
        s.click("Button4");
        QCOMPARE(messages.messages(),
                 std::vector<QString>({QStringLiteral("Отменить последнюю замену картриджа для pc2\\Canon?"),
                                       QStringLiteral("Для этого принтера замена картриджа не записана")}));
        QCOMPARE(s.child<QLabel>("Label7")->text(), QStringLiteral("1"));

        // "Очистить" asks first.
        QAction* n8 = s.window.findChild<QAction*>("N8");
        {
            pt::ui::MessageRecorder refuse(false);
            n8->trigger();
            QCOMPARE(refuse.messages(), std::vector<QString>{QStringLiteral("Очистить журнал замен картриджей?")});
        }
        // Refused: both entries remain.
        QCOMPARE(s.core.store().journal().rowCount(), 2);
        {
            pt::ui::MessageRecorder confirm(true);
            n8->trigger();
            QCOMPARE(confirm.messages().size(), std::size_t{1});
        }
        // Confirmed: the journal is empty.
        QCOMPARE(s.core.store().journal().rowCount(), 0);
    }

    void showingTheJournalPublishesItsPageAlsoAfterAReset() {
        Session s;
        // One press on pc1, answered yes, adds a journal entry, so 1 + 1 = 2.
        s.clickRow(0);
        pt::ui::MessageRecorder confirm(true);
        s.click("Button2");
        // Cleared so that only the reset's question counts below.
        confirm.clear();
        // Called directly; the recorder answers yes, so the printer table is emptied.
        s.window.N6Click();
        // Made after the reset, so it holds only the calls the N7 action makes.
        pt::ui::DesktopRecorder desktop;
        s.window.findChild<QAction*>("N7")->trigger();
        // The page is published in the background; this waits until publishing ends.
        QTRY_VERIFY(!s.window.isPublishing());
        // The journal page is bd.html in the program folder, separate from bd2.html, the printer
        // report.
        const auto page = s.home / "bd.html";
        QCOMPARE(desktop.calls(), std::vector<QString>({"open " + QString::fromStdString(page.string()), "beep"}));
        const auto journal = s.core.store().journal().rows();
        QCOMPARE(journal.size(), std::size_t{2}); // the reset left the journal as it was
        // The file equals a page built from the journal's two rows.
        QCOMPARE(s.home.read("bd.html"), pt::reports::buildPage(journal));
        QCOMPARE(confirm.messages().size(), std::size_t{1}); // the reset's question, nothing else
    }

    void aRefusedSideFileIsShownAndChangesNothing() {
        Session s;
        const std::string path = (s.home / "bdd/bd.ini").string();
        // The side file is made read-only for its owner, so the press cannot write it.
        QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);
        const std::string before = s.home.read("bdd/bd.ini");
        s.clickRow(0);
        pt::ui::MessageRecorder messages;
        s.click("Button2");
        // First the question, answered yes, then the write error naming the file.
        QCOMPARE(messages.messages(), std::vector<QString>({QStringLiteral("Записать замену картриджа для pc1\\HP?"),
                                                            QString::fromStdString("Unable to write to " + path)}));
        // Row 0, pc1 in number order, still shows 1 cartridge. Label7, the journal and the file
        // are all as they were before the press.
        QCOMPARE(s.grid()->model()->index(0, 7).data().toString(), QStringLiteral("1"));
        QCOMPARE(s.child<QLabel>("Label7")->text(), QStringLiteral("0"));
        QCOMPARE(s.core.store().journal().rowCount(), 1);
        QCOMPARE(s.home.read("bdd/bd.ini"), before);
        QCOMPARE(s.window.selection()->id.computer, std::string("pc1")); // still current, still selected
    }

    void aLoadKeepsTheSelectedPrinterOnlyWhileItHasARow() {
        Session s;
        // Count files sit at data/computer/printer.txt; pc3 has none.
        s.home.write("data/pc1/HP.txt", "150\r\n");
        s.home.write("data/pc2/Canon.txt", "10\r\n");
        // The load reads from this folder.
        s.core.settings().setText(pt::SettingsField::DataFolder, (s.home / "data").string());
        pt::ui::MessageRecorder messages;
        auto* list = s.child<QComboBox>("ComboBox4");
        list->setCurrentIndex(3); // "общий счет.": pc2 first
        s.clickRow(0);            // pc2: read again by the load
        // Button13 runs the load.
        s.click("Button13");
        // The load ended sorting: rows in "№" order, while the list still shows the last choice.
        QCOMPARE(s.grid()->model()->index(0, 0).data().toString(), QStringLiteral("1"));
        QCOMPARE(s.grid()->model()->index(1, 0).data().toString(), QStringLiteral("2"));
        QVERIFY(!s.grid()->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(list->currentText(), QStringLiteral("общий счет."));
        // pc2 still has a row after the load, so it stays selected and current, and its comment is
        // shown again.
        QCOMPARE(s.window.selection()->id.computer, std::string("pc2"));
        QCOMPARE(s.grid()->model()->index(s.grid()->currentIndex().row(), 1).data().toString(), QStringLiteral("pc2"));
        QCOMPARE(s.memo()->toPlainText(), QStringLiteral("второй"));
        s.home.write("data/pc2/Canon.txt", ""); // gone from the next load's rows
        std::filesystem::remove(s.home / "data/pc2/Canon.txt");
        // A second load runs without pc2's file: the selection is dropped, along with its buttons
        // and comment.
        s.click("Button13");
        QVERIFY(!s.window.selection());
        QCOMPARE(s.enabledButtons(), QStringLiteral("0000"));
        QCOMPARE(s.memo()->toPlainText(), QString());
    }
};

// Creates the application object the widgets need and runs every private slot. The moc include
// supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(RecordsWindowTest)
#include "RecordsWindowTest.moc"
