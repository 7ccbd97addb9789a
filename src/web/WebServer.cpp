/*
 * Runs the web view's HTTP or HTTPS server. It binds the configured address and port, serves the
 * login form, the page shell, the static files and the JSON API, and stops on demand. WebServer
 * forwards every call to Impl: start() builds the httplib server with a BoundedPool of workers,
 * registers routes() and starts a listener thread, and stop() ends waiting password checks, stops
 * the server and joins that thread. Each protected request goes through caller(), which accepts a
 * session cookie and, for the API only, HTTP Basic as user "admin". Every password is checked by
 * WebAccess against the hash read from system.ini at that moment.
 */
#include "web/WebServer.h"

#include "common/Error.h"
#include "history/Statistics.h"
#include "web/Json.h"
#include "web/OrgData.h"
#include "web/WebAccess.h"
#include "web/WebAssets.h"
#include "web/WebData.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace pt::web {

namespace {

using namespace std::chrono_literals;

constexpr const char* kCookie = "pt_session";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
// The longest period the statistics answer, so that one request cannot ask for centuries of bars.
constexpr history::Day kLongestPeriod = 3660;

/// The worker threads of the server: a fixed number, and a bounded queue of accepted connections. When the
/// queue is full the listener waits here, so further clients wait in the system's backlog instead of in memory.
class BoundedPool : public httplib::TaskQueue {
public:
    // A count of zero threads or zero queue places is raised to 1, so the pool always has at least
    // one worker and one place.
    BoundedPool(std::size_t threads, std::size_t queued) : m_limit(std::max<std::size_t>(queued, 1)) {
        for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
            m_threads.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(m_mutex);
        // The listener blocks here while the queue is full. After shutdown it no longer waits, and
        // the job is still queued.
        m_space.wait(lock, [this] { return m_jobs.size() < m_limit || m_shutdown; });
        m_jobs.push_back(std::move(fn));
        m_ready.notify_one();
    }

    // The flag is set under the lock before the wakeups, so no thread can miss it. Joining then
    // waits until the workers have emptied the queue.
    void shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            m_shutdown = true;
        }
        m_ready.notify_all();
        m_space.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
                // A worker returns only when the queue is empty and shutdown is set, so jobs
                // queued before shutdown still run.
                if (m_jobs.empty())
                    return;
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // The freed place is announced as soon as the job leaves the queue, and the job itself
            // then runs without the lock.
            m_space.notify_one();
            fn();
        }
    }

    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<std::function<void()>> m_jobs;
    bool m_shutdown = false;
    std::vector<std::thread> m_threads; // last: started once the rest is in place
};

std::string errorJson(const std::string& message) {
    return JsonWriter().beginObject().key("error").value(message).endObject().take();
}

// Returns nullopt when any character other than the trailing '=' falls outside the standard
// alphabet, whitespace included. Bits left over at the end are dropped. For example, "YQ" holds 24
// and 16, which is 12 bits; the first 8 of them give 97, the letter 'a'.
std::optional<std::string> base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = value(c);
        if (v < 0)
            return std::nullopt;
        // Only the lowest bits of buffer are ever read, so the older bits shifted out at the top
        // do not matter.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// The session token of the request's cookie, or "".
std::string sessionToken(const httplib::Request& req) {
    const std::string cookies = req.get_header_value("Cookie");
    const std::string name = std::string(kCookie) + "=";
    for (std::size_t at = 0; at < cookies.size();) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';'))
            ++at;
        const auto end = std::min(cookies.find(';', at), cookies.size());
        const std::string_view item(cookies.data() + at, end - at);
        if (item.starts_with(name))
            return std::string(item.substr(name.size()));
        at = end;
    }
    return {};
}

std::string withPort(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

struct PageInfo {
    const char* path;
    const char* page;
    const char* title;
};
constexpr PageInfo kPages[] = {{"/printers", "printers", "Принтеры"},
                               {"/stats", "stats", "Статистика"},
                               {"/warnings", "warnings", "Предупреждения"},
                               {"/journal", "journal", "Журнал замен"},
                               {"/org", "org", "Организация"}};

// Each search resumes after the inserted value, so a value that itself contains the placeholder is
// not replaced again.
std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

} // namespace

