// The web view's page "Организация" over HTTP against a real central PostgreSQL: its figures are those of
// --stats --org, and without a central server the page says so.

#include "app/Startup.h"
#include "central/CentralPush.h"
#include "common/LocaleFormat.h"
#include "history/Departments.h"
#include "support/ChildProcess.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"
#include "web/Json.h"
#include "web/OrgData.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <sstream>

namespace pt::web {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace h = history;

// The same password is hashed into each office's settings and sent by View, both for Basic login
// and for the form login.
constexpr const char* kPassword = "пароль";

// One office's program folder with its core, its clock and its web password.
class Office {
public:
    Office(const std::string& name, const std::string& url) {
        // Each office's settings point at its own data folder and the shared central URL, and
        // carry its office name.
        m_home.write("system.ini", "[bd]\r\nadress_t=" + (m_home / "data").string() + "\r\n[central]\r\nurl=" + url +
                                       "\r\noffice=" + name + "\r\n[web]\r\npassword_hash=" + hashPassword(kPassword) +
                                       "\r\n");
        // The history clock reads m_clock, so each load is dated by loadOn(). m_clock is declared
        // before m_core, so it is set up before the core that reads it.
        m_core = std::make_unique<ServerCore>(m_home.path(), ServerCore::Ftp::Off,
                                              h::HistoryClock{[this] { return m_clock; }});
        StartupView view;
        // Startup runs before loadSettings(), and both run before any load.
        m_core->runStartup(view);
        m_core->loadSettings();
    }
    // Writes each printer file with its running total, sets the clock to 09:00 of the given day
    // (day × kSecondsPerDay + 9 × 3600), and runs one load, which must finish as Done.
    void loadOn(const char* iso, const std::map<std::string, long>& totals) {
        for (const auto& [file, total] : totals)
            m_home.write("data/" + file, std::to_string(total) + "\r\n");
        m_clock = *h::parseIsoDay(iso) * h::kSecondsPerDay + 9 * 3600;
        ASSERT_EQ(m_core->runLoad(nullptr).status, PassStatus::Done);
    }
    void push() {
        // Sends every queued history entry to the central server with a 15-second deadline. It
        // must report no error and nothing left in the queue.
        const auto r =
            central::pushQueued(central::CentralSettings::fromSystemIni(m_home / "system.ini"),
                                h::HistoryStore::fileIn(m_home.path()), std::chrono::steady_clock::now() + 15s);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.left, 0);
    }
    ServerCore& core() { return *m_core; }
    const TempDir& home() const { return m_home; }

private:
    TempDir m_home;
    h::LocalSeconds m_clock = 0;
    std::unique_ptr<ServerCore> m_core;
};

