/*
 * Tests Table, which stores keyed rows in one SQLite file per table in a folder. Here rows are
 * always nine text fields ordered by an integer key in field 0. Each test starts from an empty
 * table made by the fixture and then opens it through its own Table objects. The tests cover how
 * rows are checked, cut to width, read back and sorted. They also cover shared and exclusive opens
 * within this process and across processes, and how empty(), appendAll(), TableTransaction and
 * dropStorage() behave with other holders and with change notices.
 */
#include "store/Table.h"
#include "common/Error.h"
#include "common/Text.h"
#include "store/PrinterStore.h"
#include "store/TableTransaction.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

// Builds a nine-field row: key, computer name, "HP" as the printer name, and the total in field 4
// (all_caunt). Every other field is empty.
Row printerRow(int number, std::string comp = "pc", std::string total = "") {
    Row r(9);
    r[0] = std::to_string(number);
    r[1] = std::move(comp);
    r[2] = "HP";
    r[4] = std::move(total);
    return r;
}

// at() makes a short row throw instead of reading past its end.
std::vector<std::string> column(const std::vector<Row>& rows, std::size_t c) {
    std::vector<std::string> out;
    for (const Row& r : rows)
        out.push_back(r.at(c));
    return out;
}

class TableTest : public ::testing::Test {
protected:
    // A Table that only creates the file and then goes away leaves an empty table with no holder,
    // so each test decides how it opens.
    void SetUp() override {
        Table t(dir.path(), "basa");
        t.create(printerSchema());
    }
    test::TempDir dir;
};

TEST_F(TableTest, SchemaComesBackFromTheDatabase) {
    Table t(dir.path(), "basa");
    t.open();
    const TableSchema& s = t.schema();
    const TableSchema& want = printerSchema();
    ASSERT_EQ(s.fields.size(), want.fields.size());
    EXPECT_EQ(s.keyField, want.keyField);
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        SCOPED_TRACE(want.fields[i].name);
        EXPECT_EQ(s.fields[i].name, want.fields[i].name);
        EXPECT_EQ(s.fields[i].type, want.fields[i].type);
        EXPECT_EQ(s.fields[i].width, want.fields[i].width);
        EXPECT_EQ(s.fields[i].required, want.fields[i].required);
    }
    // An unknown field name gives -1 rather than throwing.
    EXPECT_EQ(t.fieldIndex("№"), 0);
    EXPECT_EQ(t.fieldIndex("cartridg_caunt"), 7);
    EXPECT_EQ(t.fieldIndex("koments"), -1);
}

TEST_F(TableTest, CreateRefusesAnExistingTableAndOpenRefusesAMissingOne) {
    Table t(dir.path(), "basa");
    EXPECT_TRUE(t.exists());
    EXPECT_THROW(t.create(printerSchema()), Error);
    Table missing(dir.path(), "nothing");
    EXPECT_FALSE(missing.exists());
    // A failed open leaves the object closed, not half open.
    EXPECT_THROW(missing.open(), Error);
    EXPECT_FALSE(missing.isOpen());
}

TEST_F(TableTest, RowsComeBackInKeyOrderWithEmptyTextForUnsetFields) {
    Table t(dir.path(), "basa");
    t.open();
    // The keys are appended out of order to show that rows() sorts them.
    for (int n : {3, 1, 20, 2})
        t.append(printerRow(n, "pc" + std::to_string(n)));
    auto rows = t.rows();
    // The key order is numeric: 20 comes after 3, where text order would put it before 2.
    EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"1", "2", "3", "20"}));
    EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"pc1", "pc2", "pc3", "pc20"}));
    EXPECT_EQ(rows[0][3], "");
    EXPECT_EQ(t.rowCount(), 4);
    ASSERT_TRUE(t.find("20"));
    EXPECT_EQ((*t.find("20"))[1], "pc20");
    // find() gives an empty result both for a missing key and for a key that is not a number.
    // Neither throws.
    EXPECT_FALSE(t.find("7"));
    EXPECT_FALSE(t.find("abc"));
}

TEST_F(TableTest, BadRowsAreRefusedAndLeaveTheTableAsItWas) {
    Table t(dir.path(), "basa");
    t.open();
    t.append(printerRow(1, "first"));
    struct Case {
        const char* what;
        Row row;
        const char* message;
    };
    Row shortRow(3, "1");
    Row badNumber = printerRow(2);
    badNumber[0] = "12a";
    // Messages are matched as substrings. The duplicate key reuses row 1, which already holds
    // "first".
    std::vector<Case> cases{{"duplicate key", printerRow(1, "second"), "Key violation"},
                            {"empty key", printerRow(0), "must have a value"},
                            {"key not a number", badNumber, "is not a valid integer value"},
                            {"wrong number of values", shortRow, "fields"}};
    // printerRow(0) is only a carrier here. Clearing field 0 makes it the empty-key case.
    cases[1].row[0] = "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            t.append(c.row);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // None of the refused appends left a partial row behind, so only the first row remains.
    auto rows = t.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "first");
}