// The member order matters: settings, log and limits come before access, so they are set by the
// time access is built from them.
struct WebServer::Impl {
    std::filesystem::path home;
    WebSettings settings;
    Log log;
    WebLimits limits;
    WebData data;
    WebAccess access;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::string address;
    int port = 0;
    // Guards server, listener, address and port. The public getters take it as well.
    mutable std::mutex mutex; // start and stop

    Impl(std::filesystem::path folder, WebSettings s, Log l, WebLimits lim, history::HistoryClock clock)
        : home(folder), settings(std::move(s)), log(std::move(l)), limits(lim), data(folder, std::move(clock)),
          access(settings.passwordHash, log, limits.login, limits.longestCheckWait) {}

    void say(const std::string& line) const {
        if (log)
            log(line);
    }

    // ---- access ----

    // The stored hash as system.ini has it now, so that --web-password and the settings window take effect without
    // a restart. Read only when a password is checked.
    WebAccess::Check checkPassword(const std::string& address, std::string_view password) {
        access.setPasswordHash(WebSettings::fromProgramFolder(home).passwordHash);
        return access.checkPassword(address, password);
    }

    enum class Caller { Known, Unknown, Blocked, Busy };

    // A valid session cookie is enough on its own. HTTP Basic is considered only when basicAllowed
    // is set, which is the case for the API and not for the pages.
    Caller caller(const httplib::Request& req, bool basicAllowed) {
        if (const std::string token = sessionToken(req); !token.empty() && access.sessionValid(token))
            return Caller::Known;
        const std::string authorization = req.get_header_value("Authorization");
        if (!basicAllowed || !authorization.starts_with("Basic "))
            return Caller::Unknown;
        // The 6 characters skipped are "Basic ". When the rest does not decode or has no colon,
        // both the user and the password are empty.
        const auto decoded = base64Decode(std::string_view(authorization).substr(6));
        const auto colon = decoded ? decoded->find(':') : std::string::npos;
        const std::string user = colon == std::string::npos ? std::string() : decoded->substr(0, colon);
        const std::string password = colon == std::string::npos ? std::string() : decoded->substr(colon + 1);
        // With any user name other than "admin", a newline is checked in place of the password
        // given. The request still passes through the blocking and slowing, and even an accepted
        // check does not make that caller Known.
        switch (checkPassword(req.remote_addr, user == "admin" ? password : std::string("\n"))) {
        case WebAccess::Check::Accepted:
            if (user == "admin")
                return Caller::Known;
            break;
        case WebAccess::Check::Blocked:
            return Caller::Blocked;
        case WebAccess::Check::Busy:
            return Caller::Busy;
        case WebAccess::Check::Refused:
            break;
        }
        return Caller::Unknown;
    }

    // A POST from another site's page is refused: a browser names the page's origin, which must be this host. (The
    // referrer policy "same-origin" keeps browsers naming it: under "no-referrer" they send "null".)
    static bool sameOrigin(const httplib::Request& req) {
        const std::string origin = req.get_header_value("Origin");
        if (origin.empty())
            return true;
        const auto scheme = origin.find("://");
        return scheme != std::string::npos && origin.substr(scheme + 3) == req.get_header_value("Host");
    }

    // An empty value with a Max-Age of 0 is how logout clears the cookie. Secure is added only
    // when the server speaks HTTPS.
    std::string cookie(const std::string& value, int maxAge) const {
        return std::string(kCookie) + "=" + value +
               "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge) +
               (settings.https() ? "; Secure" : "");
    }

    static void redirect(httplib::Response& res, const char* to) {
        res.status = 303;
        res.set_header("Location", to);
        res.set_header("Cache-Control", "no-store");
    }

    static void loginPage(httplib::Response& res, int status, std::string_view message) {
        res.status = status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(replaced(std::string(*asset("login.html")), "{{message}}", message), kHtml);
    }

    // ---- answers ----

