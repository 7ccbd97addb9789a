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
    return local.tm_gmtoff / 60;
}

} // namespace

ControlConnection::ControlConnection(Socket socket, FileArea& area, const ServerLimits& limits, const StopSignal& stop,
                                     LoginGuard& loginGuard)
    : m_socket(std::move(socket)), m_area(area), m_limits(limits), m_stop(stop), m_loginGuard(loginGuard),
      m_loginDeadline(std::chrono::steady_clock::now() + limits.loginTimeout), m_reader(limits.maxCommandLine) {}

void ControlConnection::refuse(std::string_view text) {
    reply(reply::kServiceNotAvailable, text);
    std::lock_guard lock(m_socketMutex);
    m_socket.close();
}

bool ControlConnection::giveUpPlace() {
    Place waiting = Place::Waiting;
    if (!m_place.compare_exchange_strong(waiting, Place::GivenUp)) {
        return false;
    }
    // Wakes run() wherever it waits on the client (reading, or sending to a client that does not read).
    std::lock_guard lock(m_socketMutex);
    m_socket.shutdownBoth();
    return true;
}

void ControlConnection::run() {
    m_local = m_socket.localAddress();
    m_peer = m_socket.peerAddress();
    reply(reply::kServiceReady, reply::kGreeting);
    while (!m_closing && !m_stop.raised() && m_place.load() != Place::GivenUp) {
        if (!m_everLoggedIn && std::chrono::steady_clock::now() >= m_loginDeadline) {
            // Whatever it sends, a connection that does not log in gives its place up.
            reply(reply::kServiceNotAvailable, reply::kLoginTimeout);
            break;
        }
        if (!m_pending.empty()) {
            const auto event = std::move(m_pending.front());
            m_pending.pop_front();
            m_pendingBytes -= std::min(m_pendingBytes, event.line.size());
            execute(event);
            continue;
        }
        if (m_controlClosed || !readCommands()) {
            break;
        }
    }
    m_state.dataChannel.drop();
    std::lock_guard lock(m_socketMutex);
    m_socket.close();
}

std::chrono::milliseconds ControlConnection::controlSendLimit() const {
    using namespace std::chrono;
    const auto limit = duration_cast<milliseconds>(m_limits.dataIdleTimeout);
    if (m_everLoggedIn) {
        return limit;
    }
    // A client that never reads its replies must not outstay the login time while a reply waits to be sent.
    const auto left = duration_cast<milliseconds>(m_loginDeadline - steady_clock::now());
    return std::clamp(left, milliseconds(0), limit);
}

void ControlConnection::reply(int code, std::string_view text, ReplyForm form) {
    reply(code, splitReplyLines(text), form);
}

void ControlConnection::reply(int code, const std::vector<std::string>& lines, ReplyForm form) {
    m_replied = true;
    if (!m_controlClosed) {
        sendControl(formatReply(code, lines, form));
    }
}

