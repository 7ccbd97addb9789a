// The web view's server on loopback with a real HTTP client: access, the API's figures against the command line,
// hostile names, limits.

#include "web/WebServer.h"
#include "app/Startup.h"
#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "records/Selection.h"
#include "snmp/NetworkPrinters.h"
#include "support/ChildProcess.h"
#include "support/SnmpSimulator.h"
#include "support/TempDir.h"
#include "web/Json.h"
#include "web/PasswordHash.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace pt::web {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace h = history;

// Non-ASCII letters and a space, so both the form encoding and the Basic header have to carry the
// password unchanged.
constexpr const char* kPassword = "верный пароль";
// Markup used as a computer folder and a printer file name; the API must send these names only as
// escaped text.
constexpr const char* kHostileComputer = "<script>"; // a folder name: no "/" in it
constexpr const char* kHostilePrinter = "<img src=x onerror=alert(2)>";

std::string basic(const std::string& user, const std::string& password) {
    // Only the header's value ("Basic ..."); the callers put it under "Authorization" themselves.
    return httplib::make_basic_authentication_header(user, password).second;
}

// The command line's --stats table as lines of fields (name, pages and, with prices, the cost), the total last.
std::vector<std::vector<std::string>> statsLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    // The first line holds the column titles and is skipped.
    std::getline(in, line); // the titles
    while (std::getline(in, line)) {
        // Lines without a tab (the count of pages without a price) carry no row and are dropped.
        if (line.find('\t') == std::string::npos)
            continue; // "без цены: N стр."
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        // getline yields no empty last field, so a row ending in a tab gets one added here; a
        // priced row without a cost then keeps three fields.
        if (line.back() == '\t')
            fields.emplace_back();
        lines.push_back(fields);
    }
    return lines;
}

// A recorded printer walk of tests/data/snmp.
std::string walk(const char* name) {
    // PT_TEST_DATA is the build's path to the test data folder.
    std::ifstream in(std::string(PT_TEST_DATA) + "/snmp/" + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes away the calling thread's power to write files whatever their modes (root's CAP_DAC_OVERRIDE), so that a
// file of mode 0400 is read-only to it and to the threads it starts. False when it could not (nothing to take for
// a user other than root).
bool dropWriteOverride() {
    // Version 3 of the header takes two data structs; pid 0 names the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Only the effective set loses the bit; the rest of the capabilities read by capget are
    // written back unchanged.
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Every file under a folder with its size, time of change and mode.
std::map<std::string, std::string> folderState(const std::filesystem::path& folder) {
    std::map<std::string, std::string> state;
    // lstat describes links themselves instead of their targets; size, nanosecond change time and
    // mode together expose any write, touch or chmod.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        state[entry.path().lexically_relative(folder).string()] =
            std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
    }
    return state;
}

class WebServerTest : public ::testing::Test {
protected:
    // Fixed locale formatting keeps the numbers in the answers predictable for the string matches
    // below.
    void SetUp() override {
        LocaleFormat::setCurrent(LocaleFormat());
        // system.ini points the data folder into the temporary home and stores the hash of
        // kPassword, so the server started later finds its password.
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() +
                                     "\r\n[web]\r\npassword_hash=" + hashPassword(kPassword) + "\r\n");
        // FTP stays off, and the core reads its time from the fixture's clock field, which load
        // sets before each run.
        core =
            std::make_unique<ServerCore>(home.path(), ServerCore::Ftp::Off, h::HistoryClock{[this] { return clock; }});
        StartupView view;
        // Startup runs first, then the settings are loaded, before any load is attempted.
        core->runStartup(view);
        core->loadSettings();
        // The counters rise 1000, 1100, 1300 for HP, 500, 520, 900 for Canon and 70, 75, 80 for
        // the hostile printer across the three loads.
        load("2026-12-01", {{"PC1/HP.txt", "1000"}, {"PC2/Canon.txt", "500"}, {"hostile", "70"}});
        load("2026-12-02", {{"PC1/HP.txt", "1100"}, {"PC2/Canon.txt", "520"}, {"hostile", "75"}});
        load("2026-12-09", {{"PC1/HP.txt", "1300"}, {"PC2/Canon.txt", "900"}, {"hostile", "80"}});
        // This cartridge change is the single journal record that the journal test expects.
        core->records().replaceCartridge(*PrinterId::parse("PC2\\Canon"));
    }

    void load(const char* day, const std::vector<std::pair<std::string, std::string>>& files) {
        // The "hostile" entry writes into the markup-named folder and file; every other entry
        // names its path under data directly.
        for (const auto& [file, total] : files)
            home.write(file == "hostile"
                           ? std::filesystem::path("data") / kHostileComputer / (std::string(kHostilePrinter) + ".txt")
                           : std::filesystem::path("data") / file,
                       total + "\r\n");
        // The clock becomes 09:00 of the given day, counted as whole days times kSecondsPerDay
        // plus 9 hours.
        clock = *h::parseIsoDay(day) * h::kSecondsPerDay + 9 * 3600;
        // Every load has to finish as Done, or the figures checked later would be wrong.
        ASSERT_EQ(core->runLoad(nullptr).status, PassStatus::Done);
    }

    void start(WebLimits limits = {}) {
        // Reading the settings from the folder brings in the stored password hash; the next lines
        // force the server on, on a port the system picks and on loopback only.
        WebSettings settings = WebSettings::fromProgramFolder(home.path());
        settings.active = true;
        settings.port = 0;
        settings.address = "127.0.0.1";
        server = std::make_unique<WebServer>(
            home.path(), settings,
            [this](const std::string& line) {
                std::lock_guard lock(logMutex);
                logged += line + "\n";
            },
            limits, h::HistoryClock{[] { return *h::parseIsoDay("2026-12-10") * h::kSecondsPerDay; }});
        server->start();
        // The client needs the port actually bound, since port 0 asked the system to choose one.
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        // Timeouts let a hung server fail the test instead of blocking it.
        client->set_connection_timeout(5s);
        client->set_read_timeout(10s);
    }

    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        return client->Get(path, headers);
    }

    // Logs in through the form; the session cookie ("pt_session=...") or "" when refused.
    std::string login(const std::string& password, int* status = nullptr) {
        // With no response, "" comes back and *status stays unchanged.
        auto r = client->Post("/login", httplib::Params{{"password", password}});
        if (!r)
            return "";
        if (status)
            *status = r->status;
        const std::string cookie = r->get_header_value("Set-Cookie");
        // Keeps only "name=value" before the first ';'; with no Set-Cookie header the value is
        // empty and so is the result.
        return cookie.substr(0, cookie.find(';'));
    }

    TempDir home;
    h::LocalSeconds clock = 0;
    std::unique_ptr<ServerCore> core;
    std::unique_ptr<WebServer> server;
    std::unique_ptr<httplib::Client> client;
    std::mutex logMutex;
    std::string logged;
};

