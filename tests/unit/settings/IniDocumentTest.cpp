/*
 * Tests IniDocument, which parses INI text into sections and key lines, answers reads and takes
 * edits, then serializes the text back. They also test IniFile, which loads and saves such a
 * document at a path on disk. The IniDocument tests check several behaviours: case-insensitive
 * names in ASCII and Cyrillic, edits that leave every untouched line and line ending as it was,
 * section ids that act like names, value limits, the choice of encoding, and erasure. The IniFile
 * tests each use their own TempDir. They compare per-key writes with one batched save, read a
 * missing file as defaults, and check that a refused write throws Error with "Unable to write to
 * <path>", keeps the old file and leaves no extra entry behind.
 */
#include "settings/IniFile.h"

#include "common/Error.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using namespace pt;
using pt::test::TempDir;

// The third argument of read is the default, returned when the section or key is absent; case
// folding covers Cyrillic headers and keys as well as ASCII.
TEST(IniDocument, NamesMatchWithoutRegardToCase) {
    auto doc = IniDocument::parse("[FTP]\r\nLogin=agent\r\n[Принтер]\r\nКлюч=1\r\n");
    EXPECT_EQ(doc.read("ftp", "LOGIN"), "agent");
    EXPECT_EQ(doc.read("ПРИНТЕР", "ключ"), "1");
    EXPECT_EQ(doc.read("ftp", "password", "none"), "none");
    EXPECT_EQ(doc.read("missing", "login", "d"), "d");
}

// The spaced "log = C:\\logs" line is never written, so its spaces survive; only the clear_log
// line changes.
TEST(IniDocument, WriteInPlaceKeepsEveryOtherLine) {
    const std::string original = "; settings\r\n"
                                 "[dir_log]\r\n"
                                 "log = C:\\logs\r\n"
                                 "\r\n"
                                 "; comment inside\r\n"
                                 "clear_log=no\r\n"
                                 "\r\n"
                                 "[FTP]\r\n"
                                 "port=21\r\n";
    auto doc = IniDocument::parse(original);
    // The section and key are given in upper case yet land on the lower-case "clear_log" line,
    // which keeps its own spelling and only gets the new value.
    doc.write("DIR_LOG", "CLEAR_LOG", "yes");
    EXPECT_EQ(doc.serialize(), "; settings\r\n"
                               "[dir_log]\r\n"
                               "log = C:\\logs\r\n"
                               "\r\n"
                               "; comment inside\r\n"
                               "clear_log=yes\r\n"
                               "\r\n"
                               "[FTP]\r\n"
                               "port=21\r\n");
    // A key new to an existing section goes after that section's last key line, before the blank
    // line that separates it from [FTP]; a new section is appended at the end with the document's
    // CRLF endings.
    doc.write("dir_log", "Print the file", "no");
    doc.write("new", "k", "v");
    EXPECT_EQ(doc.serialize(), "; settings\r\n"
                               "[dir_log]\r\n"
                               "log = C:\\logs\r\n"
                               "\r\n"
                               "; comment inside\r\n"
                               "clear_log=yes\r\n"
                               "Print the file=no\r\n"
                               "\r\n"
                               "[FTP]\r\n"
                               "port=21\r\n"
                               "[new]\r\n"
                               "k=v\r\n");
}

