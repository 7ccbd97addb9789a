#include "records/Comments.h"
#include "records/PrinterRecords.h"

#include "common/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pt {
namespace {

TEST(CommentsTest, EveryCommentComesBackWhole) {
    const std::vector<std::string> cases{
        "x",                             // one character
        "Картридж заказан у поставщика", // one line
        "первая строка\r\nвторая строка",
        "a\r\n\r\nc\r\n", // an empty line inside, a break at the end
        "C:\\new\\toner\r\nпуть с \\n внутри",
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        IniDocument doc;
        comments::write(doc, "pc1_HP", text);
        EXPECT_EQ(comments::read(IniDocument::parse(doc.serialize()), "pc1_HP"), text);
    }
}

TEST(CommentsTest, OneLineCommentsAreStoredAsTheyAlwaysWere) {
    const std::string file = "[pc1_HP]\r\nnames_comp=pc1\r\nkoments=старый\r\n\r\n[pc2_HP]\r\nkoments=C:\\new\r\n";
    IniDocument doc = IniDocument::parse(file);
    EXPECT_EQ(comments::read(doc, "pc2_HP"), "C:\\new"); // a backslash in a one-line comment is no escape
    comments::write(doc, "pc1_HP", "новый");
    EXPECT_EQ(text::decodeLocal(doc.serialize()),
              "[pc1_HP]\r\nnames_comp=pc1\r\nkoments=новый\r\n\r\n[pc2_HP]\r\nkoments=C:\\new\r\n");

    // Two lines: the first line stays where every reader of koments finds it; back to one line drops the rest.
    comments::write(doc, "pc1_HP", "раз\r\nдва");
    EXPECT_EQ(doc.read("pc1_HP", "koments"), "раз");
    comments::write(doc, "pc1_HP", "новый");
    EXPECT_EQ(text::decodeLocal(doc.serialize()),
              "[pc1_HP]\r\nnames_comp=pc1\r\nkoments=новый\r\n\r\n[pc2_HP]\r\nkoments=C:\\new\r\n");
}

TEST(CommentsTest, AHandEditedFirstLineWinsOverTheWholeText) {
    IniDocument doc;
    comments::write(doc, "pc1_HP", "раз\r\nдва");
    doc.write("pc1_HP", "koments", "исправлено вручную");
    EXPECT_EQ(comments::read(doc, "pc1_HP"), "исправлено вручную");
}

TEST(CommentsTest, SavedCommentsGoToTheSideFileInOneWrite) {
    test::TempDir home;
    PrinterStore store(home.path());
    store.openPrinterTable();
    SummaryFigures figures;
    PrinterRecords records(store, figures);
    const PrinterId pc1{"pc1", "HP"};
    EXPECT_EQ(records.comment(pc1), ""); // no bd.ini yet
    records.saveComment(pc1, "первая\r\nвторая");
    EXPECT_EQ(records.comment(pc1), "первая\r\nвторая");
    // A section that names no printer (no load wrote it yet) is taken by whichever printer its key names.
    EXPECT_EQ(records.comment({"PC1", "hp"}), "первая\r\nвторая");
    records.saveComment(pc1, "");
    // The second key went with the second line; the store's generation follows.
    EXPECT_EQ(home.read("bdd/bd.ini"), "[pc1_HP]\r\nkoments=\r\n[store]\r\ngeneration=2\r\n");
}

} // namespace
} // namespace pt
