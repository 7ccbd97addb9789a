// The store's one truth: bd.ini derived from the committed databases, damaged side files refused, a section per
// printer even when names collide, report files caught while written passed over, pages since replacement never
// negative.

#include "common/FileUtil.h"
#include "common/LocaleFormat.h"
#include "store/IngestionPass.h"
#include "store/ReportFiles.h"
#include "store/StoreTransaction.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace pt {
namespace {

namespace fs = std::filesystem;

class StoreIntegrityTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocaleFormat f;
        f.datePattern = "%d.%m.%Y";
        LocaleFormat::setCurrent(f);
        openStore();
    }
    void openStore() {
        store = std::make_unique<PrinterStore>(home.path());
        store->openPrinterTable();
        store->openJournal();
    }
    PassResult load(std::chrono::nanoseconds settle = {}) {
        IngestionPass pass(*store, figures);
        pass.setSettleWindow(settle);
        return pass.run(home / "data");
    }
    void report(const std::string& relative, const std::string& content) { home.write("data/" + relative, content); }
    std::string side() const { return home.read("bdd/bd.ini"); }
    Row rowOf(const std::string& computer, const std::string& printer) {
        for (const Row& r : store->printers().rows())
            if (r[1] == computer && r[2] == printer)
                return r;
        ADD_FAILURE() << "no row for " << computer << "\\" << printer;
        return Row(9);
    }
    std::map<fs::path, std::string> files() const {
        std::map<fs::path, std::string> out;
        for (auto& e : fs::recursive_directory_iterator(home / "bdd"))
            if (e.is_regular_file() && e.path().extension() != ".lck")
                out[e.path()] = readFileBytes(e.path()).value_or("?");
        return out;
    }

    test::TempDir home;
    std::unique_ptr<PrinterStore> store;
    SummaryFigures figures;
};

TEST_F(StoreIntegrityTest, DamagedSideFileIsRefusedByNameAndNothingIsWritten) {
    report("pc1/HP.txt", "100\n");
    report("pc2/Canon.txt", "200\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    const std::string good = side();
    const std::string middle = good.substr(0, good.size() / 2) + std::string(64, '\0') + good.substr(good.size() / 2);
    std::string random;
    for (int i = 0; i < 3000; ++i)
        random += static_cast<char>((i * 7919 + 13) % 256);
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    for (const Case& c : {Case{"zero length", "", "файл пуст"}, Case{"random bytes", random, "нулевые байты"},
                          Case{"damaged middle", middle, "нулевые байты"},
                          Case{"a line of no INI", good + "\xd0\x9f\xd1\x80\xd0\xb8 garbage\n", "не является записью"}}) {
        SCOPED_TRACE(c.what);
        home.write("bdd/bd.ini", c.bytes);
        report("pc1/HP.txt", "150\n");
        const auto before = files();
        PassResult r = load();
        EXPECT_EQ(r.status, PassStatus::Failed);
        EXPECT_NE(r.error.find((home / "bdd" / "bd.ini").string()), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(SideFile::kRepairOption), std::string::npos) << r.error;
        EXPECT_EQ(files(), before);
    }

    // Rebuilt from the databases, the damaged file kept beside it; the next load goes on from the stored counts.
    const fs::path kept = store->committedSideFile().rebuild(store->printers().rows());
    EXPECT_EQ(kept.filename().string().rfind("bd.ini.damaged-", 0), 0u) << kept;
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(side(), good);
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("pc1", "HP")[5], "50"); // 150 since 100
}