    // A document as it is kept, without a copy: compressed for a client that takes gzip.
    static void send(const httplib::Request& req, httplib::Response& res, DocumentPtr document) {
        // Vary is set because the body sent depends on Accept-Encoding.
        res.set_header("Vary", "Accept-Encoding");
        const bool gzip =
            !document->gzip.empty() && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
        if (gzip)
            res.set_header("Content-Encoding", "gzip");
        const std::string& bytes = gzip ? document->gzip : document->json;
        // The provider holds its own copy of the shared pointer, so the bytes it refers to stay
        // alive until the answer has gone out. Each call writes at most the bytes left after the
        // offset.
        res.set_content_provider(bytes.size(), kJson,
                                 [document, &bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
                                     return true;
                                 });
    }

    // Every answer here, errors included, is marked no-store.
    void api(const httplib::Request& req, httplib::Response& res, const std::function<DocumentPtr()>& answer) {
        res.set_header("Cache-Control", "no-store");
        const Caller who = caller(req, true);
        switch (who) {
        case Caller::Known:
            break;
        case Caller::Blocked:
        case Caller::Busy:
            res.status = 429;
            // A blocked address and slowed checks both get status 429, each with its own text.
            res.set_content(errorJson(refusalText(who)), kJson);
            return;
        case Caller::Unknown:
            res.status = 401;
            // Scripts of the pages say who they are, so that the browser shows the login page, not its own box.
            if (!req.has_header("X-Requested-With"))
                res.set_header("WWW-Authenticate", "Basic realm=\"pagetally server\", charset=\"UTF-8\"");
            res.set_content(errorJson("Нужно войти"), kJson);
            return;
        }
        try {
            // A BadRequest becomes status 400 and is not logged. Any other exception is logged
            // with the request path and becomes status 500, with the message in the JSON body.
            send(req, res, answer());
        } catch (const BadRequest& e) {
            res.status = 400;
            res.set_content(errorJson(e.what()), kJson);
        } catch (const std::exception& e) {
            say(std::string("web: ") + req.path + ": " + e.what());
            res.status = 500;
            res.set_content(errorJson(e.what()), kJson);
        }
    }

