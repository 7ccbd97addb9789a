#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace pt::test {
namespace {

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

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

LoopbackServer::LoopbackServer(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> all{std::string(PT_TEST_SUPPORT) + "/" + script};
    all.insert(all.end(), args.begin(), args.end());
    m_process = std::make_unique<ChildProcess>("/usr/bin/python3", all);
    if (!m_process->waitForOutput("port ", std::chrono::seconds(20)))
        throw std::runtime_error(script + " did not start: " + m_process->errors());
    const std::string& out = m_process->output();
    m_port = std::stoi(out.substr(out.find("port ") + 5));
}

LoopbackServer LoopbackServer::ftp(const std::string& root, const std::string& user, const std::string& password) {
    return LoopbackServer("ftp_server.py", {root, user, password});
}

LoopbackServer LoopbackServer::ftpWithoutQuitReply(const std::string& root, const std::string& user,
                                                   const std::string& password) {
    return LoopbackServer("ftp_server.py", {root, user, password, "--no-quit-reply"});
}

LoopbackServer LoopbackServer::http(const std::string& root) {
    return LoopbackServer("http_server.py", {root});
}

std::string LoopbackServer::httpBase() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

int closedLoopbackPort() {
    int fd = bindLoopback(-1);
    int port = portOf(fd);
    ::close(fd);
    return port;
}

SilentListener::SilentListener() : m_fd(bindLoopback(16)), m_port(portOf(m_fd)) {}

SilentListener::~SilentListener() {
    ::close(m_fd);
}

} // namespace pt::test
