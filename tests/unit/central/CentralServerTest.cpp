// Offices pushing their history to a real central PostgreSQL (a private server per test), and the
// organisation's statistics read back from it.

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "central/CentralPush.h"
#include "central/CentralSchema.h"
#include "central/OrgStatistics.h"
#include "central/PgConnection.h"
#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "history/Departments.h"
#include "history/Prices.h"
#include "history/Statistics.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"
#include "store/StoreTransaction.h"
#include "support/ChildProcess.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using pt::test::TempDir;
namespace c = pt::central;
namespace h = pt::history;

namespace {

// One office: its program folder, its core and its own clock.
class Office {
public:
    Office(const std::string& name, const std::string& url) : m_name(name) {
        m_home.write("system.ini", "[bd]\r\nadress_t=" + (m_home / "data").string() + "\r\n[central]\r\nurl=" + url +
                                       "\r\noffice=" + name + "\r\n");
        m_core = std::make_unique<pt::ServerCore>(m_home.path(), pt::ServerCore::Ftp::Off,
                                                  h::HistoryClock{[this] { return m_clock; }});
        pt::StartupView view;
        m_core->runStartup(view);
        m_core->loadSettings();
    }
    // One load on the day at 09:00 with the reports' running totals ("PC1/HP.txt" -> 1000).
    void loadOn(const char* iso, const std::map<std::string, long>& totals) {
        for (const auto& [file, total] : totals)
            m_home.write("data/" + file, std::to_string(total) + "\r\n");
        m_clock = *h::parseIsoDay(iso) * h::kSecondsPerDay + 9 * 3600;
        ASSERT_EQ(m_core->runLoad(nullptr).status, pt::PassStatus::Done);
    }
    c::PushResult push() { return c::pushQueued(settings(), history(), std::chrono::steady_clock::now() + 15s); }
    c::CentralSettings settings() const { return c::CentralSettings::fromSystemIni(m_home / "system.ini"); }
    std::filesystem::path history() const { return h::HistoryStore::fileIn(m_home.path()); }
    std::int64_t queued() {
        pt::SqliteDatabase db(history(), false);
        return c::CentralQueue(db).size();
    }
    pt::ServerCore& core() { return *m_core; }
    /// The program in the test ends, so that programs of their own can hold the folder.
    void close() { m_core.reset(); }
    const std::string& name() const { return m_name; }
    const TempDir& home() const { return m_home; }

private:
    std::string m_name;
    TempDir m_home;
    h::LocalSeconds m_clock = 0;
    std::unique_ptr<pt::ServerCore> m_core;
};

class CentralServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        pt::LocaleFormat f;
        pt::LocaleFormat::setCurrent(f);
        ASSERT_TRUE(pg.started()) << pg.error();
    }
    long long count(const std::string& sql) { return std::stoll(pg.psql(sql)); }

    pt::test::PostgresServer pg;
};

const h::Period kDecember{*h::parseIsoDay("2026-12-01"), *h::parseIsoDay("2026-12-31")};