TEST_F(WebServerTest, WithoutASessionPagesLeadToTheLoginAndTheApiAnswers401) {
    start();
    for (const char* page : {"/", "/printers", "/stats", "/warnings", "/journal"}) {
        auto r = get(page);
        ASSERT_TRUE(r) << page;
        EXPECT_EQ(r->status, 303) << page;
        // "/" redirects to /printers even without a session; every other page redirects to /login.
        EXPECT_EQ(r->get_header_value("Location"), page == std::string("/") ? "/printers" : "/login") << page;
    }
    for (const char* api : {"/api/printers", "/api/stats", "/api/warnings", "/api/journal"}) {
        auto r = get(api);
        ASSERT_TRUE(r) << api;
        EXPECT_EQ(r->status, 401) << api;
        // A refused answer carries no data from the store.
        EXPECT_EQ(r->body.find("PC1"), std::string::npos) << api;
        // A plain API request gets a Basic challenge, so a browser opens its password box.
        EXPECT_TRUE(r->get_header_value("WWW-Authenticate").starts_with("Basic ")) << api;
        // The pages' own script is sent to the login page instead of the browser's password box.
        auto fromPage = get(api, {{"X-Requested-With", "pagetally"}});
        ASSERT_TRUE(fromPage);
        EXPECT_EQ(fromPage->status, 401);
        EXPECT_FALSE(fromPage->has_header("WWW-Authenticate")) << api;
        // A made-up cookie is no session.
        auto forged = get(api, {{"Cookie", "pt_session=" + std::string(64, 'a')}});
        ASSERT_TRUE(forged);
        EXPECT_EQ(forged->status, 401) << api;
    }
    // Every answer, the login page and unknown paths included, forbids scripts from elsewhere.
    for (const char* path : {"/login", "/nothing", "/api/printers", "/static/app.js", "/printers"}) {
        auto r = get(path);
        ASSERT_TRUE(r) << path;
        // The policy header and nosniff go on every answer, the 404 and the login page included.
        EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "default-src 'self'") << path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    }
    EXPECT_EQ(get("/nothing")->status, 404);
    auto loginPage = get("/login");
    EXPECT_EQ(loginPage->status, 200);
    EXPECT_NE(loginPage->body.find("name=\"password\""), std::string::npos);
    // The login page has no inline script, which this policy would block anyway.
    EXPECT_EQ(loginPage->body.find("<script>"), std::string::npos); // no inline script under that policy
}

TEST_F(WebServerTest, TheLoginOpensATwelveHourSessionThatTheLogoutEnds) {
    start();
    int status = 0;
    // A wrong password gets 401 and no cookie, so login returns "".
    EXPECT_EQ(login("неверный", &status), "");
    EXPECT_EQ(status, 401);

    auto r = client->Post("/login", httplib::Params{{"password", kPassword}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(r->get_header_value("Location"), "/printers");
    const std::string setCookie = r->get_header_value("Set-Cookie");
    EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos) << setCookie;
    EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos) << setCookie;
    // A Max-Age of 43200 seconds is twelve hours, the same span the session itself lasts.
    EXPECT_NE(setCookie.find("; Max-Age=43200"), std::string::npos) << setCookie;
    EXPECT_NE(setCookie.find("; Path=/"), std::string::npos) << setCookie;
    // Without TLS the cookie is not marked Secure; the HTTPS test checks the opposite.
    EXPECT_EQ(setCookie.find("Secure"), std::string::npos) << "no Secure over plain HTTP: " << setCookie;
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    // The session cookie comes after another cookie, so the server has to pick it out of several.
    const httplib::Headers session{{"Cookie", "theme=dark; " + cookie}};

    auto page = get("/printers", session);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Принтеры"), std::string::npos);
    EXPECT_EQ(get("/api/printers", session)->status, 200);

    // A post from another site's page does not log out (nor in).
    auto foreign = client->Post("/logout", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}, "", "text/plain");
    // A POST whose Origin names another site is refused with 403, and the session stays valid.
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(get("/api/printers", session)->status, 200);

    // Without an Origin header the logout is accepted.
    auto out = client->Post("/logout", {{"Cookie", cookie}}, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 303);
    EXPECT_EQ(out->get_header_value("Location"), "/login");
    // The cookie is cleared with Max-Age=0, and the next lines show the session also ended on the
    // server, since the old cookie is refused.
    EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(get("/api/printers", session)->status, 401);
    EXPECT_EQ(get("/printers", session)->status, 303);
}

