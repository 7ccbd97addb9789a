#pragma once
// One client's control connection: reads its command lines, carries each out through its handler in the command
// table and answers; the data side of its operations is a DataTransfer.

#include "common/LoginGuard.h"
#include "ftp/CommandLineReader.h"
#include "ftp/CommandTable.h"
#include "ftp/ConnectionState.h"
#include "ftp/DataAddress.h"
#include "ftp/DataTransfer.h"
#include "ftp/FtpServer.h"
#include "ftp/Reply.h"
#include "ftp/Socket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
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
    // The command table's handler column names these.
    friend std::span<const CommandInfo> commandTable();

    // Control connection I/O.
    void reply(int code, std::string_view text, ReplyForm form = ReplyForm::Plain);
    void reply(int code, const std::vector<std::string>& lines, ReplyForm form = ReplyForm::Plain);
    bool readCommands();
    /// How long a reply may wait for a client that does not read: never past the login time before a login.
    std::chrono::milliseconds controlSendLimit() const;
    /// Queues a line read during an operation; false when the queue is past its caps (the connection closes).
    bool queueDuringOperation(CommandLineReader::Event&& event);
    void receiveCommandBytes(std::string_view bytes, bool duringTransfer);
    /// Reads what the client has sent during an operation, without waiting.
    void watchControl();
    /// Checks a line and carries it out through its handler in the command table.
    void execute(const CommandLineReader::Event& event);
    /// Sends reply bytes; false (and the connection closes) when the client does not take them.
    bool sendControl(std::string_view wire);

    // Login and the commands that need no data connection (each a handler of the command table).
    void logOut();
    /// The session's file area; raises when the connection is not logged in.
    FileAreaHooks& files() const;
    std::string resolve(std::string_view argument) const;
    void user(const CommandCall& call);
    void pass(const CommandCall& call);
    void quit(const CommandCall& call);
    void noop(const CommandCall& call);
    void systemType(const CommandCall& call);
    void type(const CommandCall& call);
    void structure(const CommandCall& call);
    void oneLetterSetting(const std::string& argument, std::string_view pattern);
    void mode(const CommandCall& call);
    void printDirectory(const CommandCall& call);
    void changeDirectory(const CommandCall& call);
    void changeToParent(const CommandCall& call);
    void abort(const CommandCall& call);
    void restart(const CommandCall& call);
    void allocate(const CommandCall& call);
    void size(const CommandCall& call);
    void deleteFile(const CommandCall& call);
    void renameFrom(const CommandCall& call);
    void renameTo(const CommandCall& call);
    void makeDirectory(const CommandCall& call);
    void removeDirectory(const CommandCall& call);
    void features(const CommandCall& call);
    void options(const CommandCall& call);
    void help(const CommandCall& call);
    void site(const CommandCall& call);
    void clientName(const CommandCall& call);
    void reinitialize(const CommandCall& call);
    void checksum(const CommandCall& call);
    void refuseUnknown(const CommandCall& call);
    void refuseNotImplemented(const CommandCall& call);
    void refuseUnavailable(const CommandCall& call);

    // Preparing data connections and transfers (ControlConnectionData.cpp).
    void port(const CommandCall& call);
    void extendedPort(const CommandCall& call);
    ControlPeer controlPeer() const;
    void prepareActive(const ActiveDecision& decision, std::string_view okText);
    void passive(const CommandCall& call);
    void singlePortPassive(const CommandCall& call);
    void extendedPassive(const CommandCall& call);
    Socket bindPassiveListener();
    void retrieve(const CommandCall& call);
    void store(const CommandCall& call);
    /// Opens the prepared data connection and hands it to the transfer; false (answered) when that fails.
    bool openData(std::unique_ptr<DataStream>* stream = nullptr);
    /// The final replies of a transfer.
    void finishTransfer(TransferEnd end);
    /// The final reply of a transfer whose file or folder failed under it.
    void failTransfer(const std::exception& e);

    // Listings (ControlConnectionListing.cpp).
    void list(const CommandCall& call);
    void machineListDirectory(const CommandCall& call);
    void machineListEntry(const CommandCall& call);
    void status(const CommandCall& call);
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

    Socket m_socket;
    FileArea& m_area;
    const ServerLimits& m_limits;
    const StopSignal& m_stop;
    LoginGuard& m_loginGuard;
    std::function<void()> m_onLoggedIn;
    /// Whether the connection holds its place for good (logged in) or has been asked to give it up.
    enum class Place { Waiting, LoggedIn, GivenUp };
    std::atomic<Place> m_place{Place::Waiting};
    std::mutex m_socketMutex; ///< giveUpPlace() shuts the socket down, never after run() has closed it
    CommandLineReader m_reader;
    ConnectionState m_state;
    DataTransfer m_transfer; ///< the data side; declared after the state it watches
};

} // namespace pt::ftp