// A section found once and addressed by its id reads and writes exactly as by its name: keys match without
// regard to case (ASCII and Cyrillic), a spaced "key = value" line becomes key=value, a new value may be shorter
// or longer than the old, and a section asked for that is missing is added at the end.
TEST(IniDocument, SectionIdsReadAndWriteAsNamesDo) {
    const std::string original = "[PC1 HP]\r\n"
                                 "All_Caunt = 120\r\n"
                                 "Счётчик=7\r\n"
                                 "names_comp=PC1\r\n"
                                 "\r\n"
                                 "[other]\r\n"
                                 "x=1\r\n";
    struct Write {
        std::string key, value;
    };
    const std::vector<Write> writes{{"ALL_CAUNT", "95"},
                                    {"СЧЁТЧИК", "8"},
                                    {"Names_Comp", "PC1-long-name"},
                                    {"names_comp", "P"},
                                    {"new_key", "fresh"}};
    auto byName = IniDocument::parse(original);
    auto byId = IniDocument::parse(original);
    // section() trims the surrounding spaces and matches without regard to case, so "  pc1 hp "
    // finds the existing [PC1 HP].
    const IniDocument::SectionId printer = byId.section("  pc1 hp ");
    for (const Write& w : writes) {
        byName.write("pc1 hp", w.key, w.value);
        byId.write(printer, w.key, w.value);
        // Reading through the id right after each write gives the new value, also when "P"
        // replaces the longer "PC1-long-name".
        EXPECT_EQ(byId.read(printer, w.key), w.value) << w.key;
    }
    EXPECT_EQ(byId.serialize(), byName.serialize());
    // The expected text is itself parsed and serialized so that both sides are compared in the
    // same form; "All_Caunt = 120" comes out as "All_Caunt=95".
    EXPECT_EQ(byId.serialize(), IniDocument::parse("[PC1 HP]\r\n"
                                                   "All_Caunt=95\r\n"
                                                   "Счётчик=8\r\n"
                                                   "names_comp=P\r\n"
                                                   "new_key=fresh\r\n"
                                                   "\r\n"
                                                   "[other]\r\n"
                                                   "x=1\r\n")
                                    .serialize());
    EXPECT_EQ(byId.read(printer, "missing", "d"), "d");

    // section() on a name that is missing adds the section and returns its id; asking again in
    // other letter case returns that same id instead of adding a duplicate.
    const IniDocument::SectionId added = byId.section("PC2 HP");
    EXPECT_EQ(byId.section("pc2 hp"), added);
    EXPECT_EQ(byId.read(added, "all_caunt", "none"), "none");
    byId.write(added, "all_caunt", "3");
    EXPECT_EQ(byId.read("PC2 HP", "ALL_CAUNT"), "3");
    // sectionNames keeps file order and the spelling first used for each section.
    EXPECT_EQ(byId.sectionNames(), (std::vector<std::string>{"PC1 HP", "other", "PC2 HP"}));
}

// Parsed LF endings stay LF, and a last line without a newline stays without one after a write
// elsewhere.
TEST(IniDocument, KeepsLfEndingsAndAMissingFinalNewline) {
    auto doc = IniDocument::parse("[a]\nx=1\n[b]\ny=2");
    doc.write("a", "x", "3");
    EXPECT_EQ(doc.serialize(), "[a]\nx=3\n[b]\ny=2");
}

TEST(IniDocument, ValuesAreSingleLinesReadUpTo2047Characters) {
    IniDocument doc;
    // The value is cut at its first line break, so "second=injected" never becomes a key of its
    // own.
    doc.write("s", "koments", "first line\r\nsecond=injected");
    EXPECT_EQ(doc.read("s", "koments"), "first line");
    EXPECT_EQ(doc.read("s", "second"), "") << "a line break cannot add a key";
    std::string longValue(3000, 'x');
    doc.write("s", "long", longValue);
    // 3000 characters are written, but a read returns only the first 2047.
    EXPECT_EQ(doc.read("s", "long").size(), 2047u);
    doc.write("s", "empty", "");
    EXPECT_EQ(doc.read("s", "empty", "default"), "") << "an empty value is present";
}

TEST(IniDocument, EncodingWindows1251WhenItFitsElseUtf8) {
    // The header and key arrive as single-byte Windows-1251 text, are read through their UTF-8
    // names, and stay in Windows-1251 when serialized again while every character fits.
    auto doc = IniDocument::parse("[\xd1\xea\xee\xeb\xfc\xea\xee]\r\n\xf0\xe0\xe2\xed\xee=5\r\n");
    EXPECT_EQ(doc.read("Сколько", "равно"), "5");
    doc.write("Сколько", "равно", "6");
    EXPECT_EQ(doc.serialize(), "[\xd1\xea\xee\xeb\xfc\xea\xee]\r\n\xf0\xe0\xe2\xed\xee=6\r\n");
    // This value has no Windows-1251 form, so the whole document is then serialized as UTF-8, the
    // earlier header included; parsing that output gives the value back.
    doc.write("x", "name", "日本");
    auto bytes = doc.serialize();
    EXPECT_NE(bytes.find("[Сколько]"), std::string::npos) << "UTF-8 once a character does not fit";
    EXPECT_EQ(IniDocument::parse(bytes).read("x", "name"), "日本");
}

