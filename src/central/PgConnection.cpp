#include "central/PgConnection.h"

#include "common/Error.h"
#include "common/Text.h"

#include <libpq-fe.h>

namespace pt::central {
namespace {

std::string serverWords(pg_conn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "нет памяти для соединения";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return storableText(text);
}

// What to check, by the kind of failure libpq reports.
std::string connectAdvice(const std::string& words) {
    if (words.find("password authentication failed") != std::string::npos ||
        words.find("no password supplied") != std::string::npos || words.find("role \"") != std::string::npos)
        return "сервер не принял имя пользователя или пароль; проверьте их в параметре url раздела [central] "
               "файла system.ini";
    if (words.find("database \"") != std::string::npos)
        return "на сервере нет такой базы данных; проверьте её имя в параметре url раздела [central] файла "
               "system.ini";
    if (words.find("invalid") != std::string::npos || words.find("missing") != std::string::npos ||
        words.find("unrecognized") != std::string::npos)
        return "параметр url раздела [central] файла system.ini записан неверно";
    return "сервер не отвечает; проверьте адрес и порт в параметре url раздела [central] файла system.ini и "
           "связь с центральным офисом";
}

} // namespace

PgRows::PgRows(pg_result* result) : m_result(result) {}
PgRows::~PgRows() {
    if (m_result)
        PQclear(m_result);
}
PgRows::PgRows(PgRows&& other) noexcept : m_result(other.m_result) {
    other.m_result = nullptr;
}
int PgRows::count() const {
    return m_result ? PQntuples(m_result) : 0;
}
std::string PgRows::text(int row, int column) const {
    return PQgetvalue(m_result, row, column);
}
long long PgRows::integer(int row, int column) const {
    return std::stoll(PQgetvalue(m_result, row, column));
}
bool PgRows::isNull(int row, int column) const {
    return PQgetisnull(m_result, row, column) != 0;
}

PgConnection::PgConnection(const std::string& url, int connectSeconds) {
    // The url's own values come after ours: a connect_timeout in it wins. A link that goes silent mid-batch
    // fails within seconds (TCP keepalives and the user timeout) rather than holding the sender.
    const std::string timeout = std::to_string(connectSeconds);
    const char* keywords[] = {"connect_timeout",  "application_name", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const char* values[] = {timeout.c_str(), "pagetally-server", "10", "5", "2", "15000", url.c_str(), nullptr};
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const std::string words = serverWords(m_conn);
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        throw Error("Не удалось подключиться к центральному серверу: " + connectAdvice(words) + " (" + words + ")");
    }
    PQsetClientEncoding(m_conn, "UTF8");
    exec("SET client_min_messages = warning");
}

PgConnection::~PgConnection() {
    if (m_conn)
        PQfinish(m_conn);
}

PgRows PgConnection::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    // Without parameters several statements may go at once.
    pg_result* result = values.empty() ? PQexec(m_conn, sql.c_str())
                                       : PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                      values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string words = result ? PQresultErrorMessage(result) : "";
        if (result)
            PQclear(result);
        if (words.empty())
            words = serverWords(m_conn);
        while (!words.empty() && (words.back() == '\n' || words.back() == ' '))
            words.pop_back();
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw Error("Связь с центральным сервером прервалась: " + storableText(words));
        throw Error("Центральный сервер отказал в запросе: " + storableText(words));
    }
    return PgRows(result);
}

int PgConnection::backendPid() const {
    return PQbackendPID(m_conn);
}

PgTransaction::~PgTransaction() {
    if (!m_done) {
        try {
            m_conn.exec("ROLLBACK");
        } catch (...) {
            // The connection is gone; the server rolls the transaction back itself.
        }
    }
}

std::string storableText(std::string_view text) {
    std::string out = text::isValidUtf8(text) ? std::string(text) : text::decodeLocal(text);
    std::erase(out, '\0');
    return out;
}

std::string textArray(const std::vector<std::string>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (char c : storableText(values[i])) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

std::string integerArray(const std::vector<std::optional<long long>>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += values[i] ? std::to_string(*values[i]) : std::string("NULL");
    }
    out += '}';
    return out;
}

} // namespace pt::central