    // Marks a fault in the request's own parameters, so that api() answers it with 400 instead of
    // 500.
    struct BadRequest : Error {
        using Error::Error;
    };
    // The answer to a password that was not checked: the address is blocked, or checks are slowed server-wide
    // and its turn would come too late.
    std::string refusalText(Caller who) const {
        if (who == Caller::Busy)
            return "Сервер получил слишком много неверных паролей и проверяет их по одному; попробуйте снова "
                   "через минуту";
        // The minutes are truncated, so a blockFor of 90 seconds reads as 1 minute.
        return "Слишком много неверных паролей с этого адреса; попробуйте снова через " +
               std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limits.login.blockFor).count()) +
               " мин.";
    }

    DocumentPtr printers(const httplib::Request& req) {
        std::optional<PrinterColumn> sort;
        if (req.has_param("sort")) {
            const std::string text = req.get_param_value("sort");
            int column = -1;
            // Only a single digit from '0' to '8' is accepted. "10", "-1" and "" are refused.
            if (text.size() == 1 && text[0] >= '0' && text[0] <= '8')
                column = text[0] - '0';
            if (column < 0)
                throw BadRequest("sort: номер столбца от 0 до 8");
            // Column 0 leaves sort empty, so the rows keep their stored order.
            if (column > 0)
                sort = static_cast<PrinterColumn>(column);
        }
        return data.printers(sort, req.get_param_value("desc") == "1");
    }

    DocumentPtr statistics(const httplib::Request& req) {
        const history::Period period = requestPeriod(req);
        const std::string by = req.has_param("by") ? req.get_param_value("by") : "printer";
        // The name is checked here because WebData throws a plain Error for an unknown grouping,
        // which api() would answer with 500 instead of 400.
        if (!history::groupingFromName(by))
            throw BadRequest("by: printer, computer, kind или department");
        return data.statistics(period, by);
    }

    // The organisation's figures are read from the central server at each request: nothing here says when they
    // changed.
    DocumentPtr orgStatistics(const httplib::Request& req) {
        const history::Period period = requestPeriod(req);
        const std::string by = req.has_param("by") ? req.get_param_value("by") : "office";
        const auto grouping = central::orgGroupingFromName(by);
        if (!grouping)
            throw BadRequest("by: office, printer, computer, kind или department");
        // This answer is built anew for each request, is never cached, and is gzipped whatever its
        // size.
        auto document = std::make_shared<Document>();
        document->json = orgStatisticsJson(home, period, *grouping, by);
        document->gzip = gzipped(document->json);
        return document;
    }

    // The period of "from" and "to" (this month by default), checked.
    history::Period requestPeriod(const httplib::Request& req) {
        // Both ends default to this month, and "from" and "to" each replace only their own end.
        const history::Day today = data.today();
        history::Period period = history::presetPeriod(history::PeriodPreset::ThisMonth, today);
        auto day = [&](const char* name, history::Day& into) {
            if (!req.has_param(name))
                return;
            const auto parsed = history::parseIsoDay(req.get_param_value(name));
            if (!parsed)
                throw BadRequest(std::string(name) + ": дата в виде ГГГГ-ММ-ДД");
            into = *parsed;
        };
        day("from", period.from);
        day("to", period.to);
        // A period of a single day, where "to" equals "from", is allowed. A span of exactly
        // kLongestPeriod days also passes.
        if (period.to < period.from)
            throw BadRequest("Дата «с» позже даты «по»");
        if (period.to - period.from > kLongestPeriod)
            throw BadRequest("Период не длиннее 10 лет");
        return period;
    }

    void routes(httplib::Server& s) {
        // These headers go on every answer: scripts, styles and other resources only from this
        // origin, no MIME sniffing, no framing, and the referrer kept for this origin only.
        s.set_default_headers({{"Content-Security-Policy", "default-src 'self'"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"X-Frame-Options", "DENY"},
                               {"Referrer-Policy", "same-origin"}});
        s.Get("/", [](const httplib::Request&, httplib::Response& res) { redirect(res, "/printers"); });
        s.Get("/login", [](const httplib::Request&, httplib::Response& res) { loginPage(res, 200, ""); });
        s.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
            if (!sameOrigin(req)) {
                loginPage(res, 403, "Вход только со страницы этого сервера");
                return;
            }
            switch (checkPassword(req.remote_addr, req.get_param_value("password"))) {
            case WebAccess::Check::Accepted:
                // 12 * 3600 is 43200 seconds, the same 12 hours as kSessionLifetime, so the cookie
                // and the session end together.
                res.set_header("Set-Cookie", cookie(access.openSession(), 12 * 3600));
                redirect(res, "/printers");
                return;
            case WebAccess::Check::Blocked:
                loginPage(res, 429, refusalText(Caller::Blocked));
                return;
            case WebAccess::Check::Busy:
                loginPage(res, 429, refusalText(Caller::Busy));
                return;
            case WebAccess::Check::Refused:
                loginPage(res, 401, "Неверный пароль");
                return;
            }
        });
        s.Post("/logout", [this](const httplib::Request& req, httplib::Response& res) {
            if (!sameOrigin(req)) {
                res.status = 403;
                return;
            }
            // The session is closed only when the request names one, but the cookie is cleared and
            // the client redirected in every same-origin case.
            if (const std::string token = sessionToken(req); !token.empty())
                access.closeSession(token);
            res.set_header("Set-Cookie", cookie("", 0));
            redirect(res, "/login");
        });
        for (const PageInfo& page : kPages)
            s.Get(page.path, [this, page](const httplib::Request& req, httplib::Response& res) {
                // Pages open only with a session cookie. An Authorization header alone still leads
                // to the login page.
                if (caller(req, false) != Caller::Known) {
                    redirect(res, "/login");
                    return;
                }
                res.set_header("Cache-Control", "no-store");
                std::string html = replaced(std::string(*asset("page.html")), "{{title}}", page.title);
                res.set_content(replaced(std::move(html), "{{page}}", page.page), kHtml);
            });
        s.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        s.Get("/static/app.css", [](const httplib::Request&, httplib::Response& res) {
            // no-cache makes the browser ask again each time, so a newer program's script and
            // style are picked up.
            res.set_header("Cache-Control", "no-cache");
            res.set_content(std::string(*asset("app.css")), "text/css; charset=utf-8");
        });
        s.Get("/static/app.js", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(std::string(*asset("app.js")), "text/javascript; charset=utf-8");
        });
        s.Get("/api/printers", [this](const httplib::Request& req, httplib::Response& res) {
            api(req, res, [&] { return printers(req); });
        });
        s.Get("/api/stats", [this](const httplib::Request& req, httplib::Response& res) {
            api(req, res, [&] { return statistics(req); });
        });
        s.Get("/api/warnings", [this](const httplib::Request& req, httplib::Response& res) {
            api(req, res, [&] { return data.warnings(); });
        });
        s.Get("/api/journal", [this](const httplib::Request& req, httplib::Response& res) {
            api(req, res, [&] { return data.journal(); });
        });
        s.Get("/api/org-stats", [this](const httplib::Request& req, httplib::Response& res) {
            api(req, res, [&] { return orgStatistics(req); });
        });
        // The body is filled only when it is empty, so the JSON error bodies of the API and the
        // login page are left as they are.
        s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty())
                res.set_content(res.status == 404 ? "Нет такой страницы" : "Запрос не выполнен",
                                "text/plain; charset=utf-8");
        });
    }

    // Calling start() on a server that is already running does nothing. Every check below throws
    // before anything is bound.
    void start() {
        std::lock_guard lock(mutex);
        if (server)
            return;
        if (settings.passwordHash.empty())
            throw Error(kNoPassword);
        if (settings.port < 0 || settings.port > 65535)
            throw Error("порт веб-просмотра " + std::to_string(settings.port) + " вне 0..65535");
        std::unique_ptr<httplib::Server> s;
        if (settings.https()) {
            if (settings.certificate.empty() || settings.key.empty())
                throw Error("для HTTPS нужны и сертификат (certificate), и ключ (key)");
            auto ssl = std::make_unique<httplib::SSLServer>(settings.certificate.c_str(), settings.key.c_str());
            if (!ssl->is_valid())
                throw Error("не удалось прочитать сертификат " + settings.certificate.string() + " или ключ " +
                            settings.key.string() + " (PEM)");
            s = std::move(ssl);
        } else {
            s = std::make_unique<httplib::Server>();
        }
        // The limits are copied into the factory, which the library calls to make its BoundedPool.
        s->new_task_queue = [l = limits] { return new BoundedPool(l.threads, l.waitingConnections); };
        s->set_read_timeout(limits.readTimeout);
        s->set_write_timeout(limits.writeTimeout);
        // The keep-alive timeout is passed as a count of seconds.
        s->set_keep_alive_timeout(limits.keepAlive.count());
        s->set_keep_alive_max_count(limits.requestsPerConnection);
        s->set_payload_max_length(limits.maxBody);
        // Headers and body go out in separate writes: without this, Nagle's algorithm holds the body back until
        // the client's delayed acknowledgement, 40 ms on every answer of a kept-alive connection.
        s->set_tcp_nodelay(true);
        // Not the library's default, which lets a second program share the port (SO_REUSEPORT); IPv6 sockets
        // take IPv4 clients too. The last socket made is the one bound, whose backlog is raised below.
        auto lastSocket = std::make_shared<socket_t>(INVALID_SOCKET);
        // The pointer is shared because this callback is stored in the server, while start() reads
        // the value it writes once binding is done.
        s->set_socket_options([lastSocket](socket_t sock) {
            int yes = 1;
            int no = 0;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            *lastSocket = sock;
        });
        routes(*s);

        std::vector<std::string> hosts;
        if (settings.address.empty())
            hosts = {"::", "0.0.0.0"}; // every address; the second where the system has no IPv6
        else
            hosts = {settings.address};
        int bound = -1;
        std::string host;
        // The hosts are tried in order, and the first one that binds is kept, along with its name
        // in host.
        for (const auto& h : hosts) {
            host = h;
            if (settings.port == 0)
                bound = s->bind_to_any_port(h);
            else
                bound = s->bind_to_port(h, settings.port) ? settings.port : -1;
            if (bound > 0)
                break;
        }
        if (bound <= 0)
            throw Error("не удалось открыть порт " + std::to_string(settings.port) + " на адресе " +
                        (settings.address.empty() ? std::string("все адреса") : settings.address) +
                        " (занят или адрес не принадлежит этой машине)");
        // The library listens with a backlog of 5: many clients connecting at once would see their connections
        // dropped and retried a second later. Listening again on the bound socket raises it.
        if (*lastSocket != INVALID_SOCKET)
            ::listen(*lastSocket, limits.backlog);
        address = host;
        port = bound;
        // Password checks may wait for their turn again after an earlier stop() ended those waits.
        access.setStopping(false);
        server = std::move(s);
        // The listener thread gets the raw server pointer. The server object stays in place until
        // stop() has joined this thread.
        listener = std::thread([srv = server.get()] { srv->listen_after_bind(); });
        // stop() acts only on a running server: wait until the listener runs.
        for (int i = 0; i < 5000 && !server->is_running(); ++i)
            std::this_thread::sleep_for(1ms);
    }

    void stop() {
        std::lock_guard lock(mutex);
        if (!server)
            return;
        // A server whose listener has not started running yet is waited for, up to about 5
        // seconds, before it is stopped.
        for (int i = 0; i < 5000 && !server->is_running(); ++i)
            std::this_thread::sleep_for(1ms);
        access.setStopping(true); // requests waiting for a password check's turn end now
        server->stop();
        // The thread is joined before the server is reset, because the thread still uses the
        // server.
        if (listener.joinable())
            listener.join();
        server.reset();
        address.clear();
        port = 0;
    }
};