// Only key lines of a section hold keys: not the lines before the first header, not a header (even one holding
// "="), not a comment; erasing a key leaves every other line, and a value that grows keeps its neighbours.
TEST(IniDocument, OnlyKeyLinesOfASectionHoldKeys) {
    // "x=0" comes before any header and belongs to no section, "[a=b]" is a header whose name
    // holds "=", "; k=1" is a comment, and "  k = 2" is the first key line named k.
    auto doc = IniDocument::parse("x=0\n[a=b]\n; k=1\n  k = 2\nk=3\n[c]\nk=4");
    EXPECT_EQ(doc.read("a=b", "x", "none"), "none");
    EXPECT_EQ(doc.read("a=b", "[a", "none"), "none");
    EXPECT_EQ(doc.read("a=b", "; k", "none"), "none");
    EXPECT_EQ(doc.read("a=b", "K"), "2") << "the first key line of that name";
    // The 300-character value replaces only the first k line, whose spaces are dropped as "k=",
    // and the neighbouring "k=3" stays in place.
    doc.write("a=b", "k", std::string(300, 'v'));
    EXPECT_EQ(doc.serialize(), "x=0\n[a=b]\n; k=1\nk=" + std::string(300, 'v') + "\nk=3\n[c]\nk=4");
    // eraseKey removes both k lines of [a=b], while the k of [c] stays.
    doc.eraseKey("A=B", "k");
    EXPECT_EQ(doc.serialize(), "x=0\n[a=b]\n; k=1\n[c]\nk=4");
    EXPECT_EQ(doc.read("c", "k"), "4");
}

TEST(IniDocument, AnEmptyDocumentListsTheSectionsWrittenToIt) {
    IniDocument doc;
    doc.write("first", "a", "1");
    doc.write("second", "b", "2");
    EXPECT_EQ(doc.sectionNames(), (std::vector<std::string>{"first", "second"}));
    // Lines added to a document that started empty end in CRLF.
    EXPECT_EQ(doc.serialize(), "[first]\r\na=1\r\n[second]\r\nb=2\r\n");
}

TEST(IniDocument, EraseSectionRemovesAllItsLines) {
    // eraseSection matches "b" to [B] and removes the header with its key lines up to the next
    // header.
    auto doc = IniDocument::parse("[a]\r\nx=1\r\n[B]\r\ny=2\r\n[c]\r\nz=3\r\n");
    doc.eraseSection("b");
    EXPECT_FALSE(doc.hasSection("B"));
    EXPECT_EQ(doc.serialize(), "[a]\r\nx=1\r\n[c]\r\nz=3\r\n");
}

// one gets each write as its own writeString call on the file; batch applies the same writes to
// one loaded document and saves once, and the bytes of both files must be equal.
TEST(IniFile, KeyByKeyWritesEqualOneBatch) {
    TempDir dir;
    IniFile one(dir / "one.ini");
    IniFile batch(dir / "batch.ini");
    dir.write("one.ini", "[keep]\r\nx=1\r\n");
    dir.write("batch.ini", "[keep]\r\nx=1\r\n");
    // The same section appears as "comp_HP", "comp_hp" and "Comp_HP", so later writes must find
    // the lines made by earlier ones.
    const std::vector<std::tuple<std::string, std::string, std::string>> writes = {
        {"comp_HP", "all_caunt", "100"}, {"comp_hp", "all_caunt_old", "0"}, {"keep", "X", "2"},
        {"test", "test", "1"},           {"Comp_HP", "all_caunt", "150"},   {"new", "k", "v"},
    };
    auto doc = batch.load();
    for (const auto& [s, k, v] : writes) {
        one.writeString(s, k, v);
        doc.write(s, k, v);
    }
    batch.save(doc);
    EXPECT_EQ(dir.read("one.ini"), dir.read("batch.ini"));
}