TEST_F(WebServerTest, TheApiTakesBasicAuthenticationForTheUserAdminOnly) {
    start();
    const struct {
        std::string authorization;
        int status;
    } cases[] = {
        {basic("admin", kPassword), 200}, {basic("admin", "неверный"), 401}, {basic("root", kPassword), 401},
        {basic("admin", ""), 401},        {"Basic !!!not-base64", 401},      {"Bearer " + std::string(kPassword), 401},
    };
    for (const auto& c : cases) {
        auto r = get("/api/warnings", {{"Authorization", c.authorization}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.authorization;
    }
    // Pages want the login form's session, not a password with every request.
    EXPECT_EQ(get("/printers", {{"Authorization", basic("admin", kPassword)}})->status, 303);
}

TEST_F(WebServerTest, PrintersComeAsTheTableWithWarningsAndHostileNamesAsEscapedText) {
    start();
    const httplib::Headers auth{{"Authorization", basic("admin", kPassword)}};
    auto r = get("/api/printers", auth);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const std::string& body = r->body;
    EXPECT_EQ(body.find('<'), std::string::npos) << "markup characters only as \\u escapes";
    EXPECT_NE(body.find(jsonString(kHostileComputer)), std::string::npos) << body;
    EXPECT_NE(body.find(jsonString(kHostilePrinter)), std::string::npos) << body;
    for (const auto& title : printerColumnTitles())
        EXPECT_NE(body.find(jsonString(title)), std::string::npos) << title;
    // The rows as the table has them, in "№" order; the figures beside them.
    const auto rows = core->store().printers().rows();
    ASSERT_EQ(rows.size(), 3u);
    std::size_t at = 0;
    for (const Row& row : rows) {
        std::string cells = "[";
        for (std::size_t i = 0; i < row.size(); ++i)
            cells += (i ? "," : "") + jsonString(row[i]);
        cells += "]";
        const auto found = body.find(cells);
        EXPECT_NE(found, std::string::npos) << cells;
        EXPECT_GE(found, at) << "rows out of order";
        at = found;
    }
    // The printer count figure goes out as the string "3", not as a number.
    EXPECT_NE(body.find("\"caption\":" + jsonString(figureCaption(Figure::Printers)) + ",\"value\":\"3\""),
              std::string::npos)
        << body;

    // Sorted by a column as the grid sorts: the printer names, descending.
    auto sorted = get("/api/printers?sort=2&desc=1", auth);
    // With sort=2 descending, the names come as HP, Canon, then the markup one, since '<' sorts
    // before letters; the answer also repeats the sort it used.
    ASSERT_EQ(sorted->status, 200);
    const auto hp = sorted->body.find("\"HP\"");
    const auto canon = sorted->body.find("\"Canon\"");
    const auto hostile = sorted->body.find(jsonString(kHostilePrinter));
    ASSERT_NE(hp, std::string::npos);
    EXPECT_LT(hp, canon);
    EXPECT_LT(canon, hostile); // "<" sorts before letters; descending puts it last
    EXPECT_NE(sorted->body.find("\"sort\":2,\"descending\":true"), std::string::npos);
    // A column out of range, a negative one or one that is not a number gets 400 instead of a
    // default order.
    for (const char* bad : {"sort=9", "sort=-1", "sort=x", "sort=12"})
        EXPECT_EQ(get(std::string("/api/printers?") + bad, auth)->status, 400) << bad;
}

// Network printers polled over SNMP (real agents): the toner column, the low-toner and printer-error marks and the
// details come as the window's grid shows them (snmp::tonerText, detailsText, the warnings of the load).
TEST_F(WebServerTest, NetworkPrintersBringTheTonerColumnAndTheirMarksAsTheGridShowsThem) {
    start();
    const httplib::Headers auth{{"Authorization", basic("admin", kPassword)}};
    // The toner column appears only once there is a network printer.
    EXPECT_EQ(get("/api/printers", auth)->body.find(jsonString(kTonerColumnTitle)), std::string::npos)
        << "no toner column without a network printer";

    // A copy of the mono laser walk with one recorded value changed, so that one agent reports the
    // printer error that the checks below look for.
    home.write("walks/jammed.snmprec",
               std::regex_replace(walk("laser-mono.snmprec"), std::regex("25\\.3\\.5\\.1\\.2\\.1\\|4x\\|0000"),
                                  "25.3.5.1.2.1|4x|0400")); // "замятие"
    test::SnmpSimulator agents(
        {{"cyrillic.snmprec"}, {(home / "walks/jammed.snmprec").string()}, {"no-counter.snmprec"}});
    ASSERT_TRUE(agents.ready()) << agents.errors();
    const auto& a = agents.agents();
    // The [snmp] section is appended to the existing file: the three agents' addresses, a 2s
    // timeout and no retries.
    home.write("system.ini", home.read("system.ini") + "[snmp]\r\nprinters=" + a[0].address() + "," + a[1].address() +
                                 "," + a[2].address() + "\r\ntimeout_ms=2000\r\nretries=0\r\n");
    // An empty result means the poll succeeded; the empty load that follows records the polled
    // printers on the next day.
    ASSERT_EQ(core->pollNetworkPrinters(), "");
    load("2026-12-10", {});

    auto r = get("/api/printers", auth);
    ASSERT_EQ(r->status, 200);
    const std::string& body = r->body;
    std::string columns = "\"columns\":[";
    for (const auto& title : printerColumnTitles())
        columns += jsonString(title) + ",";
    // The toner title follows the printer titles as the last column.
    EXPECT_NE(body.find(columns + jsonString(kTonerColumnTitle) + "]"), std::string::npos) << body;

    // What the window shows of each row: its cells, the toner of a network printer ("" for the others), the
    // warning and, for a network printer, its details.
    std::map<std::string, const snmp::KnownPrinter*> network;
    // Each network printer is keyed by its identity under kNetworkComputer, the computer name its
    // rows carry.
    const auto known = snmp::knownPrinters(home.path());
    ASSERT_EQ(known.size(), 3u);
    for (const auto& k : known)
        network[printerIdentity(snmp::kNetworkComputer, k.printer)] = &k;
    std::map<std::string, h::PrinterWarning> warned;
    for (const auto& w : core->warnings())
        warned[printerIdentity(w.computer, w.printer)] = w;
    const auto rows = core->store().printers().rows();
    ASSERT_EQ(rows.size(), 6u);
    std::size_t at = 0;
    for (Row row : rows) {
        const std::string identity = printerIdentity(row[1], row[2]);
        const auto n = network.find(identity);
        const snmp::KnownPrinter* device = n == network.end() ? nullptr : n->second;
        // A network printer with an empty cell at index 4 shows kNotReported there, as the
        // window's grid does.
        if (device && row[4].empty())
            row[4] = snmp::kNotReported;
        // The toner is added as the last cell, empty for printers that are not on the network.
        row.push_back(device ? snmp::tonerText(device->reading) : "");
        std::string object = "{\"cells\":[";
        for (std::size_t i = 0; i < row.size(); ++i)
            object += (i ? "," : "") + jsonString(row[i]);
        const auto w = warned.find(identity);
        object += "],\"warning\":" + (w == warned.end() ? "null" : jsonString(w->second.text)) +
                  ",\"warningKind\":" + (w == warned.end() ? "null" : jsonString(h::kindName(w->second.kind))) +
                  ",\"details\":" + (device ? jsonString(snmp::detailsText(device->reading)) : "null") + "}";
        // The search starts at the previous match so the row order is checked too; after a miss
        // the position stays put, so the later rows are still checked.
        const auto found = body.find(object, at);
        EXPECT_NE(found, std::string::npos) << object << "\nin " << body;
        at = found == std::string::npos ? at : found;
    }
    // The figures themselves, as the window words them.
    for (const std::string& expected :
         {jsonString("Принтер-бух") + ",\"10.12.2026\",\"5120\"",
          jsonString("Чёрный 8 %") + "],\"warning\":" + jsonString("мало тонера: Чёрный 8 %") +
              ",\"warningKind\":\"low_toner\"",
          std::string("\"warningKind\":\"printer_error\""), jsonString("ошибка принтера: замятие"),
          jsonString(a[2].address()) + ",\"10.12.2026\"," + jsonString(snmp::kNotReported)})
        EXPECT_NE(body.find(expected), std::string::npos) << expected << "\nin " << body;
    // Sorting leaves the toner with its printer.
    auto sorted = get("/api/printers?sort=2", auth);
    // Sorting by name keeps each toner cell in its own printer's row.
    EXPECT_NE(sorted->body.find(jsonString("Принтер-бух") + ",\"10.12.2026\",\"5120\""), std::string::npos);
    EXPECT_NE(sorted->body.find(jsonString("Чёрный 8 %") + "],\"warning\":"), std::string::npos) << sorted->body;
}

// The login form and HTTP Basic check passwords in one place: past the server-wide count of refused passwords
// (from any address, either way) every check waits its turn, and one whose turn comes too late gets 429.
TEST_F(WebServerTest, PasswordChecksAreSlowedServerWideForTheFormAndBasicAlike) {
    using Clock = std::chrono::steady_clock;
    WebLimits limits;
    // All requests come from loopback, so the per-address block has to be set high enough never to
    // fire before the server-wide slowdown.
    limits.login.maxFailures = 1000; // all requests come from 127.0.0.1: no block of the address
    // Three refusals server-wide start the slowdown; turns are 700ms apart and no check waits more
    // than 1000ms.
    limits.login.maxServerWide = 3;
    limits.login.slowInterval = 700ms;
    limits.longestCheckWait = 1000ms;
    start(limits);
    // Before the count: checks go at once.
    const auto before = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get("/api/warnings", {{"Authorization", basic("admin", kPassword)}})->status, 200);
    // Before any refusal, three checks finish in under 1400ms, less than two turns.
    EXPECT_LT(Clock::now() - before, 1400ms);

    const struct {
        bool form;
        const char* password;
        int status;
    } refusals[] = {
        {true, "неверный 1", 401}, {false, "неверный 2", 401}, {true, "неверный 3", 401}, {false, "неверный 4", 401}};
    // Four refusals, alternating form and Basic, go past the count of three, so both ways feed the
    // same server-wide count.
    for (const auto& c : refusals) {
        int status = 0;
        if (c.form)
            login(c.password, &status);
        else
            status = get("/api/warnings", {{"Authorization", basic("admin", c.password)}})->status;
        EXPECT_EQ(status, c.status) << c.password;
    }
    // Past the count: three right passwords, by Basic, the form and Basic, take two turns at least.
    const auto began = Clock::now();
    EXPECT_EQ(get("/api/warnings", {{"Authorization", basic("admin", kPassword)}})->status, 200);
    EXPECT_FALSE(login(kPassword).empty());
    EXPECT_EQ(get("/api/warnings", {{"Authorization", basic("admin", kPassword)}})->status, 200);
    // Three right passwords past the count take at least 1400ms, two turns of 700ms.
    EXPECT_GE(Clock::now() - began, 1400ms);

    // Four at once: the turns past the longest wait are refused with the reason, on the form and the API alike.
    std::atomic<int> accepted{0};
    std::atomic<int> busy{0};
    std::vector<std::thread> clients;
    // Four checks arrive together; with turns 700ms apart and a 1000ms longest wait, not all of
    // them can get a turn, so some are accepted and the rest get 429 with the reason.
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", server->port());
            c.set_read_timeout(10s);
            auto r = i % 2 ? c.Post("/login", httplib::Params{{"password", kPassword}})
                           : c.Get("/api/warnings", {{"Authorization", basic("admin", kPassword)}});
            // A request with no answer counts as neither, which then fails the check that the two
            // counts add up to four.
            if (!r)
                return;
            if (r->status == 200 || r->status == 303)
                ++accepted;
            else if (r->status == 429 && r->body.find("проверяет их по одному") != std::string::npos)
                ++busy;
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(accepted + busy, 4);
    EXPECT_GE(accepted.load(), 1);
    EXPECT_GE(busy.load(), 1);
    // A session opened before goes on without a password check.
    const std::string cookie = login(kPassword);
    // This login can itself be refused with 429, leaving no cookie; only when a session opened is
    // it used, with no password check behind it.
    if (!cookie.empty()) {
        EXPECT_EQ(get("/api/printers", {{"Cookie", cookie}})->status, 200);
    }
}

// The web view only reads: with the databases read-only and bd.ini gone (which a writing store would put back), it
// answers every call and leaves every file as it was, no journal beside them.
TEST_F(WebServerTest, ItServesDatabasesItCannotWriteAndChangesNoFile) {
    // Without bd.ini, a store that wrote would have to create it, and the check at the end would
    // see it.
    std::filesystem::remove(home / "bdd" / "bd.ini");
    int databases = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.path().extension() == ".db") {
            // Owner-read mode on the three databases: the printer table, the journal and the
            // history.
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read);
            ++databases;
        }
    ASSERT_EQ(databases, 3); // the printer table, the journal, the history
    // A snapshot of every file's size, change time and mode before the server starts.
    const auto state = folderState(home.path());
    // The server's threads may not write a file of mode 0400 even as root.
    std::thread([&] {
        // The server is started on a thread without the write override, so the threads it starts
        // cannot write a mode 0400 file even as root.
        dropWriteOverride();
        start();
    }).join();
    if (test::runningAsRoot()) {
        // Only that thread dropped the override, so the test thread itself can still write as
        // root.
        EXPECT_EQ(::access((home / "bdd" / "history.db").c_str(), W_OK), 0) << "the test itself may still write";
    }

    const httplib::Headers auth{{"Authorization", basic("admin", kPassword)}};
    auto printers = get("/api/printers", auth);
    ASSERT_EQ(printers->status, 200) << printers->body;
    EXPECT_NE(printers->body.find("\"caption\":" + jsonString(figureCaption(Figure::Printers)) + ",\"value\":\"3\""),
              std::string::npos)
        << printers->body;
    // HP's last reading, from the last load before the server's day.
    EXPECT_NE(printers->body.find("\"HP\",\"09.12.2026\",\"1300\""), std::string::npos) << printers->body;
    EXPECT_EQ(get("/api/printers?sort=2&desc=1", auth)->status, 200);
    for (const char* by : {"printer", "department"}) {
        auto stats = get(std::string("/api/stats?from=2026-12-01&to=2026-12-09&by=") + by, auth);
        ASSERT_EQ(stats->status, 200) << stats->body;
        // 710 pages is (1300 − 1000) + (900 − 500) + (80 − 70) = 300 + 400 + 10, for either
        // grouping.
        EXPECT_NE(stats->body.find("\"total\":710,"), std::string::npos) << stats->body;
    }
    EXPECT_EQ(get("/api/warnings", auth)->status, 200);
    auto journal = get("/api/journal", auth);
    ASSERT_EQ(journal->status, 200) << journal->body;
    EXPECT_NE(journal->body.find("\"Canon\""), std::string::npos) << journal->body;

    // The snapshot is the same after every call: no file was written, touched or changed in mode.
    EXPECT_EQ(folderState(home.path()), state);
    EXPECT_FALSE(std::filesystem::exists(home / "bdd" / "bd.ini")) << "bd.ini was written back";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        const std::string name = entry.path().filename().string();
        // No SQLite side file was left beside the databases.
        EXPECT_FALSE(name.ends_with("-journal") || name.ends_with("-wal") || name.ends_with("-shm")) << name;
    }
}

