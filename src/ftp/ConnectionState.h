#pragma once
// Everything one control connection remembers between its commands.

#include "ftp/DataChannel.h"
#include "ftp/FileAreaHooks.h"
#include "ftp/Listing.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pt::ftp {

/// The state of one control connection, created with the connection and dropped with it.
struct ConnectionState {
    // Login.
    enum class UserState { None, Named };
    UserState userState = UserState::None; ///< Named from the first USER on
    bool loggedIn = false;                 ///< a password was accepted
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