TEST_F(CentralServerTest, TwoOfficesGiveTheSameFiguresAsEachOfficesOwnStatistics) {
    Office north("Север", pg.url());
    Office south("Юг", pg.url());
    h::DepartmentBook(north.core().history()).assign("PC1", "Бухгалтерия");
    // Loads across a month's end, so that the period takes whole months from one table and days from another.
    north.loadOn("2026-11-29", {{"PC1/HP LaserJet.txt", 1000}, {"PC2/Canon.txt", 50}});
    north.loadOn("2026-12-01", {{"PC1/HP LaserJet.txt", 1300}, {"PC2/Canon.txt", 80}});
    north.loadOn("2026-12-02", {{"PC1/HP LaserJet.txt", 1350}, {"PC2/Canon.txt", 80}, {"PC3/HP LaserJet.txt", 7}});
    south.loadOn("2026-11-30", {{"SRV/HP LaserJet.txt", 10}});
    south.loadOn("2026-12-01", {{"SRV/HP LaserJet.txt", 510}, {"pc1/Xerox.txt", 40}});
    south.loadOn("2027-01-01", {{"SRV/HP LaserJet.txt", 530}, {"pc1/Xerox.txt", 45}});
    for (Office* o : {&north, &south}) {
        const c::PushResult r = o->push();
        EXPECT_EQ(r.error, "");
        EXPECT_GT(r.sent, 0);
        EXPECT_EQ(o->queued(), 0);
    }

    c::PgConnection conn(pg.url());
    const h::Period periods[] = {kDecember,
                                 {*h::parseIsoDay("2026-11-30"), *h::parseIsoDay("2027-01-01")},
                                 {*h::parseIsoDay("2026-11-01"), *h::parseIsoDay("2026-12-31")}};
    for (const h::Period& period : periods) {
        for (h::Grouping g :
             {h::Grouping::Printer, h::Grouping::Computer, h::Grouping::Kind, h::Grouping::Department}) {
            SCOPED_TRACE(h::groupTitle(g) + " " + h::isoText(period.from));
            const c::OrgStatistics org = c::queryOrgStatistics(conn, period, {false, g});
            std::vector<c::OrgRow> expected;
            std::int64_t total = 0;
            for (Office* o : {&north, &south}) {
                const h::Statistics own = h::queryStatistics(o->core().history(), period, g);
                for (const h::GroupPages& row : own.rows)
                    expected.push_back({o->name(), row.name, row.pages});
                total += own.total;
            }
            ASSERT_EQ(org.rows.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(org.rows[i].office, expected[i].office);
                EXPECT_EQ(org.rows[i].name, expected[i].name);
                EXPECT_EQ(org.rows[i].pages, expected[i].pages);
            }
            EXPECT_EQ(org.total, total);
        }
    }
    // By office, through the command line, against each office's own --stats.
    std::string expected = "Офис\tСтраниц\n";
    std::int64_t sum = 0;
    for (Office* o : {&north, &south}) {
        const auto own = h::queryStatistics(o->core().history(), kDecember, h::Grouping::Printer).total;
        expected += o->name() + "\t" + std::to_string(own) + "\n";
        sum += own;
    }
    expected += "Итого\t" + std::to_string(sum) + "\n";
    auto r = pt::test::runProgram(
        PT_DAEMON,
        {"--home", north.home().path().string(), "--stats", "2026-12-01", "2026-12-31", "--org", "--by", "office"},
        30s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(sum, 300 + 50 + 30 + 500); // a printer's first load counts no pages
}

TEST_F(CentralServerTest, LoadsWhileTheServerIsDownArriveOnceItIsBackAcrossRestarts) {
    Office office("Филиал", pg.url());
    office.loadOn("2026-12-01", {{"PC1/HP.txt", 100}});
    EXPECT_EQ(office.push().error, "");
    ASSERT_TRUE(pg.stop()) << pg.error();
    office.loadOn("2026-12-02", {{"PC1/HP.txt", 150}, {"PC2/Canon.txt", 5}});
    const c::PushResult failed = office.push();
    EXPECT_NE(failed.error.find("Не удалось подключиться к центральному серверу"), std::string::npos) << failed.error;
    EXPECT_EQ(failed.left, 3); // the new printer, two loads
    EXPECT_NE(c::statusText(office.history()).find("центральный сервер недоступен с "), std::string::npos)
        << c::statusText(office.history());

    // Programs of their own from here on: --load with the server down keeps the queue and says so, within 15 s.
    const std::string home = office.home().path().string();
    office.close();
    office.home().write("data/PC1/HP.txt", "170\r\n");
    const auto began = std::chrono::steady_clock::now();
    auto down = pt::test::runProgram(PT_DAEMON, {"--home", home, "--load"}, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    ASSERT_EQ(down.exitCode, 0) << down.err;
    const std::string waiting = "в очереди " + std::to_string(office.queued()) + " записей";
    EXPECT_GT(office.queued(), failed.left);
    EXPECT_NE(down.err.find(waiting), std::string::npos) << down.err;
    auto status = pt::test::runProgram(PT_DAEMON, {"--home", home, "--central-status"}, 30s);
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_NE(status.out.find("центральный сервер недоступен с "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(", " + waiting + "\n"), std::string::npos) << status.out;

    ASSERT_TRUE(pg.start()) << pg.error();
    auto up = pt::test::runProgram(PT_DAEMON, {"--home", home, "--central-status"}, 30s);
    EXPECT_EQ(up.exitCode, 0) << up.out;
    EXPECT_EQ(up.out, "центральный сервер доступен, " + waiting + "\n");
    auto load = pt::test::runProgram(PT_DAEMON, {"--home", home, "--load"}, 60s);
    ASSERT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(load.err.find("в очереди"), std::string::npos) << load.err;
    // Every load once, in order: the local history's rows and the central ones are the same.
    h::HistoryStore history(h::HistoryStore::fileIn(home));
    pt::SqliteDatabase& db = *history.database(false);
    std::string local;
    {
        pt::SqliteStatement rows(db, "SELECT loaded_at, printer_id, total, pages FROM loads ORDER BY id");
        while (rows.step())
            local += std::to_string(rows.columnInt(0)) + "|" + std::to_string(rows.columnInt(1)) + "|" +
                     std::to_string(rows.columnInt(2)) + "|" + std::to_string(rows.columnInt(3)) + "\n";
    }
    EXPECT_EQ(pg.psql("SELECT loaded_at, printer_id, total, pages FROM pagetally.loads ORDER BY seq"), local);
    EXPECT_EQ(count("SELECT count(*) FROM pagetally.loads"), 7);
    EXPECT_EQ(count("SELECT sum(pages) FROM pagetally.daily_pages"), 70);
    EXPECT_EQ(c::statusText(history.file()), "центральный сервер доступен, в очереди 0 записей");
}

TEST_F(CentralServerTest, ABatchInterruptedBeforeItsCommitLeavesNothingAndArrivesOnceLater) {
    Office office("Склад", pg.url());
    office.loadOn("2026-12-01", {{"PC1/HP.txt", 100}, {"PC2/HP.txt", 10}});
    office.loadOn("2026-12-02", {{"PC1/HP.txt", 120}, {"PC2/HP.txt", 15}});
    pt::SqliteDatabase db(office.history(), false);
    c::CentralQueue queue(db);
    const std::vector<c::QueuedRecord> batch = queue.oldest(100);
    ASSERT_EQ(batch.size(), 6u);

    c::PgConnection conn(pg.url());
    c::migrateSchema(conn);
    c::PgConnection killer(pg.url());
    EXPECT_THROW(
        c::pushBatch(conn, office.name(), batch,
                     [&] { killer.exec("SELECT pg_terminate_backend($1)", {std::to_string(conn.backendPid())}); }),
        pt::Error);
    EXPECT_EQ(count("SELECT count(*) FROM pagetally.loads"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM pagetally.offices"), 0);
    EXPECT_EQ(queue.size(), 6);

    EXPECT_EQ(office.push().sent, 6);
    // The same batch sent again (its removal from the queue lost, say) counts once.
    c::PgConnection again(pg.url());
    EXPECT_EQ(c::pushBatch(again, office.name(), batch), 0);
    EXPECT_EQ(count("SELECT count(*) FROM pagetally.loads"), 4);
    EXPECT_EQ(count("SELECT sum(pages) FROM pagetally.daily_pages"), 25);
    EXPECT_EQ(count("SELECT sum(pages) FROM pagetally.monthly_pages"), 25);
}

TEST_F(CentralServerTest, TablesOfAnOlderVersionAreBroughtUpToDateWithTheirRows) {
    {
        c::PgConnection conn(pg.url());
        EXPECT_EQ(c::migrateSchema(conn, 1), 0);
        conn.exec("INSERT INTO pagetally.offices (office, last_seq) VALUES ('Старый', 2)");
        conn.exec("INSERT INTO pagetally.printers VALUES ('Старый', 1, 'PC9', 'Epson', 'Epson', 'pc9', 'epson', "
                  "'epson')");
        // 2026-12-01 and 2026-12-05, 10:00.
        conn.exec("INSERT INTO pagetally.loads VALUES ('Старый', 1, 1796119200, 1, 40, 40), "
                  "('Старый', 2, 1796464800, 1, 100, 60)");
    }
    Office office("Новый", pg.url());
    office.loadOn("2026-12-03", {{"PC1/HP.txt", 5}});
    EXPECT_EQ(office.push().error, "");
    EXPECT_EQ(count("SELECT version FROM pagetally.schema_version"), c::kSchemaVersion);
    c::PgConnection conn(pg.url());
    const c::OrgStatistics s = c::queryOrgStatistics(conn, kDecember, {false, h::Grouping::Computer});
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].office, "Новый");
    EXPECT_EQ(s.rows[1].office, "Старый");
    EXPECT_EQ(s.rows[1].name, "PC9");
    EXPECT_EQ(s.rows[1].pages, 100);
    EXPECT_EQ(pg.psql("SELECT department FROM pagetally.printers WHERE office = 'Старый'"), "\n");

    // Tables of a later version than this program knows are left alone, with a message saying what to do.
    conn.exec("UPDATE pagetally.schema_version SET version = 99");
    try {
        c::migrateSchema(conn);
        FAIL() << "no error";
    } catch (const pt::Error& e) {
        EXPECT_NE(std::string(e.what()).find("обновите pagetally server"), std::string::npos) << e.what();
    }
}

TEST_F(CentralServerTest, AServerThatRefusesTheOfficeSaysWhatToCheckAndKeepsTheQueue) {
    pg.psql("CREATE ROLE office_a LOGIN PASSWORD 'right'");
    struct Case {
        std::string url;
        std::string says;
    } cases[] = {
        {pg.url("office_a", "wrong"), "сервер не принял имя пользователя или пароль"},
        {pg.url("nobody_here", "x"), "сервер не принял имя пользователя или пароль"},
        {pg.url("postgres", pt::test::PostgresServer::kPassword, "no_such_db"), "на сервере нет такой базы данных"},
        {"postgresql://office_a:right@/postgres?host=/nonexistent&port=1", "сервер не отвечает"},
        {"host=", "сервер не отвечает"},
        {"sslmode=bogus", "параметр url раздела [central] файла system.ini записан неверно"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.url);
        Office office("Офис", k.url);
        office.loadOn("2026-12-01", {{"PC1/HP.txt", 100}});
        const c::PushResult r = office.push();
        EXPECT_NE(r.error.find("Не удалось подключиться к центральному серверу: " + k.says), std::string::npos)
            << r.error;
        EXPECT_NE(r.error.find("[central]"), std::string::npos) << r.error;
        EXPECT_EQ(r.left, 2);
        EXPECT_EQ(office.queued(), 2);
    }
}

TEST_F(CentralServerTest, HostileOfficeAndPrinterNamesArriveAsTheyAre) {
    const std::string office = "Офис'); DROP TABLE pagetally.loads; --\t\"{1,2}\"\\";
    Office o(office, pg.url());
    // Names that mean something inside an array literal, and a report name that is not UTF-8.
    o.loadOn("2026-12-01", {{"NULL/HP.txt", 100}, {"{a,b}/\"x\\y\".txt", 7}, {"PC\xc4/Canon.txt", 3}});
    ASSERT_EQ(o.push().error, "");
    c::PgConnection conn(pg.url());
    const c::OrgStatistics s = c::queryOrgStatistics(conn, kDecember, {false, h::Grouping::Printer});
    const h::Statistics own = h::queryStatistics(o.core().history(), kDecember, h::Grouping::Printer);
    ASSERT_EQ(s.rows.size(), own.rows.size());
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        EXPECT_EQ(s.rows[i].office, office);
        EXPECT_EQ(s.rows[i].name, c::storableText(own.rows[i].name));
        EXPECT_EQ(s.rows[i].pages, own.rows[i].pages);
    }
    EXPECT_EQ(count("SELECT count(*) FROM pagetally.loads"), 3);
    // One line per row even so: the office's tab is shown as a space.
    const std::string text = c::orgStatisticsText(s);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

} // namespace

namespace {

// The roles of the README: each office's role writes its own rows and no other office's.
TEST_F(CentralServerTest, AnOfficesOwnRoleWritesOnlyItsOwnRows) {
    {
        Office admin("admin", pg.url());
        admin.loadOn("2026-12-01", {{"PC1/HP.txt", 1}});
        ASSERT_EQ(admin.push().error, ""); // the tables, made by the administrator
    }
    const std::string grants = R"sql(
CREATE ROLE office_north LOGIN PASSWORD 'north';
CREATE ROLE office_south LOGIN PASSWORD 'south';
GRANT USAGE ON SCHEMA pagetally TO office_north, office_south;
GRANT SELECT ON pagetally.schema_version TO office_north, office_south;
GRANT SELECT, INSERT, UPDATE ON pagetally.offices, pagetally.printers, pagetally.daily_pages,
      pagetally.monthly_pages TO office_north, office_south;
GRANT SELECT, INSERT ON pagetally.loads, pagetally.events, pagetally.warnings TO office_north, office_south;
GRANT SELECT, INSERT, DELETE ON pagetally.departments, pagetally.department_members, pagetally.prices
      TO office_north, office_south;
DO $$ DECLARE t text; BEGIN
  FOREACH t IN ARRAY ARRAY['offices','printers','loads','events','warnings','daily_pages','monthly_pages',
                           'departments','department_members','prices'] LOOP
    EXECUTE format('ALTER TABLE pagetally.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('CREATE POLICY own_office ON pagetally.%I USING (office = current_user) '
                   'WITH CHECK (office = current_user)', t);
  END LOOP; END $$;
)sql";
    pg.psql(grants);
    ASSERT_EQ(pg.error(), "");
    Office north("office_north", pg.url("office_north", "north"));
    h::DepartmentBook(north.core().history()).assign("PC1", "Склад"); // the books' tables are its own too
    north.loadOn("2026-12-02", {{"PC1/HP.txt", 10}});
    EXPECT_EQ(north.push().error, "");
    EXPECT_EQ(north.queued(), 0);
    EXPECT_EQ(pg.psql("SELECT office, member, department FROM pagetally.department_members"),
              "office_north|PC1|Склад\n");
    // South's role under north's name: refused, and the queue stays.
    Office impostor("office_north", pg.url("office_south", "south"));
    impostor.loadOn("2026-12-02", {{"PC9/HP.txt", 10}});
    const c::PushResult refused = impostor.push();
    EXPECT_NE(refused.error.find("Центральный сервер отказал в запросе"), std::string::npos) << refused.error;
    EXPECT_GT(impostor.queued(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM pagetally.printers WHERE office = 'office_north'"), 1);
}

} // namespace

namespace {

// Waits until the query answers the expected text, at most the limit.
bool answersWithin(pt::test::PostgresServer& pg, const std::string& sql, const std::string& expected,
                   std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pg.psql(sql) == expected)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST_F(CentralServerTest, TheHeadlessProgramSendsInTheBackgroundAndCatchesUpAfterAnOutage) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n[central]\r\nurl=" + pg.url() +
                                 "\r\noffice=Сервер\r\n");
    home.write("data/PC1/HP.txt", "100\r\n");
    pt::test::ChildProcess program(PT_DAEMON, {"--home", home.path().string(), "--headless"});
    ASSERT_TRUE(program.waitForOutput("работает в папке", 20s)) << program.errors();
    // A second program's --load runs in the headless one, whose sender sends it.
    auto first = pt::test::runProgram(PT_DAEMON, {"--home", home.path().string(), "--load"}, 30s);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(answersWithin(pg, "SELECT count(*) FROM pagetally.loads", "1\n", 20s));

    ASSERT_TRUE(pg.stop()) << pg.error();
    home.write("data/PC1/HP.txt", "130\r\n");
    auto during = pt::test::runProgram(PT_DAEMON, {"--home", home.path().string(), "--load"}, 30s);
    ASSERT_EQ(during.exitCode, 0) << during.err;
    ASSERT_TRUE(pg.start()) << pg.error();
    home.write("data/PC1/HP.txt", "150\r\n");
    auto after = pt::test::runProgram(PT_DAEMON, {"--home", home.path().string(), "--load"}, 30s);
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_TRUE(
        answersWithin(pg, "SELECT string_agg(pages::text, ',' ORDER BY seq) FROM pagetally.loads", "0,30,20\n", 30s))
        << pg.psql("SELECT seq, pages FROM pagetally.loads");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(20s), 0) << program.errors();
}

} // namespace

