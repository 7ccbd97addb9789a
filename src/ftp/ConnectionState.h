#pragma once
// Everything one control connection remembers between its commands.

#include "ftp/CommandLineReader.h"
#include "ftp/DataChannel.h"
#include "ftp/FileAreaHooks.h"
#include "ftp/Listing.h"
#include "ftp/Socket.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace pt::ftp {

struct CommandInfo;

/// The state of one control connection, created with the connection and dropped with it.
struct ConnectionState {
    // The connection.
    SocketAddress local;                                 ///< the address the client reached the server on
    SocketAddress peer;                                  ///< the client's address
    std::chrono::steady_clock::time_point loginDeadline; ///< a connection never logged in closes then
    std::deque<CommandLineReader::Event> pending;        ///< lines read but not yet carried out
    std::size_t pendingBytes = 0;                        ///< the bytes of those lines
    bool controlClosed = false;                          ///< the client closed or broke the control connection
    bool closing = false;                                ///< end the connection after the current command

    // The command being carried out.
    const CommandInfo* current = nullptr; ///< its table entry; nullptr between commands
    bool replied = false;                 ///< it has sent a reply

    // Login.
    enum class UserState { None, Named };
    UserState userState = UserState::None; ///< Named from the first USER on
    bool loggedIn = false;                 ///< a password was accepted
    bool everLoggedIn = false;             ///< a password was accepted at some time (the login time no longer runs)
    std::string userName;                  ///< the argument of the last USER that had one
    int failedLogins = 0;                  ///< refused passwords; back to 0 on success
    /// The file area of this session: the settings as they stood at its login (the root, among them). Set by an
    /// accepted PASS, dropped when the connection logs out.
    std::unique_ptr<FileAreaHooks> files;

    // Files.
    std::string currentDirectory;   ///< the base of path resolution
    std::int64_t reservedSize = 0;  ///< from ALLO; kept for the rest of the connection
    std::int64_t restartOffset = 0; ///< from REST; used and reset by the next RETR, STOR or STOU
    std::string renameSource;       ///< resolved path of the last RNFR; RNTO leaves it

    // Data side.
    bool epsvAll = false;     ///< EPSV ALL refuses PORT and PASV from then on
    bool portRefused = false; ///< a refused PORT/EPRT or a foreign passive peer; cleared by PORT and EPRT
    DataChannel dataChannel;  ///< the prepared data connection, used up by one operation
    MlstFacts mlstFacts;      ///< chosen by OPTS MLST
};

} // namespace pt::ftp