// The web view of a program folder on a loopback port, and a client logged in by HTTP Basic.
class View {
public:
    explicit View(const std::filesystem::path& home) {
        WebSettings settings = WebSettings::fromProgramFolder(home);
        settings.active = true;
        // Port 0 lets the system choose a free port, which port() then reports to the client.
        settings.port = 0;
        settings.address = "127.0.0.1";
        m_server = std::make_unique<WebServer>(home, settings);
        m_server->start();
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
        m_client->set_connection_timeout(5s);
        m_client->set_read_timeout(20s);
    }
    httplib::Result get(const std::string& path, bool authorised = true) {
        httplib::Headers headers;
        // Basic authentication uses the user "admin". Leaving authorised false sends no
        // credentials at all.
        if (authorised)
            headers.insert(httplib::make_basic_authentication_header("admin", kPassword));
        return m_client->Get(path, headers);
    }
    // A page, as a browser asks for it with the session of a login through the form.
    httplib::Result page(const std::string& path) {
        // The form login sets the session cookie. A failed request is returned as it is, so the
        // caller sees the failure.
        auto login = m_client->Post("/login", httplib::Params{{"password", kPassword}});
        if (!login)
            return login;
        const std::string cookie = login->get_header_value("Set-Cookie");
        // Only the name=value part, up to the first ';', is sent back. The cookie's attributes are
        // not.
        return m_client->Get(path, {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    }

private:
    std::unique_ptr<WebServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

// --stats --org's table as the API's rows: {"office":..,"name":..|null,"pages":..} in order, and the total.
std::pair<std::string, std::string> asJsonRows(const std::string& text, bool byOffice) {
    std::istringstream in(text);
    std::string line;
    // The lines are tab-separated: office, then the name column unless grouping by office, and the
    // pages last. A line "Север\t395" by office becomes
    // {"office":"Север","name":null,"pages":395}.
    std::getline(in, line); // the titles
    std::string rows, total;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        // The total row is kept apart, and its last field becomes the total.
        if (fields.front() == h::kTotalRow) {
            total = fields.back();
            continue;
        }
        // Pages are copied without quotes, so they compare as JSON numbers. Names go through
        // jsonString, the same quoting the API uses.
        rows += std::string(rows.empty() ? "" : ",") + "{\"office\":" + jsonString(fields[0]) +
                ",\"name\":" + (byOffice ? std::string("null") : jsonString(fields[1])) +
                ",\"pages\":" + fields.back() + "}";
    }
    return {"[" + rows + "]", total};
}

class WebOrgTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocaleFormat::setCurrent(LocaleFormat());
        // Every test here needs the central PostgreSQL. If it did not start, the test fails with
        // its error.
        ASSERT_TRUE(pg.started()) << pg.error();
    }
    test::PostgresServer pg;
};

TEST_F(WebOrgTest, ThePageGivesTheFiguresOfStatsOrgForEveryGrouping) {
    Office north("Север", pg.url());
    Office south("Юг", pg.url());
    // Each office assigns a department to one of its own computers, for the department grouping.
    h::DepartmentBook(north.core().history()).assign("PC1", "Бухгалтерия");
    h::DepartmentBook(south.core().history()).assign("SRV", "Склад");
    // The load on 11-29 falls before the range, but it sets the starting totals, so the first load
    // inside the range already counts from them.
    north.loadOn("2026-11-29", {{"PC1/HP LaserJet.txt", 1000}, {"PC2/Canon.txt", 50}});
    north.loadOn("2026-12-01", {{"PC1/HP LaserJet.txt", 1300}, {"PC2/Canon.txt", 80}});
    // The PC3 printer name carries markup, which must come out of the CLI and the API quoted the
    // same way.
    north.loadOn("2026-12-02", {{"PC1/HP LaserJet.txt", 1350}, {"PC2/Canon.txt", 95}, {"PC3/<b>x</b>.txt", 7}});
    south.loadOn("2026-11-30", {{"SRV/HP LaserJet.txt", 10}, {"pc1/Xerox.txt", 20}});
    south.loadOn("2026-12-01", {{"SRV/HP LaserJet.txt", 510}, {"pc1/Xerox.txt", 40}});
    north.push();
    south.push();

    View view(north.home().path());
    for (const char* by : {"office", "printer", "computer", "kind", "department"}) {
        SCOPED_TRACE(by);
        // Runs the daemon program itself, with the same range and grouping the API is asked for,
        // and a 30-second limit.
        auto cli = test::runProgram(
            PT_DAEMON,
            {"--home", north.home().path().string(), "--stats", "2026-11-30", "2026-12-31", "--org", "--by", by}, 30s);
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        const auto [rows, total] = asJsonRows(cli.out, std::string(by) == "office");
        ASSERT_NE(rows, "[]") << cli.out;
        auto r = view.get(std::string("/api/org-stats?from=2026-11-30&to=2026-12-31&by=") + by);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
        EXPECT_NE(r->body.find("\"configured\":true"), std::string::npos) << r->body;
        // The API body must hold exactly the CLI's rows, in the CLI's order, followed by the CLI's
        // total.
        EXPECT_NE(r->body.find("\"rows\":" + rows + ",\"total\":" + total + "}"), std::string::npos)
            << rows << " total " << total << " in " << r->body;
    }
    // By office, the two offices' own figures: north 300 + 30 + 50 + 15 (a printer's first load counts nothing),
    // south 500 + 20.
    auto r = view.get("/api/org-stats?from=2026-11-30&to=2026-12-31&by=office");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("\"rows\":[{\"office\":\"Север\",\"name\":null,\"pages\":395},{\"office\":\"Юг\","
                           "\"name\":null,\"pages\":520}],\"total\":915}"),
              std::string::npos)
        << r->body;

    // The page itself: behind the login, with its link in every page's menu.
    auto page = view.get("/org", false);
    ASSERT_TRUE(page);
    // Without a session, the page answers with a 303 redirect rather than with the page.
    EXPECT_EQ(page->status, 303);
    page = view.page("/org");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Организация — pagetally server</title>"), std::string::npos);
    EXPECT_NE(page->body.find("data-page=\"org\""), std::string::npos);
    auto printers = view.page("/printers");
    ASSERT_TRUE(printers);
    // The printers page carries the same menu link to /org.
    EXPECT_NE(printers->body.find("<a href=\"/org\" data-page=\"org\">Организация</a>"), std::string::npos);
}

