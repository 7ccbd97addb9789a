/*
 * Runs one FTP control connection on its own thread. run() greets the client, then alternates
 * between carrying out queued lines and reading more bytes. It stops when the client quits, the
 * login or idle time runs out, the stop signal is raised or the manager takes the place back.
 * Bytes pass through CommandLineReader, and execute() matches each completed line against the
 * command table, checks login, calls the handler through its member pointer and makes sure every
 * command is answered. While a data operation runs, watchControl() reads the control socket: ABOR
 * and STAT act at once, and other lines are queued within limits. The atomic m_place decides
 * between a successful PASS and the manager's giveUpPlace().
 */
#include "ftp/ControlConnection.h"

#include <algorithm>

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"
#include "ftp/CommandMatch.h"
#include "common/LoginGuard.h"
#include "ftp/PathResolution.h"
#include "ftp/ReplyCodes.h"
#include "ftp/StopSignal.h"

#include <ctime>
#include <iostream>

namespace pt::ftp {

namespace {

using namespace std::chrono_literals;

// A whole non-negative decimal number, else 0 (REST and ALLO read anything else as 0).
std::int64_t readCount(std::string_view text) {
    // The largest int64 has 19 digits, so at most 18 are taken and no value can overflow. "1024"
    // gives 1024, while "12a", "-5" or an empty text gives 0.
    if (text.empty() || text.size() > 18) {
        return 0;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Minutes by which local time is ahead of UTC now.
long localOffsetMinutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_gmtoff holds seconds east of UTC, so an offset of 3600 gives 60. A zone behind UTC gives
    // a negative number.
    return local.tm_gmtoff / 60;
}

} // namespace

ControlConnection::ControlConnection(Socket socket, FileArea& area, const ServerLimits& limits, const StopSignal& stop,
                                     LoginGuard& loginGuard)
    : m_socket(std::move(socket)), m_area(area), m_limits(limits), m_stop(stop), m_loginGuard(loginGuard),
      m_reader(limits.maxCommandLine),
      m_transfer({m_socket, m_state.controlClosed, [this] { watchControl(); }}, stop,
                 std::chrono::duration_cast<std::chrono::milliseconds>(limits.dataIdleTimeout)) {
    // The login time starts counting when the object is constructed, not when run() begins.
    m_state.loginDeadline = std::chrono::steady_clock::now() + limits.loginTimeout;
}

void ControlConnection::refuse(std::string_view text) {
    reply(reply::kServiceNotAvailable, text);
    std::lock_guard lock(m_socketMutex);
    m_socket.close();
}

bool ControlConnection::giveUpPlace() {
    Place waiting = Place::Waiting;
    // The exchange succeeds only from Waiting. A connection that has logged in or already gave up
    // keeps its state, and a PASS racing on the same atomic loses to whichever side exchanges
    // first.
    if (!m_place.compare_exchange_strong(waiting, Place::GivenUp)) {
        return false;
    }
    // Wakes run() wherever it waits on the client (reading, or sending to a client that does not read).
    std::lock_guard lock(m_socketMutex);
    // run() still closes the socket itself when its loop ends.
    m_socket.shutdownBoth();
    return true;
}

void ControlConnection::run() {
    m_state.local = m_socket.localAddress();
    m_state.peer = m_socket.peerAddress();
    reply(reply::kServiceReady, reply::kGreeting);
    while (!m_state.closing && !m_stop.raised() && m_place.load() != Place::GivenUp) {
        // Checked before every queued line as well as before each read, so a client that sent many
        // lines at once cannot run commands past its login time.
        if (!m_state.everLoggedIn && std::chrono::steady_clock::now() >= m_state.loginDeadline) {
            // Whatever it sends, a connection that does not log in gives its place up.
            reply(reply::kServiceNotAvailable, reply::kLoginTimeout);
            break;
        }
        if (!m_state.pending.empty()) {
            const auto event = std::move(m_state.pending.front());
            m_state.pending.pop_front();
            // Lines queued by readCommands are not added to pendingBytes, so std::min keeps the
            // subtraction from going below zero.
            m_state.pendingBytes -= std::min(m_state.pendingBytes, event.line.size());
            execute(event);
            continue;
        }
        if (m_state.controlClosed || !readCommands()) {
            break;
        }
    }
    // The prepared data connection is dropped before the control socket closes, whichever way the
    // loop ended.
    m_state.dataChannel.drop();
    std::lock_guard lock(m_socketMutex);
    m_socket.close();
}

std::chrono::milliseconds ControlConnection::controlSendLimit() const {
    using namespace std::chrono;
    const auto limit = duration_cast<milliseconds>(m_limits.dataIdleTimeout);
    if (m_state.everLoggedIn) {
        return limit;
    }
    // A client that never reads its replies must not outstay the login time while a reply waits to be sent.
    const auto left = duration_cast<milliseconds>(m_state.loginDeadline - steady_clock::now());
    // Example: with a data idle time of 30 s and 10 s left before the login deadline, a send may
    // take 10 s. Once the deadline has passed, the limit is 0.
    return std::clamp(left, milliseconds(0), limit);
}

void ControlConnection::reply(int code, std::string_view text, ReplyForm form) {
    reply(code, splitReplyLines(text), form);
}

void ControlConnection::reply(int code, const std::vector<std::string>& lines, ReplyForm form) {
    // Set even when nothing can be sent, so execute() never adds its default reply to a closed
    // connection.
    m_state.replied = true;
    if (!m_state.controlClosed) {
        sendControl(formatReply(code, lines, form));
    }
}

bool ControlConnection::sendControl(std::string_view wire) {
    if (m_state.controlClosed) {
        return false;
    }
    // An empty text sends nothing and counts as success. A failed or timed-out send ends the
    // connection after the current command.
    if (!wire.empty() && !m_socket.sendAll(wire, m_stop, controlSendLimit())) {
        m_state.controlClosed = true;
        m_state.closing = true;
        return false;
    }
    return true;
}

bool ControlConnection::readCommands() {
    using namespace std::chrono;
    auto wait = duration_cast<milliseconds>(m_limits.idleTimeout);
    // Example: with an idle time of 300 s and 20 s of login time left, the wait is 20 s. A timeout
    // then answers with the login-timeout text rather than the idle one.
    const bool loginDue = !m_state.everLoggedIn && m_state.loginDeadline - steady_clock::now() < wait;
    if (loginDue) {
        wait = std::max(milliseconds(0), duration_cast<milliseconds>(m_state.loginDeadline - steady_clock::now()));
    }
    switch (m_socket.waitReadable(m_stop, wait)) {
    case WaitResult::Timeout:
        reply(reply::kServiceNotAvailable, loginDue ? reply::kLoginTimeout : reply::kIdleTimeout);
        return false;
    case WaitResult::Stopped:
    case WaitResult::Failed:
        return false;
    case WaitResult::Ready:
        break;
    }
    // One read takes whatever has arrived, up to 4096 bytes. The reader joins a line split over
    // several reads.
    char buffer[4096];
    const auto got = m_socket.receive(buffer, sizeof buffer);
    if (got.status == IoStatus::Closed || got.status == IoStatus::Failed) {
        m_state.controlClosed = true;
        return false;
    }
    if (got.moved()) {
        receiveCommandBytes(std::string_view(buffer, got.bytes), false);
    }
    return true;
}

void ControlConnection::receiveCommandBytes(std::string_view bytes, bool duringTransfer) {
    std::vector<CommandLineReader::Event> events;
    std::string answer;
    m_reader.feed(bytes, events, answer);
    // Telnet answers go out at once. A failed send marks the control closed, but the lines already
    // read are still handled.
    if (!answer.empty() && !m_socket.sendAll(answer, m_stop, controlSendLimit())) {
        m_state.controlClosed = true;
    }
    for (auto& event : events) {
        if (duringTransfer && !event.tooLong) {
            // ABOR and STAT act at once during an operation; every other line waits for its end.
            const auto line = text::decodeLocal(event.line);
            const auto match = matchCommand(line, commandNames());
            // match->name is the table's own spelling, so an exact compare finds ABOR however the
            // client cased it.
            if (match && match->name == "ABOR") {
                m_transfer.requestAbort();
                continue;
            }
            if (match && match->name == "STAT") {
                reply(reply::kSystemStatus, reply::kEndOfStatus);
                continue;
            }
        }
        // Outside an operation, run() reads only when the queue is empty, so the queue holds at
        // most the lines of one read and needs no limit here.
        if (!duringTransfer) {
            m_state.pending.push_back(std::move(event));
        } else if (!queueDuringOperation(std::move(event))) {
            // Once the queue overflows, the remaining lines of this read are dropped along with
            // the connection.
            return;
        }
    }
}

bool ControlConnection::queueDuringOperation(CommandLineReader::Event&& event) {
    // Example: with maxPendingLines at 50, the 51st line queued during one operation ends the
    // connection. A byte total over maxPendingBytes ends it the same way.
    if (m_state.pending.size() >= m_limits.maxPendingLines ||
        m_state.pendingBytes + event.line.size() > m_limits.maxPendingBytes) {
        // A client that keeps talking while its operation runs would make the queue grow without end.
        reply(reply::kServiceNotAvailable, reply::kTooManyCommands);
        m_state.pending.clear();
        m_state.pendingBytes = 0;
        m_state.controlClosed = true; // nothing more is read or answered
        m_transfer.requestAbort();    // the running operation ends at once, an upload without becoming the file
        m_state.closing = true;
        return false;
    }
    m_state.pendingBytes += event.line.size();
    m_state.pending.push_back(std::move(event));
    return true;
}

void ControlConnection::watchControl() {
    char buffer[4096];
    // Reads what the control socket has at the moment and returns on WouldBlock. The loop also
    // ends once controlClosed is set, which queueDuringOperation does on overflow.
    while (!m_state.controlClosed) {
        const auto got = m_socket.receive(buffer, sizeof buffer);
        if (got.status == IoStatus::Closed || got.status == IoStatus::Failed) {
            m_state.controlClosed = true;
            return;
        }
        if (got.status == IoStatus::WouldBlock) {
            return;
        }
        receiveCommandBytes(std::string_view(buffer, got.bytes), true);
    }
}

void ControlConnection::execute(const CommandLineReader::Event& event) {
    if (event.tooLong) {
        // An over-long line is answered here and never matched against the command table.
        reply(reply::kSyntaxError, reply::kLineTooLong);
        return;
    }
    const auto line = text::decodeLocal(event.line);
    const auto match = matchCommand(line, commandNames());
    if (!match) {
        reply(reply::kSyntaxError, unknownCommandText(line));
        return;
    }
    // Never null: the matched name comes from commandNames(), which mirrors the table.
    const CommandInfo* info = findCommand(match->name);
    if (info->needsLogin && !m_state.loggedIn) {
        reply(reply::kNotLoggedIn, reply::kNotLoggedInText);
        return;
    }
    // The login check comes first, so a client that has not logged in gets the not-logged-in reply
    // even for an argument holding a NUL.
    if (match->argument.find('\0') != std::string::npos) {
        // No name holds a NUL byte; the system would end the name there.
        reply(reply::kParameterError, reply::kSyntaxErrorInArguments);
        return;
    }
    // Handlers and reply() read these two fields. replied tells whether the handler answered
    // before returning or throwing.
    m_state.current = info;
    m_state.replied = false;
    try {
        (this->*info->handler)(CommandCall{*info, match->argument, line});
    } catch (const std::exception& e) {
        if (!m_state.replied) {
            // A FileAreaRefusal supplies its own code, and any other exception uses the table's
            // failure code. Either way, the exception text becomes the reply text.
            const auto* refusal = dynamic_cast<const FileAreaRefusal*>(&e);
            reply(refusal ? refusal->code() : info->failureCode, e.what());
        } else {
            // The command already answered; nothing can follow its reply, so the connection ends.
            m_state.closing = true;
        }
    }
    if (!m_state.replied) {
        // A handler that returns without replying gets the OK code with empty text, so every
        // command is answered.
        reply(reply::kOk, "");
    }
    // Checked after the reply, so the ABOR confirmation follows the answer to the command it cut
    // short.
    if (m_transfer.abortRequested()) {
        // ABOR came during a long command without a transfer (a wildcard search), which it cut short.
        m_transfer.takeAbort();
        reply(reply::kDataClosing, reply::kAborOk);
    }
    m_state.current = nullptr;
}

// --- Handlers of the commands that need no data connection ---

void ControlConnection::quit(const CommandCall&) {
    reply(reply::kClosing, reply::kGoodbye);
    m_state.closing = true;
}

void ControlConnection::noop(const CommandCall&) {
    reply(reply::kOk, reply::kNoopOk);
}

void ControlConnection::systemType(const CommandCall&) {
    reply(reply::kSystemType, reply::kSystemTypeText);
}

void ControlConnection::type(const CommandCall& call) {
    oneLetterSetting(call.argument, reply::kTypeSet);
}

void ControlConnection::structure(const CommandCall& call) {
    oneLetterSetting(call.argument, reply::kStructureSet);
}

void ControlConnection::printDirectory(const CommandCall&) {
    reply(reply::kPathCreated, formatMessage(reply::kWorkingDirectory, m_state.currentDirectory));
}

void ControlConnection::abort(const CommandCall&) {
    // During an operation, receiveCommandBytes takes ABOR itself, so this handler runs only when
    // nothing is in progress and reports success with nothing to stop.
    reply(reply::kDataClosing, reply::kAborOk);
}

void ControlConnection::deleteFile(const CommandCall& call) {
    // DELE's table entry needs no login, so the check is made here, with a file-action reply
    // instead of the not-logged-in one.
    if (!m_state.loggedIn) {
        return reply(reply::kActionNotTaken, reply::kFileActionNotTaken);
    }
    files().onDeleteFile(resolve(call.argument));
    reply(reply::kFileActionOk, reply::kFileActionDone);
}

void ControlConnection::renameFrom(const CommandCall& call) {
    // The source is only resolved here. Any failure comes from the hook that RNTO calls with it.
    m_state.renameSource = resolve(call.argument);
    reply(reply::kPending, reply::kPendingText);
}

void ControlConnection::renameTo(const CommandCall& call) {
    files().onRenameFile(m_state.renameSource, resolve(call.argument));
    reply(reply::kFileActionOk, "");
}

void ControlConnection::makeDirectory(const CommandCall& call) {
    auto directory = resolve(call.argument);
    files().onMakeDirectory(directory);
    reply(reply::kPathCreated, reply::kFileActionDone);
}

void ControlConnection::removeDirectory(const CommandCall& call) {
    auto directory = resolve(call.argument);
    files().onRemoveDirectory(directory);
    reply(reply::kFileActionOk, reply::kFileActionDone);
}

void ControlConnection::clientName(const CommandCall&) {
    reply(reply::kOk, reply::kNoted);
}

void ControlConnection::reinitialize(const CommandCall&) {
    // REIN resets only the EPSV ALL setting. Login, directory and other settings stay as they
    // were.
    m_state.epsvAll = false;
    reply(reply::kServiceReady, reply::kServiceReadyForNewUser);
}

void ControlConnection::checksum(const CommandCall&) {
    if (!m_state.loggedIn) {
        // XCRC also needs no login in the table. Once logged in, it replies OK with empty text.
        return reply(reply::kActionNotTaken, formatMessage(reply::kCommandNotImplemented, "XCRC"));
    }
    reply(reply::kOk, "");
}

void ControlConnection::refuseUnknown(const CommandCall& call) {
    // Uses the whole line, so these refused names are answered exactly as if they were not in the
    // table.
    reply(reply::kSyntaxError, unknownCommandText(call.line));
}

void ControlConnection::refuseNotImplemented(const CommandCall& call) {
    reply(reply::kNotImplemented, formatMessage(reply::kCommandNotImplemented, call.info.name));
}

void ControlConnection::refuseUnavailable(const CommandCall& call) {
    reply(reply::kActionNotTaken, formatMessage(reply::kCommandNotImplemented, call.info.name));
}

std::string ControlConnection::resolve(std::string_view argument) const {
    return resolvePath(argument, m_state.currentDirectory);
}

void ControlConnection::logOut() {
    // The session object is dropped. everLoggedIn stays true, so the login time does not start
    // again.
    m_state.loggedIn = false;
    m_state.files.reset();
}

FileAreaHooks& ControlConnection::files() const {
    if (!m_state.files) {
        // Thrown before any reply, so execute() answers with the failure code and this text.
        throw Error(std::string(reply::kNotLoggedInText)); // every caller needs a login; this is a safeguard
    }
    return *m_state.files;
}

void ControlConnection::user(const CommandCall& call) {
    const auto& argument = call.argument;
    // USER always ends any current login first, even before checking its argument.
    logOut();
    m_state.userState = ConnectionState::UserState::Named;
    if (argument.empty()) {
        // With an empty argument the state is still Named, and the name from an earlier USER is
        // kept for PASS.
        return reply(reply::kNeedAccount, reply::kNeedAccountText);
    }
    m_state.userName = argument;
    reply(reply::kNeedPassword, reply::kNeedPasswordText);
}

void ControlConnection::pass(const CommandCall& call) {
    const auto& argument = call.argument;
    logOut();
    // A PASS without any USER has already logged out any session before it is refused.
    if (m_state.userState == ConnectionState::UserState::None) {
        return reply(reply::kBadSequence, reply::kLoginWithUserFirst);
    }
    const std::string& address = m_state.peer.address;
    // A blocked address gets no password check at all, and the connection ends.
    if (m_loginGuard.blocked(address)) {
        reply(reply::kServiceNotAvailable, reply::kTooManyFailedLogins);
        m_state.closing = true;
        return;
    }
    // While passwords are being guessed server-wide, each check waits its turn; a turn that would come after
    // this connection's login time is not taken.
    const auto latest = m_state.everLoggedIn ? std::chrono::steady_clock::time_point::max() : m_state.loginDeadline;
    const auto turn = m_loginGuard.checkTurn(std::chrono::steady_clock::now(), latest);
    if (!turn) {
        reply(reply::kServiceNotAvailable, reply::kTooManyFailedLogins);
        m_state.closing = true;
        return;
    }
    // If the stop signal cuts the wait short, the connection ends with no reply. Setting replied
    // stops execute() from adding one.
    if (!sleepUnlessStopped(m_stop,
                            std::chrono::ceil<std::chrono::milliseconds>(*turn - std::chrono::steady_clock::now()))) {
        m_state.closing = true;
        m_state.replied = true;
        return;
    }
    if (auto session = m_area.onUserLogin(m_state.userName, argument)) {
        // After an earlier login, m_place already holds LoggedIn. The exchange fails with waiting
        // set to LoggedIn, and the login goes on. Only GivenUp ends the connection.
        if (Place waiting = Place::Waiting;
            !m_place.compare_exchange_strong(waiting, Place::LoggedIn) && waiting == Place::GivenUp) {
            m_state.closing = true; // its place went to a newcomer while the password was checked
            m_state.replied = true;
            return;
        }
        // Called only on the first login, so the manager takes this connection out of the address
        // count once.
        if (m_onLoggedIn && !m_state.everLoggedIn) {
            m_onLoggedIn();
        }
        // Lets the session's long operations ask whether the operation has been cancelled.
        session->setCancelCheck([this] { return operationCancelled(); });
        m_state.failedLogins = 0;
        // The login directory is set before the 230 so that a failing hook still answers the PASS.
        session->onAfterUserLogin(m_state.currentDirectory);
        m_state.files = std::move(session);
        m_state.loggedIn = true;
        m_state.everLoggedIn = true;
        return reply(reply::kLoggedIn, reply::kLoggedInText);
    }
    ++m_state.failedLogins;
    // failed() returns text only when this failure blocks the address, and that text is logged.
    if (const std::string blocked = m_loginGuard.failed(address); !blocked.empty()) {
        std::clog << "pagetally-server: " << blocked << std::endl;
    }
    // A refused password is answered late, on this connection only, to slow down guessing.
    if (!sleepUnlessStopped(m_stop, m_limits.failedPasswordDelay)) {
        m_state.closing = true;
        m_state.replied = true;
        return;
    }
    // The first and second refusals get the not-logged-in reply, and the third ends the
    // connection. Another USER does not reset the count; only a success does.
    if (m_state.failedLogins >= 3) {
        reply(reply::kServiceNotAvailable, reply::kServiceClosing);
        m_state.closing = true;
        return;
    }
    reply(reply::kNotLoggedIn, reply::kNotLoggedInText);
}

void ControlConnection::changeDirectory(const CommandCall& call) {
    const auto okText = call.info.command == Command::Xcwd ? reply::kXcwdOk : reply::kCwdOk;
    // The directory is committed only after the hook returns. If the hook throws, the current
    // directory stays as it was.
    auto directory = changeDirectoryTarget(call.argument, m_state.currentDirectory);
    files().onChangeDirectory(directory);
    m_state.currentDirectory = directory;
    reply(reply::kFileActionOk, okText);
}

void ControlConnection::changeToParent(const CommandCall&) {
    auto directory = resolve("../");
    files().onChangeDirectory(directory);
    m_state.currentDirectory = directory;
    reply(reply::kFileActionOk, formatMessage(reply::kWorkingDirectory, m_state.currentDirectory));
}

void ControlConnection::oneLetterSetting(const std::string& argument, std::string_view pattern) {
    // Only an argument of exactly one character is echoed, upper-cased, through the pattern. Any
    // other argument, even an empty one, still gets the OK code with empty text.
    if (text::charCount(argument) != 1) {
        return reply(reply::kOk, "");
    }
    reply(reply::kOk, formatMessage(pattern, text::toUpperAscii(argument)));
}

void ControlConnection::mode(const CommandCall& call) {
    const auto& argument = call.argument;
    if (text::charCount(argument) != 1) {
        return reply(reply::kOk, "");
    }
    const auto letter = text::toUpperAscii(argument);
    // Only S is accepted. Any other single letter is refused as not implemented, and an argument
    // of another length gets a plain OK.
    if (letter == "S") {
        return reply(reply::kOk, formatMessage(reply::kModeSet, letter));
    }
    reply(reply::kParameterNotImplemented, reply::kUnimplementedMode);
}

void ControlConnection::restart(const CommandCall& call) {
    const auto& argument = call.argument;
    // Any argument readCount rejects sets the offset to 0, which is still answered as pending.
    m_state.restartOffset = readCount(argument);
    reply(reply::kPending, reply::kPendingText);
}

void ControlConnection::allocate(const CommandCall& call) {
    const auto& argument = call.argument;
    const auto upper = text::toUpperAscii(argument);
    std::string sizeText;
    // A single character is read as the size, so "5" gives 5 and "X" gives 0. "R 100" gives 100.
    // "100" is refused because it is neither one character nor starts with "R ".
    if (text::charCount(upper) == 1) {
        sizeText = upper;
    } else if (upper.starts_with("R ")) {
        sizeText = upper.substr(2);
    } else {
        return reply(reply::kParameterNotImplemented, reply::kParameterNotImplementedText);
    }
    m_state.reservedSize = readCount(sizeText);
    reply(reply::kOk, reply::kAlloOk);
}

void ControlConnection::size(const CommandCall& call) {
    const auto& argument = call.argument;
    const auto bytes = files().onGetFileSize(resolve(argument));
    // A negative size from the hook means it could not give one.
    if (bytes < 0) {
        return reply(reply::kActionNotTaken, reply::kLocalError);
    }
    reply(reply::kFileStatus, intToText(bytes));
}

void ControlConnection::features(const CommandCall&) {
    // A fixed list in which only the MLST line changes, with the facts chosen by OPTS MLST.
    reply(reply::kSystemStatus,
          std::vector<std::string>{"Extensions supported:", "EPRT", "EPSV", "LIST -laT", "MLSD",
                                   featMlstLine(m_state.mlstFacts), "REST STREAM", "SITE ZONE", "SIZE", "SPSV",
                                   "STAT -laT", "TVFS", "Compliance Level: 20020901 (IETF mlst-16)",
                                   "End of extentions."},
          ReplyForm::Indented);
}

void ControlConnection::options(const CommandCall& call) {
    const auto& argument = call.argument;
    const auto space = argument.find(' ');
    // The first word is upper-cased for comparison, and the rest is kept as sent.
    const auto word = text::toUpperAscii(argument.substr(0, space));
    const std::string rest = space == std::string::npos ? std::string() : argument.substr(space + 1);
    if (word == "MLST") {
        const auto facts = parseMlstOptions(rest);
        if (!facts) {
            // Invalid options leave the facts chosen earlier in force.
            return reply(reply::kParameterError, reply::kInvalidMlstOptions);
        }
        m_state.mlstFacts = *facts;
        return reply(reply::kOk, mlstOptsReplyText(*facts));
    }
    if (word == "MODE") {
        const auto modeWord = text::toUpperAscii(rest.substr(0, rest.find(' ')));
        // OPTS MODE Z gets an OK with empty text. Any other mode falls through to "not
        // recognised".
        if (modeWord == "Z") {
            return reply(reply::kOk, "");
        }
    }
    reply(reply::kParameterError, reply::kOptionNotRecognized);
}

void ControlConnection::help(const CommandCall& call) {
    const auto& argument = call.argument;
    if (argument.empty()) {
        return reply(reply::kHelp, helpListing());
    }
    // The whole argument is upper-cased, so "help user" finds USER, but "HELP USER X" finds
    // nothing.
    const auto name = text::toUpperAscii(argument);
    const CommandInfo* info = findCommand(name);
    // Entries with empty help are reported as unknown here too, even though they run as commands.
    if (info == nullptr || info->help.empty()) {
        return reply(reply::kNotImplemented, formatMessage(reply::kUnknownHelpCommand, name));
    }
    reply(reply::kHelp, info->help);
}

void ControlConnection::site(const CommandCall& call) {
    const auto& argument = call.argument;
    const auto match = matchCommand(argument, siteCommandNames());
    if (!match) {
        // The prefix makes the first word "SITE", so only that word is upper-cased: "SITE foo bar"
        // keeps "foo bar" as sent.
        return reply(reply::kSyntaxError, unknownCommandText("SITE " + argument));
    }
    const SiteCommandInfo* info = nullptr;
    // A match always comes from siteCommandNames(), which mirrors this table, so info is set once
    // the loop ends.
    for (const auto& entry : siteCommandTable()) {
        if (entry.name == match->name) {
            info = &entry;
        }
    }
    if (info->needsLogin && !m_state.loggedIn) {
        return reply(reply::kNotLoggedIn, reply::kNotLoggedInText);
    }
    switch (info->command) {
    case SiteCommand::Zone: {
        const long minutes = localOffsetMinutes();
        // The sign of the offset picks the pattern, and the number is inserted with its minus sign
        // when negative.
        return reply(210,
                     formatMessage(minutes < 0 ? reply::kZoneNegative : reply::kZonePositive, std::to_string(minutes)));
    }
    case SiteCommand::Help: {
        std::vector<std::string> lines{std::string(reply::kSiteHelpHeader)};
        // SITE HELP lists ZONE alone, in the same row layout as HELP.
        for (auto& row : helpRows({"ZONE"})) {
            lines.push_back(std::move(row));
        }
        return reply(reply::kHelp, lines);
    }
    case SiteCommand::Attrib:
    case SiteCommand::Chmod:
    case SiteCommand::Dirstyle:
        return reply(reply::kSyntaxError, reply::kInvalidSiteCommand);
    case SiteCommand::Umask:
        return reply(reply::kActionNotTaken, formatMessage(reply::kCommandNotImplemented, "UMASK"));
    case SiteCommand::Chown:
    case SiteCommand::Chgrp:
        // CHOWN and CHGRP change nothing and answer OK with empty text.
        return reply(reply::kOk, "");
    case SiteCommand::Utime:
        return reply(reply::kOk, reply::kDateTimeChanged);
    }
}

} // namespace pt::ftp