namespace {

TEST(OrgCommandLine, OrgGoesWithStatsAndByOfficeWithOrg) {
    using M = pt::CommandLine::Mode;
    struct Case {
        std::vector<std::string> args;
        bool error;
        bool org;
        std::string by;
    } cases[] = {
        {{"--stats", "2026-01-01", "2026-12-31", "--org"}, false, true, "printer"},
        {{"--org", "--by", "office", "--stats", "2026-01-01", "2026-12-31"}, false, true, "office"},
        {{"--stats", "2026-01-01", "2026-12-31", "--org", "--by", "department"}, false, true, "department"},
        {{"--stats", "2026-01-01", "2026-12-31", "--by", "office"}, true, false, ""},
        {{"--load", "--org"}, true, false, ""},
        {{"--stats", "2026-01-01", "2026-12-31", "--org", "--by", "city"}, true, false, ""},
        {{"--central-status", "--load"}, true, false, ""},
    };
    for (const Case& k : cases) {
        const auto cl = pt::CommandLine::parse(k.args);
        EXPECT_EQ(!cl.error.empty(), k.error) << testing::PrintToString(k.args) << cl.error;
        if (k.error) {
            EXPECT_NE(cl.error.find('\xD0'), std::string::npos) << cl.error; // said in Russian
            continue;
        }
        EXPECT_EQ(cl.mode, M::Stats);
        EXPECT_EQ(cl.statsOrg, k.org);
        EXPECT_EQ(cl.statsBy, k.by);
    }
    EXPECT_EQ(pt::CommandLine::parse({"--central-status"}).mode, M::CentralStatus);
}

// Without [central] both modes say where to set it; nothing is made anywhere.
TEST(OrgCommandLine, WithoutACentralServerTheModesSaySoAndTheFolderStaysAsItWas) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=\r\n");
    auto status = pt::test::runProgram(PT_DAEMON, {"--home", home.path().string(), "--central-status"}, 30s);
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_NE(status.out.find("укажите url в разделе [central]"), std::string::npos) << status.out;
    auto stats = pt::test::runProgram(
        PT_DAEMON, {"--home", home.path().string(), "--stats", "2026-01-01", "2026-12-31", "--org"}, 30s);
    EXPECT_EQ(stats.exitCode, 1);
    EXPECT_NE(stats.err.find("укажите url в разделе [central]"), std::string::npos) << stats.err;
    EXPECT_FALSE(std::filesystem::exists(h::HistoryStore::fileIn(home.path())));
}

} // namespace

