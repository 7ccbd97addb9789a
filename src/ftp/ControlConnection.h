#pragma once
// One client's control connection: reads its command lines, carries them out and answers.

#include "common/LoginGuard.h"
#include "ftp/CommandLineReader.h"
#include "ftp/CommandTable.h"
#include "ftp/ConnectionState.h"
#include "ftp/DataAddress.h"
#include "ftp/FtpServer.h"
#include "ftp/Reply.h"
#include "ftp/Socket.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace pt::ftp {

class StopSignal;

/// Serves one control connection on the calling thread from the greeting to the end of the connection. Every
/// command and every hook call of the connection runs in run(), one after another.
class ControlConnection {
public:
    ControlConnection(Socket socket, FileArea& area, const ServerLimits& limits, const StopSignal& stop,
                      LoginGuard& loginGuard);
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    /// Greets, then reads and carries out commands until the client quits, the connection breaks, it idles
    /// too long or the server stops.
    void run();
    /// Answers "421 <text>" and closes, for a connection that cannot be served.
    void refuse(std::string_view text);
    /// From any thread: a connection that has not logged in ends at once, so that its place goes to a newcomer.
    /// False when it has logged in (it keeps its place) or has already given its place up.
    bool giveUpPlace();
    /// Called on the connection's thread when a password is accepted (before its reply), to move the
    /// connection out of the count of those not logged in.
    void onLoggedIn(std::function<void()> callback) { m_onLoggedIn = std::move(callback); }

private:
    /// How the data side of one operation ended.
    enum class TransferEnd { Done, Aborted, Broken };

    // Control connection I/O.
    void reply(int code, std::string_view text, ReplyForm form = ReplyForm::Plain);
    void reply(int code, const std::vector<std::string>& lines, ReplyForm form = ReplyForm::Plain);
    bool readCommands();
    /// How long a reply may wait for a client that does not read: never past the login time before a login.
    std::chrono::milliseconds controlSendLimit() const;
    /// Queues a line read during an operation; false when the queue is past its caps (the connection closes).
    bool queueDuringOperation(CommandLineReader::Event&& event);
    void receiveCommandBytes(std::string_view bytes, bool duringTransfer);
    void watchControl();
    void execute(const CommandLineReader::Event& event);
    void dispatch(const CommandInfo& info, const std::string& argument, const std::string& line);

    // Login and the commands that need no data connection.
    void logOut();
    /// The session's file area; raises when the connection is not logged in.
    FileAreaHooks& files() const;
    void user(const std::string& argument);
    void pass(const std::string& argument);
    void changeDirectory(const std::string& argument, std::string_view okText);
    void changeToParent();
    void oneLetterSetting(const std::string& argument, std::string_view pattern);
    void mode(const std::string& argument);
    void restart(const std::string& argument);
    void allocate(const std::string& argument);
    void size(const std::string& argument);
    void features();
    void options(const std::string& argument);
    void help(const std::string& argument);
    void site(const std::string& argument);
    std::string resolve(std::string_view argument) const;

    // The data side.
    void port(const std::string& argument);
    void extendedPort(const std::string& argument);
    ControlPeer controlPeer() const;
    void prepareActive(const ActiveDecision& decision, std::string_view okText);
    void passive(std::string_view commandName);
    void singlePortPassive();
    void extendedPassive(const std::string& argument);
    Socket bindPassiveListener();
    void retrieve(const std::string& argument);
    void store(Command command, const std::string& argument);
    void list(Command command, const std::string& argument);
    void machineListDirectory(const std::string& argument);
    void machineListEntry(const std::string& argument);
    void status(const std::string& argument);
    bool openData(Socket& data, std::unique_ptr<DataStream>* stream = nullptr);
    TransferEnd sendData(Socket& data, std::string_view bytes);

    // Listings (ControlConnectionListing.cpp).
    /// True when a long operation should end: the server stops, the connection gave its place up, the client
    /// closed its control connection or sent ABOR. Reads what the client has sent meanwhile.
    bool operationCancelled();
    /// The file area's listing of a folder; nullptr for a folder that is not there.
    std::unique_ptr<DirectoryListing> openListing(std::string_view path);
    /// The names of the shown entries in a sorted listing's order; false when the operation was cancelled.
    bool sortedNames(DirectoryListing* listing, const ListSwitches& switches, std::vector<std::string>& names);
    /// Calls `line` with each shown entry, in `sorted`'s order or else the folder's, until it returns false;
    /// false when cut short (by `line` or a cancellation).
    bool forEachListed(DirectoryListing* listing, const std::vector<std::string>* sorted,
                       const std::function<bool(const ListingItem&)>& line);
    /// The opening reply, then the listing's lines over the prepared data connection as they are made.
    void streamToData(std::string_view openingText, DirectoryListing* listing, const std::vector<std::string>* sorted,
                      const std::function<std::string(const ListingItem&)>& format, std::string_view header);
    /// A listing as one multi-line reply on the control connection, sent as it is made.
    void streamToControl(int code, std::string_view first, DirectoryListing* listing,
                         const std::vector<std::string>* sorted,
                         const std::function<std::string(const ListingItem&)>& format, std::string_view middlePrefix,
                         std::string_view last);
    /// Ends a cancelled listing: nothing more is said to a client that has gone or a server that stops.
    void endCancelled();
    /// Sends reply bytes; false (and the connection closes) when the client does not take them.
    bool sendControl(std::string_view wire);
    /// Sends an open file from its current position in pieces, straight from the file to the socket.
    TransferEnd sendFile(Socket& data, int fileDescriptor);
    TransferEnd receiveData(Socket& data, DataStream& stream);
    bool waitForData(Socket& data, bool forWriting, std::chrono::steady_clock::time_point lastProgress);
    void finishTransfer(TransferEnd end);
    bool clientGone();

    Socket m_socket;
    FileArea& m_area;
    const ServerLimits& m_limits;
    const StopSignal& m_stop;
    LoginGuard& m_loginGuard;
    std::function<void()> m_onLoggedIn;
    std::chrono::steady_clock::time_point m_loginDeadline; ///< a connection never logged in closes then
    bool m_everLoggedIn = false;
    /// Whether the connection holds its place for good (logged in) or has been asked to give it up.
    enum class Place { Waiting, LoggedIn, GivenUp };
    std::atomic<Place> m_place{Place::Waiting};
    std::mutex m_socketMutex; ///< giveUpPlace() shuts the socket down, never after run() has closed it
    SocketAddress m_local;
    SocketAddress m_peer;
    ConnectionState m_state;
    CommandLineReader m_reader;
    std::deque<CommandLineReader::Event> m_pending; ///< lines read but not yet carried out
    std::size_t m_pendingBytes = 0;                 ///< the bytes of those lines
    const CommandInfo* m_current = nullptr;         ///< the command being carried out
    bool m_replied = false;                         ///< the current command has sent a reply
    bool m_closing = false;                         ///< end the connection after the current command
    bool m_controlClosed = false;                   ///< the client closed or broke the control connection
    bool m_abortRequested = false;                  ///< ABOR arrived during the running operation
};

} // namespace pt::ftp