TEST_F(TableTest, TextIsCutToTheFieldWidthInCharacters) {
    Table t(dir.path(), "basa");
    t.open();
    struct Case {
        std::size_t field;
        std::string stored;
        std::string readBack;
    };
    // Each "ж" takes two bytes in UTF-8, so the 300 of them take 600 bytes. Cutting to 255
    // characters keeps 510 bytes and never splits a character.
    std::string cyrillic300;
    for (int i = 0; i < 300; ++i)
        cyrillic300 += "ж";
    // Field widths seen here: 1 and 2 hold 255 characters, 4 and 5 hold 11, and 8 holds 10. So
    // "-123456789012" keeps its first 11 characters, "-1234567890".
    const std::vector<Case> cases{
        {1, cyrillic300, text::leftChars(cyrillic300, 255)}, // characters, not bytes
        {2, std::string(255, 'x'), std::string(255, 'x')},
        {2, std::string(256, 'x'), std::string(255, 'x')},
        {5, "-2147483648", "-2147483648"}, // every signed 32-bit count in full
        {4, "-123456789012", "-1234567890"},
        {8, "12.12.2026 and more", "12.12.2026"},
    };
    int n = 1;
    for (const Case& c : cases) {
        // Each case gets its own key n, so every read-back finds exactly the row just stored.
        Row r = printerRow(n);
        r[c.field] = c.stored;
        t.append(r);
        EXPECT_EQ((*t.find(std::to_string(n)))[c.field], c.readBack) << c.stored;
        ++n;
    }
}

TEST_F(TableTest, UpdateAndRemoveAddressRowsByKey) {
    Table t(dir.path(), "basa");
    t.open();
    t.append(printerRow(1, "a"));
    t.append(printerRow(2, "b"));
    t.update(printerRow(2, "changed"));
    EXPECT_EQ((*t.find("2"))[1], "changed");
    // update() of a missing key throws, while remove() of a missing key does nothing.
    EXPECT_THROW(t.update(printerRow(9, "x")), Error);
    t.remove("1");
    t.remove("9"); // no such row: no error
    EXPECT_EQ(column(t.rows(), 1), (std::vector<std::string>{"changed"}));
}

TEST_F(TableTest, SecondHolderInThisProcessIsKeptOutOfAnExclusiveOpen) {
    Table a(dir.path(), "basa");
    Table b(dir.path(), "basa");
    a.open();
    // An exclusive open is refused while another holder has a shared open, and the refused object
    // stays closed.
    EXPECT_THROW(b.openExclusive(), Error);
    EXPECT_FALSE(b.isOpen());
    b.open(); // shared beside shared is fine
    // Upgrading to exclusive fails while b shares the table, and a keeps its shared open.
    EXPECT_THROW(a.openExclusive(), Error);
    EXPECT_TRUE(a.isOpen()); // the failed upgrade keeps the shared open
    EXPECT_FALSE(a.isExclusive());
    b.close();
    a.openExclusive();
    EXPECT_TRUE(a.isExclusive());
    // While a holds the table exclusively, b can open it neither shared nor exclusive.
    EXPECT_THROW(b.open(), Error);
    EXPECT_THROW(b.openExclusive(), Error);
    a.close();
    b.openExclusive();
    EXPECT_TRUE(b.isExclusive());
}

TEST_F(TableTest, AnotherProcessHoldingTheTableKeepsOutAnExclusiveOpen) {
    // toParent carries the child's "opened" signal. toChild keeps the child holding its open until
    // the parent has made its attempts.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            Table held(dir.path(), "basa");
            held.open();
            char c = 'r';
            // Exit codes 1 to 3 tell which step failed in the child: an exception, the signal
            // write, or the wait.
            if (write(toParent[1], &c, 1) != 1)
                code = 2;
            if (read(toChild[0], &c, 1) != 1) // wait until the parent has tried
                code = 3;
        } catch (...) {
            code = 1;
        }
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // runner. held is already destroyed, because its try block has ended.
        _exit(code);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    Table t(dir.path(), "basa");
    // A shared open in another process keeps out an exclusive open here, just as another holder in
    // this process does.
    EXPECT_THROW(t.openExclusive(), Error);
    t.open(); // shared beside the child's shared open
    t.close();
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // After waitpid the child has exited, so its open is gone and the exclusive open succeeds.
    t.openExclusive(); // the child's lock went with it
    EXPECT_TRUE(t.isExclusive());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

TEST_F(TableTest, EmptyWorksOnlyOnAnExclusivelyOpenTable) {
    Table t(dir.path(), "basa");
    // empty() is refused on a closed table and, below, on a shared open, and it leaves the rows in
    // place when refused.
    EXPECT_THROW(t.empty(), Error);
    t.open();
    t.append(printerRow(1));
    t.append(printerRow(2));
    EXPECT_THROW(t.empty(), Error);
    EXPECT_EQ(t.rowCount(), 2);
    t.close();
    t.openExclusive();
    t.empty();
    EXPECT_EQ(t.rowCount(), 0);
    // After empty(), key 1 can be used again.
    t.append(printerRow(1)); // the key is free again
}