namespace {

template <typename F> bool within(std::chrono::seconds limit, F&& condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

TEST_F(CentralServerTest, TheSendersStatusLineSaysSinceWhenAndClearsOnceTheServerTakesTheQueue) {
    Office office("Офис", pg.url());
    ASSERT_TRUE(pg.stop()) << pg.error();
    office.loadOn("2026-12-01", {{"PC1/HP.txt", 100}});
    c::CentralSender sender(office.home().path(), 60s);
    EXPECT_TRUE(within(20s, [&] { return !sender.statusLine().empty(); }));
    EXPECT_NE(sender.statusLine().find("центральный сервер недоступен с "), std::string::npos) << sender.statusLine();
    EXPECT_NE(sender.statusLine().find(", в очереди 2 записей"), std::string::npos) << sender.statusLine();
    ASSERT_TRUE(pg.start()) << pg.error();
    sender.notify(); // a change wakes it before its minute is up
    EXPECT_TRUE(within(20s, [&] { return sender.statusLine().empty() && office.queued() == 0; }))
        << sender.statusLine();
    EXPECT_EQ(count("SELECT count(*) FROM pagetally.loads"), 1);
}

TEST(CentralQueueTest, WithoutAUrlTheHistoryHasNoQueue) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n[central]\r\nurl=\r\n");
    home.write("data/PC1/HP.txt", "100\r\n");
    {
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::StartupView view;
        core.runStartup(view);
        core.loadSettings();
        ASSERT_EQ(core.runLoad(nullptr).status, pt::PassStatus::Done);
    }
    pt::SqliteDatabase db(h::HistoryStore::fileIn(home.path()), false);
    EXPECT_TRUE(db.hasTable("loads"));
    EXPECT_FALSE(db.hasTable("central_queue"));
}

} // namespace