bool ControlConnection::readCommands() {
    using namespace std::chrono;
    auto wait = duration_cast<milliseconds>(m_limits.idleTimeout);
    const bool loginDue = !m_everLoggedIn && m_loginDeadline - steady_clock::now() < wait;
    if (loginDue) {
        wait = std::max(milliseconds(0), duration_cast<milliseconds>(m_loginDeadline - steady_clock::now()));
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
    char buffer[4096];
    const long n = m_socket.receive(buffer, sizeof buffer);
    if (n == 0 || n == -2) {
        m_controlClosed = true;
        return false;
    }
    if (n > 0) {
        receiveCommandBytes(std::string_view(buffer, static_cast<std::size_t>(n)), false);
    }
    return true;
}

void ControlConnection::receiveCommandBytes(std::string_view bytes, bool duringTransfer) {
    std::vector<CommandLineReader::Event> events;
    std::string answer;
    m_reader.feed(bytes, events, answer);
    if (!answer.empty() && !m_socket.sendAll(answer, m_stop, controlSendLimit())) {
        m_controlClosed = true;
    }
    for (auto& event : events) {
        if (duringTransfer && !event.tooLong) {
            // ABOR and STAT act at once during an operation; every other line waits for its end.
            const auto line = text::decodeLocal(event.line);
            const auto match = matchCommand(line, commandNames());
            if (match && match->name == "ABOR") {
                m_abortRequested = true;
                continue;
            }
            if (match && match->name == "STAT") {
                reply(reply::kSystemStatus, reply::kEndOfStatus);
                continue;
            }
        }
        if (!duringTransfer) {
            m_pending.push_back(std::move(event));
        } else if (!queueDuringOperation(std::move(event))) {
            return;
        }
    }
}

bool ControlConnection::queueDuringOperation(CommandLineReader::Event&& event) {
    if (m_pending.size() >= m_limits.maxPendingLines || m_pendingBytes + event.line.size() > m_limits.maxPendingBytes) {
        // A client that keeps talking while its operation runs would make the queue grow without end.
        reply(reply::kServiceNotAvailable, reply::kTooManyCommands);
        m_pending.clear();
        m_pendingBytes = 0;
        m_controlClosed = true;  // nothing more is read or answered
        m_abortRequested = true; // the running operation ends at once, an upload without becoming the file
        m_closing = true;
        return false;
    }
    m_pendingBytes += event.line.size();
    m_pending.push_back(std::move(event));
    return true;
}

void ControlConnection::watchControl() {
    char buffer[4096];
    while (!m_controlClosed) {
        const long n = m_socket.receive(buffer, sizeof buffer);
        if (n == 0 || n == -2) {
            m_controlClosed = true;
            return;
        }
        if (n < 0) {
            return;
        }
        receiveCommandBytes(std::string_view(buffer, static_cast<std::size_t>(n)), true);
    }
}

void ControlConnection::execute(const CommandLineReader::Event& event) {
    if (event.tooLong) {
        reply(reply::kSyntaxError, reply::kLineTooLong);
        return;
    }
    const auto line = text::decodeLocal(event.line);
    const auto match = matchCommand(line, commandNames());
    if (!match) {
        reply(reply::kSyntaxError, unknownCommandText(line));
        return;
    }
    const CommandInfo* info = findCommand(match->name);
    if (info->needsLogin && !m_state.loggedIn) {
        reply(reply::kNotLoggedIn, reply::kNotLoggedInText);
        return;
    }
    if (match->argument.find('\0') != std::string::npos) {
        // No name holds a NUL byte; the system would end the name there.
        reply(reply::kParameterError, reply::kSyntaxErrorInArguments);
        return;
    }
    m_current = info;
    m_replied = false;
    try {
        dispatch(*info, match->argument, line);
    } catch (const std::exception& e) {
        if (!m_replied) {
            const auto* refusal = dynamic_cast<const FileAreaRefusal*>(&e);
            reply(refusal ? refusal->code() : info->failureCode, e.what());
        } else {
            // The command already answered; nothing can follow its reply, so the connection ends.
            m_closing = true;
        }
    }
    if (!m_replied) {
        reply(reply::kOk, "");
    }
    if (m_abortRequested) {
        // ABOR came during a long command without a transfer (a wildcard search), which it cut short.
        m_abortRequested = false;
        reply(reply::kDataClosing, reply::kAborOk);
    }
    m_current = nullptr;
}

void ControlConnection::dispatch(const CommandInfo& info, const std::string& argument, const std::string& line) {
    using enum Command;
    switch (info.command) {
    case User:
        return user(argument);
    case Pass:
        return pass(argument);
    case Quit:
        reply(reply::kClosing, reply::kGoodbye);
        m_closing = true;
        return;
    case Noop:
        return reply(reply::kOk, reply::kNoopOk);
    case Syst:
        return reply(reply::kSystemType, reply::kSystemTypeText);
    case Type:
        return oneLetterSetting(argument, reply::kTypeSet);
    case Stru:
        return oneLetterSetting(argument, reply::kStructureSet);
    case Mode:
        return mode(argument);
    case Pwd:
    case Xpwd:
        return reply(reply::kPathCreated, formatMessage(reply::kWorkingDirectory, m_state.currentDirectory));
    case Cwd:
        return changeDirectory(argument, reply::kCwdOk);
    case Xcwd:
        return changeDirectory(argument, reply::kXcwdOk);
    case Cdup:
    case Xcup:
        return changeToParent();
    case Port:
        return port(argument);
    case Eprt:
        return extendedPort(argument);
    case Pasv:
    case PaSw:
        return passive(info.name);
    case Epsv:
        return extendedPassive(argument);
    case Spsv:
        return singlePortPassive();
    case List:
    case Nlst:
        return list(info.command, argument);
    case Mlsd:
        return machineListDirectory(argument);
    case Mlst:
        return machineListEntry(argument);
    case Stat:
        return status(argument);
    case Retr:
        return retrieve(argument);
    case Stor:
    case Appe:
    case Stou:
        return store(info.command, argument);
    case Abor:
        return reply(reply::kDataClosing, reply::kAborOk);
    case Rest:
        return restart(argument);
    case Allo:
        return allocate(argument);
    case Size:
        return size(argument);
    case Dele:
        if (!m_state.loggedIn) {
            return reply(reply::kActionNotTaken, reply::kFileActionNotTaken);
        }
        files().onDeleteFile(resolve(argument));
        return reply(reply::kFileActionOk, reply::kFileActionDone);
    case Rnfr:
        m_state.renameSource = resolve(argument);
        return reply(reply::kPending, reply::kPendingText);
    case Rnto:
        files().onRenameFile(m_state.renameSource, resolve(argument));
        return reply(reply::kFileActionOk, "");
    case Mkd:
    case Xmkd: {
        auto directory = resolve(argument);
        files().onMakeDirectory(directory);
        return reply(reply::kPathCreated, reply::kFileActionDone);
    }
    case Rmd:
    case Xrmd: {
        auto directory = resolve(argument);
        files().onRemoveDirectory(directory);
        return reply(reply::kFileActionOk, reply::kFileActionDone);
    }
    case Feat:
        return features();
    case Opts:
        return options(argument);
    case Help:
        return help(argument);
    case Site:
        return site(argument);
    case Clnt:
        return reply(reply::kOk, reply::kNoted);
    case Rein:
        m_state.epsvAll = false;
        return reply(reply::kServiceReady, reply::kServiceReadyForNewUser);
    case Xcrc:
        if (!m_state.loggedIn) {
            return reply(reply::kActionNotTaken, formatMessage(reply::kCommandNotImplemented, "XCRC"));
        }
        return reply(reply::kOk, "");
    case Mfmt:
    case Mfct:
    case Md5:
    case Mmd5:
    case RefusedUnknown:
        return reply(reply::kSyntaxError, unknownCommandText(line));
    case RefusedNotImplemented:
        return reply(reply::kNotImplemented, formatMessage(reply::kCommandNotImplemented, info.name));
    case RefusedUnavailable:
        return reply(reply::kActionNotTaken, formatMessage(reply::kCommandNotImplemented, info.name));
    }
}

std::string ControlConnection::resolve(std::string_view argument) const {
    return resolvePath(argument, m_state.currentDirectory);
}

void ControlConnection::logOut() {
    m_state.loggedIn = false;
    m_state.files.reset();
}

FileAreaHooks& ControlConnection::files() const {
    if (!m_state.files) {
        throw Error(std::string(reply::kNotLoggedInText)); // every caller needs a login; this is a safeguard
    }
    return *m_state.files;
}

void ControlConnection::user(const std::string& argument) {
    logOut();
    m_state.userState = ConnectionState::UserState::Named;
    if (argument.empty()) {
        return reply(reply::kNeedAccount, reply::kNeedAccountText);
    }
    m_state.userName = argument;
    reply(reply::kNeedPassword, reply::kNeedPasswordText);
}

void ControlConnection::pass(const std::string& argument) {
    logOut();
    if (m_state.userState == ConnectionState::UserState::None) {
        return reply(reply::kBadSequence, reply::kLoginWithUserFirst);
    }
    const std::string& address = m_peer.address;
    if (m_loginGuard.blocked(address)) {
        reply(reply::kServiceNotAvailable, reply::kTooManyFailedLogins);
        m_closing = true;
        return;
    }
    // While passwords are being guessed server-wide, each check waits its turn; a turn that would come after
    // this connection's login time is not taken.
    const auto latest = m_everLoggedIn ? std::chrono::steady_clock::time_point::max() : m_loginDeadline;
    const auto turn = m_loginGuard.checkTurn(std::chrono::steady_clock::now(), latest);
    if (!turn) {
        reply(reply::kServiceNotAvailable, reply::kTooManyFailedLogins);
        m_closing = true;
        return;
    }
    if (!sleepUnlessStopped(m_stop,
                            std::chrono::ceil<std::chrono::milliseconds>(*turn - std::chrono::steady_clock::now()))) {
        m_closing = true;
        m_replied = true;
        return;
    }
    if (auto session = m_area.onUserLogin(m_state.userName, argument)) {
        if (Place waiting = Place::Waiting;
            !m_place.compare_exchange_strong(waiting, Place::LoggedIn) && waiting == Place::GivenUp) {
            m_closing = true; // its place went to a newcomer while the password was checked
            m_replied = true;
            return;
        }
        if (m_onLoggedIn && !m_everLoggedIn) {
            m_onLoggedIn();
        }
        session->setCancelCheck([this] { return operationCancelled(); });
        m_state.failedLogins = 0;
        // The login directory is set before the 230 so that a failing hook still answers the PASS.
        session->onAfterUserLogin(m_state.currentDirectory);
        m_state.files = std::move(session);
        m_state.loggedIn = true;
        m_everLoggedIn = true;
        return reply(reply::kLoggedIn, reply::kLoggedInText);
    }
    ++m_state.failedLogins;
    if (const std::string blocked = m_loginGuard.failed(address); !blocked.empty()) {
        std::clog << "pagetally-server: " << blocked << std::endl;
    }
    // A refused password is answered late, on this connection only, to slow down guessing.
    if (!sleepUnlessStopped(m_stop, m_limits.failedPasswordDelay)) {
        m_closing = true;
        m_replied = true;
        return;
    }
    if (m_state.failedLogins >= 3) {
        reply(reply::kServiceNotAvailable, reply::kServiceClosing);
        m_closing = true;
        return;
    }
    reply(reply::kNotLoggedIn, reply::kNotLoggedInText);
}

void ControlConnection::changeDirectory(const std::string& argument, std::string_view okText) {
    auto directory = changeDirectoryTarget(argument, m_state.currentDirectory);
    files().onChangeDirectory(directory);
    m_state.currentDirectory = directory;
    reply(reply::kFileActionOk, okText);
}

void ControlConnection::changeToParent() {
    auto directory = resolve("../");
    files().onChangeDirectory(directory);
    m_state.currentDirectory = directory;
    reply(reply::kFileActionOk, formatMessage(reply::kWorkingDirectory, m_state.currentDirectory));
}

void ControlConnection::oneLetterSetting(const std::string& argument, std::string_view pattern) {
    if (text::charCount(argument) != 1) {
        return reply(reply::kOk, "");
    }
    reply(reply::kOk, formatMessage(pattern, text::toUpperAscii(argument)));
}

void ControlConnection::mode(const std::string& argument) {
    if (text::charCount(argument) != 1) {
        return reply(reply::kOk, "");
    }
    const auto letter = text::toUpperAscii(argument);
    if (letter == "S") {
        return reply(reply::kOk, formatMessage(reply::kModeSet, letter));
    }
    reply(reply::kParameterNotImplemented, reply::kUnimplementedMode);
}

void ControlConnection::restart(const std::string& argument) {
    m_state.restartOffset = readCount(argument);
    reply(reply::kPending, reply::kPendingText);
}

void ControlConnection::allocate(const std::string& argument) {
    const auto upper = text::toUpperAscii(argument);
    std::string sizeText;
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

void ControlConnection::size(const std::string& argument) {
    const auto bytes = files().onGetFileSize(resolve(argument));
    if (bytes < 0) {
        return reply(reply::kActionNotTaken, reply::kLocalError);
    }
    reply(reply::kFileStatus, intToText(bytes));
}

void ControlConnection::features() {
    reply(reply::kSystemStatus,
          std::vector<std::string>{"Extensions supported:", "EPRT", "EPSV", "LIST -laT", "MLSD",
                                   featMlstLine(m_state.mlstFacts), "REST STREAM", "SITE ZONE", "SIZE", "SPSV",
                                   "STAT -laT", "TVFS", "Compliance Level: 20020901 (IETF mlst-16)",
                                   "End of extentions."},
          ReplyForm::Indented);
}

void ControlConnection::options(const std::string& argument) {
    const auto space = argument.find(' ');
    const auto word = text::toUpperAscii(argument.substr(0, space));
    const std::string rest = space == std::string::npos ? std::string() : argument.substr(space + 1);
    if (word == "MLST") {
        const auto facts = parseMlstOptions(rest);
        if (!facts) {
            return reply(reply::kParameterError, reply::kInvalidMlstOptions);
        }
        m_state.mlstFacts = *facts;
        return reply(reply::kOk, mlstOptsReplyText(*facts));
    }
    if (word == "MODE") {
        const auto modeWord = text::toUpperAscii(rest.substr(0, rest.find(' ')));
        if (modeWord == "Z") {
            return reply(reply::kOk, "");
        }
    }
    reply(reply::kParameterError, reply::kOptionNotRecognized);
}

void ControlConnection::help(const std::string& argument) {
    if (argument.empty()) {
        return reply(reply::kHelp, helpListing());
    }
    const auto name = text::toUpperAscii(argument);
    const CommandInfo* info = findCommand(name);
    if (info == nullptr || info->help.empty()) {
        return reply(reply::kNotImplemented, formatMessage(reply::kUnknownHelpCommand, name));
    }
    reply(reply::kHelp, info->help);
}

void ControlConnection::site(const std::string& argument) {
    const auto match = matchCommand(argument, siteCommandNames());
    if (!match) {
        return reply(reply::kSyntaxError, unknownCommandText("SITE " + argument));
    }
    const SiteCommandInfo* info = nullptr;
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
        return reply(210,
                     formatMessage(minutes < 0 ? reply::kZoneNegative : reply::kZonePositive, std::to_string(minutes)));
    }
    case SiteCommand::Help: {
        std::vector<std::string> lines{std::string(reply::kSiteHelpHeader)};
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
        return reply(reply::kOk, "");
    case SiteCommand::Utime:
        return reply(reply::kOk, reply::kDateTimeChanged);
    }
}

} // namespace pt::ftp