TEST_F(WebOrgTest, AskingWronglyWithoutLoginOrWithTheServerDownIsSaidInRussian) {
    Office office("Офис", pg.url());
    office.loadOn("2026-12-01", {{"PC1/HP.txt", 100}});
    office.loadOn("2026-12-02", {{"PC1/HP.txt", 160}});
    office.push();
    View view(office.home().path());
    struct Case {
        std::string query;
        bool authorised;
        int status;
        std::string says;
    } cases[] = {
        {"?from=2026-12-01&to=2026-12-31&by=office", false, 401, "Нужно войти"},
        {"?from=2026-12-01&to=2026-12-31&by=office;DROP", true, 400, "by: office, printer"},
        {"?from=2026-12-31&to=2026-12-01", true, 400, "Дата «с» позже даты «по»"},
        {"?from=01.12.2026&to=2026-12-31", true, 400, "from: дата в виде ГГГГ-ММ-ДД"},
        {"?from=2026-12-01&to=2026-12-31", true, 200, "\"total\":60}"}, // by office when not said
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.query);
        auto r = view.get("/api/org-stats" + k.query, k.authorised);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status) << r->body;
        EXPECT_NE(r->body.find(k.says), std::string::npos) << r->body;
    }
    // The central server stopped: the office's page says why, and answers again once it is back.
    ASSERT_TRUE(pg.stop()) << pg.error();
    auto down = view.get("/api/org-stats?from=2026-12-01&to=2026-12-31");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 500);
    EXPECT_NE(down->body.find("Не удалось подключиться к центральному серверу"), std::string::npos) << down->body;
    ASSERT_TRUE(pg.start()) << pg.error();
    auto back = view.get("/api/org-stats?from=2026-12-01&to=2026-12-31");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200) << back->body;
}

TEST(WebOrgPage, WithoutACentralServerThePageSaysItIsNotConfigured) {
    TempDir home;
    // An empty central URL counts as not configured.
    home.write("system.ini", "[central]\r\nurl=\r\n[web]\r\npassword_hash=" + hashPassword(kPassword) + "\r\n");
    View view(home.path());
    // Even with a valid range and grouping, the answer is 200, carrying only configured:false and
    // the message, with no rows.
    auto r = view.get("/api/org-stats?from=2026-12-01&to=2026-12-31&by=department");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->body, "{\"configured\":false,\"message\":" + jsonString(kCentralNotConfigured) + "}");
    EXPECT_NE(std::string(kCentralNotConfigured).find("Центральный сервер не настроен"), std::string::npos);
}

} // namespace
} // namespace pt::web
