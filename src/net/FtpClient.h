#pragma once
// An FTP client session for publishing pages: log in, list names, append a file, QUIT, over one connection.
// Every call blocks the calling thread within the limits, so a window calls it from a worker thread.

#include "net/CurlEasy.h"
#include "net/TransferLimits.h"

#include <chrono>
#include <string>
#include <vector>

namespace pt::net {

/// Where to log in. An IPv6 address may be given with or without brackets.
struct FtpAccount {
    std::string host;
    int port = 21;
    std::string login;
    std::string password;
};

/// One FTP connection in passive mode. The first call connects and logs in; the connection stays open for the
/// next call and is closed with QUIT when the object goes. Every failure (no connection, refused login, a
/// failed listing or transfer, the limits' time used up) raises pt::Error with the reason. limits.total bounds
/// the whole session, all calls together.
class FtpClient {
public:
    FtpClient(FtpAccount account, TransferLimits limits);
    /// Closes an open connection with QUIT, waiting for its answer only for what is left of the session's time
    /// (at least 1 s, at most 5 s), and 1 s once the limits' cancel flag is set.
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    /// The names in the login folder (NLST without arguments, read in text mode). At most `maxBytes` of the answer
    /// are read: past them the listing is cut off (its last, unfinished name dropped) and the names read so far
    /// are the answer, so a host that answers without end costs no more memory than that.
    std::vector<std::string> nameList(std::size_t maxBytes = kNameListBytes);

    /// How much of an NLST answer nameList() reads by default.
    static constexpr std::size_t kNameListBytes = 1024 * 1024;
    /// Appends the bytes to a file of the login folder (APPE, binary); a new name creates the file.
    void append(const std::string& remoteName, const std::string& bytes);

private:
    std::string url(const std::string& name) const;
    void prepare();
    void setSessionOptions();

    FtpAccount m_account;
    TransferLimits m_limits;
    std::chrono::steady_clock::time_point m_deadline;
    CurlEasy m_easy;
};

} // namespace pt::net