TEST_F(WebServerTest, StatisticsAgreeWithTheCommandLineForEveryGrouping) {
    start();
    const httplib::Headers auth{{"Authorization", basic("admin", kPassword)}};
    // Without departments every page is "без отдела": 100 + 200 (HP), 20 + 380 (Canon), 5 + 5 (the hostile one).
    auto departments = get("/api/stats?from=2026-12-01&to=2026-12-09&by=department", auth);
    ASSERT_EQ(departments->status, 200);
    EXPECT_NE(departments->body.find("\"rows\":[{\"name\":\"без отдела\",\"pages\":710,"), std::string::npos)
        << departments->body;
    for (const bool priced : {false, true}) {
        // On the second pass the command line sets PC1's department and HP's price, written with a
        // comma decimal, before comparing again.
        if (priced) {
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"--department", "set", "PC1", "Бухгалтерия"},
                  std::vector<std::string>{"--price", "set", "HP", "1,25"}}) {
                std::vector<std::string> all{"--home", home.path().string()};
                all.insert(all.end(), args.begin(), args.end());
                auto set = test::runProgram(PT_PROGRAM, all, 30s);
                ASSERT_EQ(set.exitCode, 0) << set.err;
            }
        }
        for (const char* by : {"printer", "computer", "kind", "department"}) {
            SCOPED_TRACE(std::string(by) + (priced ? ", priced" : ""));
            // The command line's table for the same period and grouping is the reference for the
            // API's answer.
            auto cli = test::runProgram(
                PT_PROGRAM, {"--home", home.path().string(), "--stats", "2026-12-01", "2026-12-09", "--by", by}, 30s);
            ASSERT_EQ(cli.exitCode, 0) << cli.err;
            auto lines = statsLines(cli.out);
            ASSERT_GE(lines.size(), 2u) << cli.out;
            // Only a priced table has a cost column; the API has to report the same through
            // "priced".
            EXPECT_EQ(lines[0].size() > 2, priced) << "the cost column goes with a price: " << cli.out;
            auto r = get(std::string("/api/stats?from=2026-12-01&to=2026-12-09&by=") + by, auth);
            ASSERT_TRUE(r);
            ASSERT_EQ(r->status, 200) << r->body;
            EXPECT_NE(r->body.find(std::string("\"priced\":") + (lines[0].size() > 2 ? "true" : "false")),
                      std::string::npos)
                << r->body;
            std::size_t at = 0;
            // Every line but the last, the total, has to appear as a row in the same order, with a
            // cost of null where the table's field is empty.
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                std::string row = "{\"name\":" + jsonString(lines[i][0]) + ",\"pages\":" + lines[i][1] + ",\"cost\":";
                if (lines[i].size() > 2)
                    row += lines[i][2].empty() ? "null" : jsonString(lines[i][2]);
                const auto found = r->body.find(row, at);
                EXPECT_NE(found, std::string::npos) << row << " in " << r->body;
                at = found == std::string::npos ? at : found;
            }
            const auto& total = lines.back();
            // The total's cost is a string when priced and null otherwise.
            EXPECT_NE(r->body.find("\"total\":" + total[1] +
                                   ",\"cost\":" + (total.size() > 2 ? jsonString(total[2]) : std::string("null"))),
                      std::string::npos)
                << r->body;
            // The chart labels start with the first day of the period, one bar per day.
            EXPECT_NE(r->body.find("\"labels\":[\"01.12\""), std::string::npos) << r->body; // a bar per day
        }
    }
    auto accounting = get("/api/stats?from=2026-12-01&to=2026-12-09&by=department", auth);
    // Accounting now holds PC1's 300 pages (1300 − 1000).
    EXPECT_NE(accounting->body.find("{\"name\":\"Бухгалтерия\",\"pages\":300,"), std::string::npos) << accounting->body;
    // Without a period: this month by the server's clock (10 December).
    auto month = get("/api/stats", auth);
    // Without a period the API takes the current month up to the server's day, grouped by printer.
    EXPECT_NE(month->body.find("\"from\":\"2026-12-01\",\"to\":\"2026-12-10\",\"by\":\"printer\""), std::string::npos)
        << month->body;
    // A month that does not exist, a reversed range, an unknown grouping, a day that cannot be
    // read and a span from an early year all get 400 with an error object.
    for (const char* bad : {"from=2026-13-01", "from=2026-12-09&to=2026-12-01", "by=floor", "to=yesterday",
                            "from=1990-01-01&to=2026-01-01"}) {
        auto r = get(std::string("/api/stats?") + bad, auth);
        EXPECT_EQ(r->status, 400) << bad;
        EXPECT_TRUE(r->body.starts_with("{\"error\":")) << r->body;
    }
}