TEST_F(StoreIntegrityTest, SideFileOfAnotherGenerationIsWrittenAgainFromTheDatabases) {
    report("pc1/HP.txt", "100\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    const std::string first = side();
    report("pc1/HP.txt", "180\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    const std::string second = side();

    // A crash between the file's replacement and the commit leaves a file of another generation: the committed
    // copy wins at the next read, and the file is written again.
    IniDocument uncommitted = IniDocument::parse(second);
    uncommitted.write(SideFile::kSection, SideFile::kGenerationKey, "3");
    uncommitted.write("pc1_HP", "all_caunt_old", "999");
    for (const std::string& stale : {uncommitted.serialize(), first, std::string()}) {
        if (stale.empty())
            fs::remove(home / "bdd" / "bd.ini");
        else
            home.write("bdd/bd.ini", stale);
        openStore();
        EXPECT_EQ(store->readSideFile(), second);
        EXPECT_EQ(side(), second);
    }
    // The older file put back by hand was kept beside; the uncommitted one was not.
    int older = 0;
    for (auto& e : fs::directory_iterator(home / "bdd"))
        older += e.path().filename().string().rfind("bd.ini.older-", 0) == 0;
    EXPECT_EQ(older, 1);

    // A hand edit keeps the generation it was made on, and stands.
    IniDocument doc = IniDocument::parse(second);
    doc.write("pc1_HP", "koments", "у окна");
    home.write("bdd/bd.ini", doc.serialize());
    EXPECT_EQ(store->loadSideFile().read("pc1_HP", "koments"), "у окна");

    // A transaction that rolls back puts the file back as committed.
    {
        StoreTransaction transaction(*store);
        IniDocument changed = store->loadSideFile();
        changed.write("pc1_HP", "koments", "unsaved");
        store->committedSideFile().write(changed);
        EXPECT_NE(side().find("unsaved"), std::string::npos);
    }
    EXPECT_EQ(side().find("unsaved"), std::string::npos);
}

TEST_F(StoreIntegrityTest, PrintersWhoseNamesGiveOneKeyKeepSectionsOfTheirOwn) {
    // An earlier version's section for the first printer is read as before.
    home.write("bdd/bd.ini", "[a_b_c]\r\nnames_comp=a_b\r\nname_print=c\r\nall_caunt=100\r\nall_caunt_old=100\r\n"
                             "cartridg_caunt=2\r\ncaunt_other_cartridg=40\r\nkoments=first\r\n");
    report("a_b/c.txt", "150\n");
    report("a/b_c.txt", "1000\n");
    report("ACC/HP.txt", "300\n");
    report("acc/HP.txt", "700\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("a_b", "c")[5], "50");
    EXPECT_EQ(rowOf("a_b", "c")[7], "2");
    EXPECT_EQ(rowOf("a", "b_c")[4], "1000");
    EXPECT_EQ(rowOf("a", "b_c")[7], "0");
    EXPECT_EQ(rowOf("ACC", "HP")[4], "300");
    EXPECT_EQ(rowOf("acc", "HP")[4], "700");
    EXPECT_EQ(store->printers().rowCount(), 4);

    // Found again at the next load: each counts its own pages.
    report("a_b/c.txt", "160\n");
    report("a/b_c.txt", "1100\n");
    report("ACC/HP.txt", "330\n");
    report("acc/HP.txt", "770\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("a_b", "c")[5], "10");
    EXPECT_EQ(rowOf("a", "b_c")[5], "100");
    EXPECT_EQ(rowOf("ACC", "HP")[5], "30");
    EXPECT_EQ(rowOf("acc", "HP")[5], "70");
    const IniDocument doc = store->loadSideFile();
    EXPECT_EQ(findPrinterSection(doc, "a_b", "c"), "a_b_c");
    EXPECT_EQ(findPrinterSection(doc, "a", "b_c"), "a_b_c#2");
    EXPECT_EQ(doc.read(*findPrinterSection(doc, "a_b", "c"), "koments"), "first");
}

TEST_F(StoreIntegrityTest, ReportFileWrittenJustNowIsReadAtTheNextLoad) {
    report("pc1/HP.txt", "100\n");
    report("pc2/HP.txt", "500\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    // An agent writes pc1's file as the load begins; pc2's was left alone long ago.
    report("pc1/HP.txt", "1234");
    fs::last_write_time(home / "data/pc2/HP.txt", fs::file_time_type::clock::now() - std::chrono::minutes(5));
    PassResult r = load(std::chrono::seconds(2));
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    ASSERT_EQ(r.passedOver.size(), 1u);
    EXPECT_EQ(r.passedOver[0].reason, ReportFiles::kJustWritten);
    EXPECT_EQ(rowOf("pc1", "HP")[4], "100"); // the stored values stand in
    EXPECT_EQ(rowOf("pc1", "HP")[5], "0");

    report("pc1/HP.txt", "1234567\n");
    fs::last_write_time(home / "data/pc1/HP.txt", fs::file_time_type::clock::now() - std::chrono::seconds(3));
    r = load(std::chrono::seconds(2));
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    EXPECT_TRUE(r.passedOver.empty());
    EXPECT_EQ(rowOf("pc1", "HP")[5], "1234467");
}

TEST_F(StoreIntegrityTest, PagesSinceReplacementRestartFromAFallenCounter) {
    report("pc1/HP.txt", "100000\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    report("pc1/HP.txt", "150400\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("pc1", "HP")[6], "50400");
    // Another printer with a lower counter in its place: the fall shows since the previous load, and the pages
    // since the replacement start again from the new counter.
    report("pc1/HP.txt", "2000\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("pc1", "HP")[5], "-148400");
    EXPECT_EQ(rowOf("pc1", "HP")[6], "0");
    report("pc1/HP.txt", "2300\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("pc1", "HP")[6], "300");

    // A negative value an earlier version stored counts as 0.
    IniDocument doc = IniDocument::parse(side());
    doc.write("pc1_HP", "caunt_other_cartridg", "-50400");
    home.write("bdd/bd.ini", doc.serialize());
    report("pc1/HP.txt", "2400\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("pc1", "HP")[6], "100");
}

TEST_F(StoreIntegrityTest, ReadOnlyStoreChangesNoFile) {
    report("pc1/HP.txt", "100\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    fs::remove(home / "bdd/bd.ini"); // a writer would write it again from the databases
    const auto before = files();
    store.reset();
    PrinterStore reader(home.path());
    reader.setReadOnly();
    reader.openPrinterTable();
    reader.openJournal();
    EXPECT_EQ(reader.printers().rowCount(), 1);
    EXPECT_TRUE(reader.readSideFile().has_value()); // the committed copy
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(fs::exists(home / "bdd/bd.ini"));
}

} // namespace
} // namespace pt