namespace {

TEST_F(CentralServerTest, ADepartmentSetOnTheCommandLineMovesInTheOrganisationsStatistics) {
    Office office("Офис", pg.url());
    office.loadOn("2026-12-01", {{"PC1/HP.txt", 100}, {"PC2/HP.txt", 10}});
    office.loadOn("2026-12-02", {{"PC1/HP.txt", 150}, {"PC2/HP.txt", 30}});
    ASSERT_EQ(office.push().error, "");
    auto set = pt::test::runProgram(
        PT_DAEMON, {"--home", office.home().path().string(), "--department", "set", "PC2", "Склад"}, 30s);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "");
    auto org = pt::test::runProgram(
        PT_DAEMON,
        {"--home", office.home().path().string(), "--stats", "2026-12-01", "2026-12-31", "--org", "--by", "department"},
        30s);
    ASSERT_EQ(org.exitCode, 0) << org.err;
    EXPECT_EQ(org.out, "Офис\tОтдел\tСтраниц\nОфис\tбез отдела\t50\nОфис\tСклад\t20\nИтого\t\t70\n");
}

} // namespace

namespace {

std::int64_t rowsOf(const std::filesystem::path& file, const std::string& sql) {
    pt::SqliteDatabase db(file, false);
    pt::SqliteStatement select(db, sql);
    select.step();
    return select.columnInt(0);
}

// The queue is written inside each change's own transaction: whoever changes the history, a committed change has
// its records queued at its commit, a change rolled back has none, and a queue that cannot be written fails the
// change whole. (No central server needs to answer for that.)
TEST(CentralQueueInTransaction, ACommittedChangeHasItsRecordsAndOneRolledBackHasNone) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() +
                                 "\r\n[central]\r\nurl=postgresql://o@/db?host=/nonexistent&port=1\r\n");
    home.write("data/PC1/HP.txt", "100\r\n");
    pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
    pt::StartupView view;
    core.runStartup(view);
    core.loadSettings();
    ASSERT_EQ(core.runLoad(nullptr).status, pt::PassStatus::Done);
    const auto file = h::HistoryStore::fileIn(home.path());
    const std::string queuedEvents = "SELECT count(*) FROM central_queue WHERE kind = 'event'";
    const std::string queuedLoads = "SELECT count(*) FROM central_queue WHERE kind = 'load'";
    ASSERT_EQ(rowsOf(file, queuedLoads), 1);

    // An event appended inside the store's transaction, by none of the operations that used to queue after it.
    {
        pt::StoreTransaction transaction(core.store());
        core.history().appendEvent(h::HistoryEvent::Replacement, "PC1", "HP", 1);
    } // rolled back
    EXPECT_EQ(rowsOf(file, "SELECT count(*) FROM events"), 0);
    EXPECT_EQ(rowsOf(file, queuedEvents), 0);
    {
        pt::StoreTransaction transaction(core.store());
        core.history().appendEvent(h::HistoryEvent::Replacement, "PC1", "HP", 1);
        transaction.commit();
    }
    EXPECT_EQ(rowsOf(file, "SELECT count(*) FROM events"), 1);
    EXPECT_EQ(rowsOf(file, queuedEvents), 1);

    // A queue that refuses its rows: the load fails whole, saying why, and changes no store.
    {
        pt::SqliteDatabase db(file, false);
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON central_queue BEGIN SELECT RAISE(ABORT, 'отказ'); END");
    }
    home.write("data/PC1/HP.txt", "150\r\n");
    const pt::PassResult failed = core.runLoad(nullptr);
    EXPECT_EQ(failed.status, pt::PassStatus::Failed);
    EXPECT_NE(failed.error.find("Очередь для центрального сервера не записана"), std::string::npos) << failed.error;
    EXPECT_EQ(rowsOf(file, "SELECT count(*) FROM loads"), 1);
    EXPECT_EQ(core.store().printers().rows().at(0)[static_cast<std::size_t>(pt::PrinterColumn::TotalPages)], "100");
    {
        pt::SqliteDatabase db(file, false);
        db.exec("DROP TRIGGER refuse");
    }
    ASSERT_EQ(core.runLoad(nullptr).status, pt::PassStatus::Done);
    EXPECT_EQ(rowsOf(file, "SELECT count(*) FROM loads"), 2);
    EXPECT_EQ(rowsOf(file, queuedLoads), 2);

    // A department set beside the program, on a connection of its own, is queued with its change too.
    {
        h::HistoryStore other(file);
        c::queueWithEachChange(other, home / "system.ini");
        h::DepartmentBook(other).assign("PC1", "Склад");
    }
    EXPECT_EQ(rowsOf(file, "SELECT count(*) FROM central_queue WHERE kind = 'departments'"), 1);
    EXPECT_EQ(rowsOf(file, "SELECT count(*) FROM central_queue WHERE kind = 'printer'"), 2); // its new department
}