TEST_F(WebServerTest, WarningsAndTheJournalAreWhatTheCommandLinePrints) {
    // A counter of 3 after 80 makes the counter drop that becomes a warning after the load.
    home.write(std::filesystem::path("data") / kHostileComputer / (std::string(kHostilePrinter) + ".txt"), "3\r\n");
    load("2026-12-10", {});
    start();
    const httplib::Headers auth{{"Authorization", basic("admin", kPassword)}};
    auto cli = test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--warnings"}, 30s);
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    ASSERT_FALSE(cli.out.empty());
    auto r = get("/api/warnings", auth);
    ASSERT_EQ(r->status, 200);
    std::istringstream lines(cli.out);
    // Each line the command line prints must appear as the "line" member of an API entry.
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(r->body.find("\"line\":" + jsonString(line)), std::string::npos) << line << " in " << r->body;
    // The printer with the warning is marked in the table.
    auto printers = get("/api/printers", auth);
    // The warning follows the closing bracket of its row's cells.
    EXPECT_NE(printers->body.find("]," + std::string("\"warning\":\"счётчик уменьшился")), std::string::npos)
        << printers->body;

    auto journal = get("/api/journal", auth);
    ASSERT_EQ(journal->status, 200);
    const auto records = core->records().journalRows();
    // The single record is SetUp's cartridge change, sent as one array of cells.
    ASSERT_EQ(records.size(), 1u);
    std::string cells = "[";
    for (std::size_t i = 0; i < records[0].size(); ++i)
        cells += (i ? "," : "") + jsonString(records[0][i]);
    EXPECT_NE(journal->body.find("\"rows\":[" + cells + "]]"), std::string::npos) << journal->body;
}