TEST(IniFile, MissingFileReadsAsDefaultsAndFirstWriteCreatesIt) {
    TempDir dir;
    IniFile ini(dir / "system.ini");
    // With no file present, both reads return their defaults and nothing is created yet.
    EXPECT_EQ(ini.readString("ftp_server", "active", "no"), "no");
    EXPECT_EQ(ini.readInteger("ftp_server", "port", 0), 0);
    ini.writeString("ftp_server", "port", "2121");
    EXPECT_EQ(ini.readInteger("FTP_SERVER", "PORT", 0), 2121);
    // The first write creates the file with CRLF endings; readInteger finds "2121" through the
    // upper-case names.
    EXPECT_EQ(dir.read("system.ini"), "[ftp_server]\r\nport=2121\r\n");
}

TEST(IniFile, RefusedWritesRaiseAndKeepTheFile) {
    TempDir dir;
    // A folder where the file should be, and a missing folder, refuse even root.
    std::filesystem::create_directories(dir / "folder.ini");
    // A directory at the file's path and a parent folder that does not exist both fail whatever
    // the permissions.
    for (auto path : {dir / "folder.ini", dir / "missing" / "x.ini"}) {
        IniFile ini(path);
        try {
            ini.writeString("a", "b", "c");
            FAIL() << "no error for " << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.string());
        }
    }
    // Root ignores the 0444 mode, so the read-only case runs only for other users.
    if (!pt::test::runningAsRoot()) {
        auto p = dir.write("ro.ini", "[a]\r\nb=1\r\n");
        ::chmod(p.c_str(), 0444);
        EXPECT_THROW(IniFile(p).writeString("a", "b", "2"), Error);
        // The refused write leaves the old content byte for byte.
        EXPECT_EQ(dir.read("ro.ini"), "[a]\r\nb=1\r\n");
    }
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The expected count is folder.ini alone, plus ro.ini when not root; any leftover temporary
    // file or a created "missing" folder would raise it.
    EXPECT_EQ(entries, pt::test::runningAsRoot() ? 1 : 2);
}

// A settings file that is there but cannot be read is never replaced by a file holding only the key written.
TEST(IniFile, AFileThatCannotBeReadIsNeverReplaced) {
    TempDir dir;
    struct Case {
        const char* name;
        // make builds the unreadable target and returns its path; it runs inside the loop, so each
        // case is set up just before it is checked.
        std::function<std::filesystem::path()> make;
    };
    std::vector<Case> cases = {
        {"a folder",
         [&] {
             // folder.ini gets a child folder, so it is a directory that is not empty.
             std::filesystem::create_directories(dir / "folder.ini/keep");
             return dir / "folder.ini";
         }},
        {"a pipe",
         [&] {
             ::mkfifo((dir / "pipe.ini").c_str(), 0600);
             return dir / "pipe.ini";
         }},
    };
    if (!pt::test::runningAsRoot())
        cases.push_back({"a file nobody may read", [&] {
                             auto p = dir.write("secret.ini", "[a]\r\nb=1\r\nkeep=me\r\n");
                             ::chmod(p.c_str(), 0200);
                             return p;
                         }});
    for (const auto& c : cases) {
        const auto path = c.make();
        const auto before = std::filesystem::status(path).type();
        // The unary plus turns each captureless lambda into a plain function pointer, so both
        // share one type in the list; erasing a section must be refused just as a write is.
        for (auto write : {+[](const IniFile& f) { f.writeString("a", "b", "2"); },
                           +[](const IniFile& f) { f.eraseSection("a"); }}) {
            try {
                // A fresh IniFile is built for each attempt.
                write(IniFile(path));
                ADD_FAILURE() << "no error for " << c.name;
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.string()) << c.name;
            }
        }
        // The file type must be unchanged, so the folder or pipe was not replaced by a regular
        // file.
        EXPECT_EQ(std::filesystem::status(path).type(), before) << c.name;
    }
    if (!pt::test::runningAsRoot()) {
        ::chmod((dir / "secret.ini").c_str(), 0600);
        // Read permission is given back only to check that the content is still all there.
        EXPECT_EQ(dir.read("secret.ini"), "[a]\r\nb=1\r\nkeep=me\r\n");
    }
}