WebServer::WebServer(std::filesystem::path programFolder, WebSettings settings, Log log, WebLimits limits,
                     history::HistoryClock clock)
    : m(std::make_unique<Impl>(std::move(programFolder), std::move(settings), std::move(log), limits,
                               std::move(clock))) {}

// stop() does nothing when the server is not running, so destroying a server that never started is
// fine.
WebServer::~WebServer() {
    stop();
}

void WebServer::start() {
    m->start();
}

void WebServer::stop() {
    m->stop();
}

bool WebServer::running() const {
    std::lock_guard lock(m->mutex);
    return m->server != nullptr;
}

std::string WebServer::listeningAddress() const {
    std::lock_guard lock(m->mutex);
    return m->server ? withPort(m->address, m->port) : std::string();
}

std::uint16_t WebServer::port() const {
    std::lock_guard lock(m->mutex);
    // Reads 0 before the first start and after each stop.
    return static_cast<std::uint16_t>(m->port);
}

bool WebServer::https() const {
    return m->settings.https();
}

// The hash goes straight to the access check. The next password check takes the hash from
// system.ini again.
void WebServer::setPasswordHash(std::string hash) {
    m->access.setPasswordHash(std::move(hash));
}

// Returns nullptr when the web view is off in the settings, or when starting fails; the failure is
// written to err. The log lambda refers to err, so err must outlive the server.
std::unique_ptr<WebServer> startWebView(const std::filesystem::path& programFolder, std::ostream& out,
                                        std::ostream& err) {
    const WebSettings settings = WebSettings::fromProgramFolder(programFolder);
    if (!settings.active)
        return nullptr;
    auto server = std::make_unique<WebServer>(programFolder, settings,
                                              [&err](const std::string& line) { err << line << std::endl; });
    try {
        server->start();
    } catch (const std::exception& e) {
        err << "web: не запущен: " << e.what() << std::endl;
        return nullptr;
    }
    out << "web: listening on " << server->listeningAddress() << (server->https() ? " (HTTPS)" : "") << std::endl;
    return server;
}

} // namespace pt::web