TEST_F(WebServerTest, AnswersFollowEachLoadAndGoCompressedToClientsThatTakeGzip) {
    start();
    const httplib::Headers auth{{"Authorization", basic("admin", kPassword)}};
    const std::string before = get("/api/printers", auth)->body;
    const std::string statsBefore = get("/api/stats?from=2026-12-01&to=2026-12-31", auth)->body;
    EXPECT_NE(before.find("\"1300\""), std::string::npos);
    // After a load with HP at 1777, the running server answers with the new figures, so no earlier
    // answer is reused past a load.
    load("2026-12-10", {{"PC1/HP.txt", "1777"}});
    const std::string after = get("/api/printers", auth)->body;
    EXPECT_EQ(after.find("\"1300\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"1777\""), std::string::npos) << after;
    const std::string statsAfter = get("/api/stats?from=2026-12-01&to=2026-12-31", auth)->body;
    EXPECT_NE(statsAfter, statsBefore);
    // PC1\HP's month now has 1777 − 1000 = 777 pages; the backslash appears doubled as a JSON
    // escape.
    EXPECT_NE(statsAfter.find("\"name\":\"PC1\\\\HP\",\"pages\":777,"), std::string::npos) << statsAfter;

    // Compressed only for a client that asks, and the same document either way.
    httplib::Client raw("127.0.0.1", server->port());
    // With decompression off, the raw bytes on the wire can be checked.
    raw.set_decompress(false);
    auto plain =
        raw.Get("/api/printers", {{"Authorization", basic("admin", kPassword)}, {"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    // A client that asks for identity gets no Content-Encoding and exactly the same body.
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(plain->body, after);
    auto packed = raw.Get("/api/printers", {{"Authorization", basic("admin", kPassword)}, {"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_LT(packed->body.size(), after.size());
    EXPECT_TRUE(packed->body.starts_with("\x1f\x8b")) << "a gzip member";
    // Decompressed, the gzip answer is the same document as the plain one.
    client->set_decompress(true);
    EXPECT_EQ(get("/api/printers", {{"Authorization", basic("admin", kPassword)}, {"Accept-Encoding", "gzip"}})->body,
              after);
}

TEST_F(WebServerTest, WrongPasswordsFromAnAddressAreRefusedForAWhile) {
    start();
    // Ten wrong form logins from loopback block that address.
    for (int i = 0; i < 10; ++i) {
        int status = 0;
        login("попытка " + std::to_string(i), &status);
        EXPECT_EQ(status, 401);
    }
    int status = 0;
    EXPECT_EQ(login(kPassword, &status), "");
    EXPECT_EQ(status, 429);
    // The block covers Basic on the API as well as the form, and the right password gets 429 too.
    EXPECT_EQ(get("/api/printers", {{"Authorization", basic("admin", kPassword)}})->status, 429);
    std::lock_guard lock(logMutex);
    // One log line reports the count of refusals and the address.
    EXPECT_NE(logged.find("web: 10 refused passwords from 127.0.0.1"), std::string::npos) << logged;
}

TEST_F(WebServerTest, ANewStoredPasswordTakesEffectWithoutARestart) {
    start();
    const std::string cookie = login(kPassword);
    ASSERT_FALSE(cookie.empty());
    // The password is stored while the server runs; the next checks use it without a restart.
    storePassword(home.path(), "другой");
    EXPECT_EQ(get("/api/printers", {{"Authorization", basic("admin", "другой")}})->status, 200);
    EXPECT_EQ(get("/api/printers", {{"Authorization", basic("admin", kPassword)}})->status, 401);
    // The session opened under the old password ends too, as in WebAccess when the hash changes.
    EXPECT_EQ(get("/api/printers", {{"Cookie", cookie}})->status, 401) << "the old password's session ended";
}

TEST_F(WebServerTest, AnIdleClientIsCutOffAndAnOversizedRequestRefused) {
    WebLimits limits;
    // A 1s read timeout and only two worker threads.
    limits.readTimeout = 1s;
    limits.threads = 2;
    start(limits);
    // Two silent connections hold both workers only until the read time-out.
    std::vector<int> idle;
    // Two connections that send nothing fill both workers.
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    const auto began = std::chrono::steady_clock::now();
    auto r = get("/login");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The login page still comes within 5s, so the silent connections were dropped after the read
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    for (const int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        // Readable, then recv returns 0: the server closed the connection.
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the server did not close a silent connection";
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    // A 100 KiB form body is refused with 413.
    auto big = client->Post("/login", std::string(100 * 1024, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
}

TEST_F(WebServerTest, ItNeedsAPasswordAndAPortOfItsOwn) {
    start();
    WebSettings same = WebSettings::fromProgramFolder(home.path());
    same.port = server->port();
    same.address = "127.0.0.1";
    WebServer second(home.path(), same);
    // A second server on a port already in use fails to start and is not left running.
    EXPECT_THROW(second.start(), Error);
    EXPECT_FALSE(second.running());

    // Default settings have no password hash, so start throws kNoPassword.
    WebSettings none;
    none.port = 0;
    WebServer unprotected(home.path(), none);
    try {
        unprotected.start();
        FAIL() << "a server without a password started";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kNoPassword);
    }
    server->stop();
    EXPECT_FALSE(server->running());
    // After stop, the server is no longer running and reports no listening address.
    EXPECT_EQ(server->listeningAddress(), "");
}

TEST_F(WebServerTest, UnderHttpsTheSessionCookieIsSecure) {
    const auto made =
        test::runProgram("/usr/bin/openssl",
                         {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                          "-keyout", (home / "key.pem").string(), "-out", (home / "cert.pem").string()},
                         60s);
    // The self-signed certificate made by openssl above, which the client below accepts without
    // verification.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    WebSettings settings = WebSettings::fromProgramFolder(home.path());
    settings.port = 0;
    settings.address = "127.0.0.1";
    settings.certificate = home / "cert.pem";
    settings.key = home / "key.pem";
    WebServer secure(home.path(), settings);
    secure.start();
    EXPECT_TRUE(secure.https());
    httplib::SSLClient tls("127.0.0.1", secure.port());
    tls.enable_server_certificate_verification(false);
    auto r = tls.Post("/login", httplib::Params{{"password", kPassword}});
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 303);
    // Under TLS the session cookie carries Secure.
    EXPECT_NE(r->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
    // Plain HTTP on that port gets no page.
    httplib::Client plain("127.0.0.1", secure.port());
    plain.set_read_timeout(5s);
    auto p = plain.Get("/login");
    // A plain HTTP client on the TLS port gets either no answer or one that is not 200.
    EXPECT_TRUE(!p || p->status != 200);

    // A key file that does not exist makes start throw.
    settings.key = home / "missing.pem";
    WebServer broken(home.path(), settings);
    EXPECT_THROW(broken.start(), Error);
}

TEST(WebHeadlessProgram, BothProgramsServeBesideTheFtpServerAndSayWhere) {
    // The same steps run for both programs.
    for (const char* program : {PT_PROGRAM, PT_DAEMON}) {
        SCOPED_TRACE(program);
        TempDir home;
        auto stored = test::runProgram(
            "/bin/sh",
            {"-c", "printf 'пароль\\n' | \"$0\" --home \"$1\" --web-password", program, home.path().string()}, 30s);
        ASSERT_EQ(stored.exitCode, 0) << stored.err;
        // Only the hash lands in system.ini, never the password.
        EXPECT_EQ(home.read("system.ini").find("пароль"), std::string::npos);
        const std::string hash = WebSettings::fromProgramFolder(home.path()).passwordHash;
        home.write("system.ini",
                   "[web]\r\nactive=true\r\nport=0\r\naddress=127.0.0.1\r\npassword_hash=" + hash + "\r\n");
        // Only the hash is kept from the first step; system.ini is rewritten to enable the web
        // view on a chosen port on loopback.
        test::ChildProcess server(program, {"--home", home.path().string(), "--headless"});
        ASSERT_TRUE(server.waitForOutput("работает в папке", 20s)) << server.errors();
        const auto at = server.output().find("web: listening on 127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << server.output();
        // stoi reads the digits right after the listening prefix, which gives the port the system
        // picked.
        const int port = std::stoi(server.output().substr(at + std::string("web: listening on 127.0.0.1:").size()));
        httplib::Client client("127.0.0.1", port);
        auto r = client.Get("/api/printers", {{"Authorization", basic("admin", "пароль")}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        // No loads ran in this folder, so the printer rows are empty.
        EXPECT_NE(r->body.find("\"rows\":[]"), std::string::npos) << r->body;
        server.signal(SIGTERM);
        // SIGTERM stops the program with exit code 0.
        EXPECT_EQ(server.wait(20s), 0);
    }
}

} // namespace
} // namespace pt::web