// sortedBy() compares all_caunt as text: "" < "100" < "20" < "3". The two "100" rows keep key
// order, 2 before 4.
TEST_F(TableTest, SortedByOrdersTextFieldsAsTextWithTiesInKeyOrder) {
    Table t(dir.path(), "basa");
    t.open();
    t.append(printerRow(1, "c", "20"));
    t.append(printerRow(2, "a", "100"));
    t.append(printerRow(3, "b", "3"));
    t.append(printerRow(4, "d", "100"));
    t.append(printerRow(5, "e", ""));
    auto sorted = t.sortedBy("all_caunt");
    EXPECT_EQ(column(sorted, 4), (std::vector<std::string>{"", "100", "100", "20", "3"}));
    EXPECT_EQ(column(sorted, 0), (std::vector<std::string>{"5", "2", "4", "1", "3"}));
    EXPECT_EQ(column(t.sortedBy("names_comp"), 1), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // A field name the schema does not have throws.
    EXPECT_THROW(t.sortedBy("koments"), Error);
    // A snapshot: later changes do not reach it.
    t.remove("2");
    // sortedBy() returned its own vector, so removing a row leaves it at five rows.
    EXPECT_EQ(sorted.size(), 5u);
}

TEST_F(TableTest, AppendAllAddsEveryRowOrNone) {
    Table t(dir.path(), "basa");
    t.open();
    int notices = 0;
    t.setChangeListener([&] { ++notices; });
    // The duplicate key inside the batch makes the whole batch fail, so rows 1 and 2 are not kept
    // either.
    EXPECT_THROW(t.appendAll({printerRow(1), printerRow(2), printerRow(1)}), Error);
    EXPECT_EQ(t.rowCount(), 0);
    std::vector<Row> many;
    for (int n = 1; n <= 500; ++n)
        many.push_back(printerRow(n));
    t.appendAll(many);
    EXPECT_EQ(t.rowCount(), 500);
    // The failed batch sent no notice, and the 500 rows sent one between them.
    EXPECT_EQ(notices, 1); // one notice for the batch; none for the batch that failed
}

TEST_F(TableTest, TransactionNotCommittedLeavesTheRowsAsTheyWere) {
    Table t(dir.path(), "basa");
    // Opened exclusively because empty() requires it.
    t.openExclusive();
    t.append(printerRow(1, "kept"));
    int notices = 0;
    t.setChangeListener([&] { ++notices; });
    {
        TableTransaction tx(t);
        t.empty();
        t.append(printerRow(5, "new"));
        // Inside the transaction, rowCount() already sees the emptied table and the new row.
        EXPECT_EQ(t.rowCount(), 1);
        // Notices are held back while the transaction is open.
        EXPECT_EQ(notices, 0); // heard of at the end
    }
    // The transaction ended without commit(), so the rows are as before, yet one change notice was
    // still sent.
    EXPECT_EQ(column(t.rows(), 1), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(notices, 1);
    {
        TableTransaction tx(t);
        t.empty();
        t.append(printerRow(5, "new"));
        tx.commit();
    }
    t.close();
    // A new Table object reads the committed rows back from the file.
    Table again(dir.path(), "basa");
    again.open();
    EXPECT_EQ(column(again.rows(), 1), (std::vector<std::string>{"new"}));
}

TEST_F(TableTest, ClosedTableRefusesWork) {
    Table t(dir.path(), "basa");
    // Each of these throws on a Table that was never opened, and rows() still throws after
    // close().
    EXPECT_THROW(t.rows(), Error);
    EXPECT_THROW(t.rowCount(), Error);
    EXPECT_THROW(t.append(printerRow(1)), Error);
    t.open();
    t.close();
    EXPECT_THROW(t.rows(), Error);
}

TEST_F(TableTest, DropStorageRemovesEveryFileUnlessAnotherHolderHasItOpen) {
    {
        Table t(dir.path(), "basa");
        t.open();
        t.append(printerRow(1));
        Table other(dir.path(), "basa");
        other.open();
        // dropStorage() returns false while another holder has the table open, and the file and
        // its rows stay.
        EXPECT_FALSE(t.dropStorage());
        EXPECT_TRUE(fs::exists(dir / "basa.db"));
        EXPECT_EQ(other.rowCount(), 1);
    }
    Table t(dir.path(), "basa");
    t.open();
    t.begin();
    t.append(printerRow(2));
    // The file uses a rollback journal, which exists only while a transaction is open.
    EXPECT_TRUE(fs::exists(dir / "basa.db-journal")); // a rollback journal, while a transaction is open
    t.rollback();
    // After rollback, with no other holder, dropStorage() succeeds and closes the table.
    EXPECT_TRUE(t.dropStorage());
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.exists());
    // The database, its WAL, shared-memory and journal files, and the lock file are all gone.
    for (const char* name : {"basa.db", "basa.db-wal", "basa.db-shm", "basa.db-journal", "basa.lck"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    // The same name can be created and opened again, and starts empty.
    t.create(printerSchema());
    t.open();
    EXPECT_EQ(t.rowCount(), 0);
}

} // namespace
} // namespace pt