TEST(CentralQueueInTransaction, WithoutAUrlABooksChangeQueuesNothing) {
    TempDir home;
    home.write("system.ini", "[central]\r\nurl=\r\n");
    const auto file = h::HistoryStore::fileIn(home.path());
    {
        h::HistoryStore history(file);
        c::queueWithEachChange(history, home / "system.ini");
        h::DepartmentBook(history).assign("PC1", "Склад");
        h::PriceBook(history).set("HP", {125, 1}, 20000);
    }
    pt::SqliteDatabase db(file, false);
    EXPECT_TRUE(db.hasTable("department_members"));
    EXPECT_FALSE(db.hasTable("central_queue"));
    EXPECT_FALSE(db.hasTable("central_books"));
}

// Each office's departments and prices arrive as its own books hold them, changes replace what was sent, and the
// organisation's statistics by department are each office's own.
TEST_F(CentralServerTest, DepartmentsAndPricesArriveAsEachOfficeSetThem) {
    {
        c::PgConnection conn(pg.url());
        EXPECT_EQ(c::migrateSchema(conn, 2), 0); // tables of the version before the books
    }
    Office north("Север", pg.url());
    Office south("Юг", pg.url());
    {
        h::DepartmentBook book(north.core().history());
        book.assign("PC1", "Бухгалтерия");
        book.addDepartment("Пустой");
        h::PriceBook(north.core().history()).set("HP", {125, 1}, *h::parseIsoDay("2026-11-01"));
        h::PriceBook(north.core().history()).clear("HP", *h::parseIsoDay("2026-12-15"));
    }
    north.loadOn("2026-12-01", {{"PC1/HP.txt", 100}, {"PC2/HP.txt", 10}});
    north.loadOn("2026-12-02", {{"PC1/HP.txt", 150}, {"PC2/HP.txt", 30}});
    south.loadOn("2026-12-01", {{"SRV/Canon.txt", 5}, {"SRV/Xerox.txt", 1}});
    south.loadOn("2026-12-02", {{"SRV/Canon.txt", 45}, {"SRV/Xerox.txt", 8}});
    EXPECT_EQ(north.push().error, "");
    // South's books set on the command line beside its program, each sent before the command ends.
    const std::string southHome = south.home().path().string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--department", "set", "SRV", "Склад"},
          std::vector<std::string>{"--department", "set", "SRV\\Xerox", "Цех"},
          std::vector<std::string>{"--price", "set", "Canon", "0.50"}}) {
        std::vector<std::string> all{"--home", southHome};
        all.insert(all.end(), args.begin(), args.end());
        auto r = pt::test::runProgram(PT_DAEMON, all, 30s);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(south.queued(), 0);
    EXPECT_EQ(count("SELECT version FROM pagetally.schema_version"), 3);
    EXPECT_EQ(pg.psql("SELECT office, department FROM pagetally.departments ORDER BY 1, 2"),
              "Север|Бухгалтерия\nСевер|Пустой\nЮг|Склад\nЮг|Цех\n");
    EXPECT_EQ(pg.psql("SELECT office, member, department FROM pagetally.department_members ORDER BY 1, 2"),
              "Север|PC1|Бухгалтерия\nЮг|SRV|Склад\nЮг|SRV\\Xerox|Цех\n");
    const std::string nov1 = std::to_string(*h::parseIsoDay("2026-11-01"));
    const std::string dec15 = std::to_string(*h::parseIsoDay("2026-12-15"));
    // The command line dates a price by the system's clock.
    const std::string southToday = std::to_string(h::HistoryStore(south.history()).today());
    EXPECT_EQ(pg.psql("SELECT office, kind_key, kind, from_day, kopecks, per_pages FROM pagetally.prices "
                      "ORDER BY 1, 4"),
              "Север|hp|HP|" + nov1 + "|125|1\nСевер|hp|HP|" + dec15 + "||\nЮг|canon|Canon|" + southToday +
                  "|50|1\n");

    // By department, each office's own figures, as each office named its departments.
    auto org = pt::test::runProgram(
        PT_DAEMON, {"--home", southHome, "--stats", "2026-12-01", "2026-12-31", "--org", "--by", "department"}, 30s);
    ASSERT_EQ(org.exitCode, 0) << org.err;
    std::string expected = "Офис\tОтдел\tСтраниц\n";
    std::int64_t total = 0;
    for (Office* o : {&north, &south}) {
        h::HistoryStore own(h::HistoryStore::fileIn(o->home().path()));
        const h::Statistics s = h::queryStatistics(own, kDecember, h::Grouping::Department);
        for (const h::GroupPages& row : s.rows)
            expected += (o == &north ? "Север\t" : "Юг\t") + row.name + "\t" + std::to_string(row.pages) + "\n";
        total += s.total;
    }
    expected += "Итого\t\t" + std::to_string(total) + "\n";
    EXPECT_EQ(org.out, expected);
    EXPECT_EQ(org.out, "Офис\tОтдел\tСтраниц\nСевер\tБухгалтерия\t50\nСевер\tбез отдела\t20\nЮг\tСклад\t40\n"
                       "Юг\tЦех\t7\nИтого\t\t117\n");

    // A change replaces what the office sent: the member and the empty department go.
    {
        h::DepartmentBook book(north.core().history());
        book.clear("PC1");
        book.removeDepartment("Пустой");
    }
    EXPECT_EQ(north.push().error, "");
    EXPECT_EQ(pg.psql("SELECT office, department FROM pagetally.departments ORDER BY 1, 2"),
              "Север|Бухгалтерия\nЮг|Склад\nЮг|Цех\n");
    EXPECT_EQ(pg.psql("SELECT office, member FROM pagetally.department_members ORDER BY 1, 2"),
              "Юг|SRV\nЮг|SRV\\Xerox\n");
    EXPECT_EQ(pg.psql("SELECT department FROM pagetally.printers WHERE office = 'Север' ORDER BY printer_id"),
              "\n\n");
}

} // namespace
