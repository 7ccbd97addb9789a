/*
 * Starts Python test servers on loopback as child processes and learns each one's port from their
 * output, and also offers plain socket helpers bound to 127.0.0.1. Each named factory only builds
 * the script's argument list and passes it to the private constructor. The constructor launches
 * python3 on a script in the support folder, waits up to 20 s for the text "port ", and parses the
 * number after it. The server is kept in the ChildProcess held by m_process. receivedRecords reads
 * back the files the SMTP and POST scripts write, and makeSelfSignedCertificate prepares the
 * cert.pem and key.pem files that the SMTP server is given.
 */
#include "support/LoopbackServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace pt::test {
namespace {

// The port is left at 0, so the kernel picks a free one. A negative backlog skips listen and
// leaves the socket bound but not listening. Failing to create, bind or listen throws.
int bindLoopback(int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0))
        throw std::runtime_error("cannot bind a loopback socket");
    return fd;
}

// Reads back the port the kernel chose at bind and converts it from network byte order.
int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

LoopbackServer::LoopbackServer(const std::string& script, const std::vector<std::string>& args) {
    // The script path goes first in python3's arguments so the rest reach the script as its own.
    // For example, ftp gives [support/ftp_server.py, root, user, password].
    std::vector<std::string> all{std::string(PT_TEST_SUPPORT) + "/" + script};
    all.insert(all.end(), args.begin(), args.end());
    m_process = std::make_unique<ChildProcess>("/usr/bin/python3", all);
    if (!m_process->waitForOutput("port ", std::chrono::seconds(20)))
        throw std::runtime_error(script + " did not start: " + m_process->errors());
    const std::string& out = m_process->output();
    // The port is the number right after the first "port " in the output. stoi stops at the first
    // non-digit, so "port 40123\n" gives 40123.
    m_port = std::stoi(out.substr(out.find("port ") + 5));
}

LoopbackServer LoopbackServer::ftp(const std::string& root, const std::string& user, const std::string& password) {
    return LoopbackServer("ftp_server.py", {root, user, password});
}

LoopbackServer LoopbackServer::ftpWithoutQuitReply(const std::string& root, const std::string& user,
                                                   const std::string& password) {
    // The trailing flag is all that sets this server apart from ftp().
    return LoopbackServer("ftp_server.py", {root, user, password, "--no-quit-reply"});
}

LoopbackServer LoopbackServer::http(const std::string& root) {
    return LoopbackServer("http_server.py", {root});
}

LoopbackServer LoopbackServer::smtp(const std::string& folder, const std::string& cert, const std::string& key,
                                    const std::string& user, const std::string& password, int port, bool implicitTls) {
    // The port is always passed as text, including 0, which the header documents as a request for
    // an ephemeral port.
    std::vector<std::string> args{folder, cert, key, user, password, "--port", std::to_string(port)};
    if (implicitTls)
        args.push_back("--implicit-tls");
    return LoopbackServer("smtp_server.py", args);
}

LoopbackServer LoopbackServer::postReceiver(const std::string& folder, int port, int status, const std::string& token) {
    std::vector<std::string> args{folder, "--port", std::to_string(port), "--status", std::to_string(status)};
    // An empty token adds no --token pair at all, rather than an empty value.
    if (!token.empty()) {
        args.push_back("--token");
        args.push_back(token);
    }
    return LoopbackServer("post_receiver.py", args);
}

std::vector<std::map<std::string, std::string>> receivedRecords(const std::string& folder) {
    std::vector<std::string> names;
    // Only .txt files count. Sorting the full paths orders the records by their NNNN names, which
    // gives the order received.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".txt")
            names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::map<std::string, std::string>> records;
    for (const std::string& name : names) {
        std::ifstream in(name);
        std::map<std::string, std::string> record;
        for (std::string line; std::getline(in, line);) {
            // A line without a tab becomes a key with an empty value, because substr(0, npos)
            // takes the whole line.
            const auto tab = line.find('\t');
            std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            // Each two-character backslash-n becomes a real line feed. Searching again from at + 1
            // moves past the single character just put in, so "a\\nb" becomes a, line feed, b.
            for (auto at = value.find("\\n"); at != std::string::npos; at = value.find("\\n", at + 1))
                value.replace(at, 2, "\n");
            // A name repeated within one file keeps its last value.
            record[line.substr(0, tab)] = value;
        }
        records.push_back(std::move(record));
    }
    return records;
}

void makeSelfSignedCertificate(const std::string& folder) {
    std::filesystem::create_directories(folder);
    auto r = runProgram("/usr/bin/openssl",
                        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem", "-days", "2", "-subj",
                         "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                        std::chrono::seconds(30));
    if (r.exitCode != 0)
        throw std::runtime_error("openssl could not make a certificate: " + r.err);
}

std::string LoopbackServer::httpBase() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// The port was free a moment ago and nothing listens on it after the close, so a connection
// attempt there is refused.
int closedLoopbackPort() {
    int fd = bindLoopback(-1);
    int port = portOf(fd);
    ::close(fd);
    return port;
}

// With a backlog of 16, clients can complete their handshakes into the queue even though accept is
// never called.
SilentListener::SilentListener() : m_fd(bindLoopback(16)), m_port(portOf(m_fd)) {}

SilentListener::~SilentListener() {
    ::close(m_fd);
}

} // namespace pt::test
