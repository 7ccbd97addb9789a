/*
 * Names the numeric FTP reply codes and fixed reply texts in one place. A code's first digit gives
 * its class: 1 is preliminary, 2 complete, 3 needing more input, 4 a transient failure and 5 a
 * permanent one. emptyReplyText keys on this digit for code-only replies. Texts holding %s are
 * templates with one slot for a value, while the rest go out as they stand and formatReply adds
 * the code and line endings.
 */
#pragma once
// Reply codes and the fixed reply texts of the FTP engine, so that command handlers read as behaviour.

#include <string_view>

namespace pt::ftp::reply {

// Codes.
inline constexpr int kNone = 0; // a reply without a code: its text lines go out bare
// Codes from 110 to 150 are preliminary replies, sent before the outcome of a data transfer is
// known.
inline constexpr int kRestartMarker = 110;
inline constexpr int kDataOpening = 125;
inline constexpr int kFileStatusOk = 150;
// Codes from 200 to 257 report a completed action.
inline constexpr int kOk = 200;
inline constexpr int kZone = 210;
inline constexpr int kSystemStatus = 211;
inline constexpr int kFileStatus = 213;
inline constexpr int kHelp = 214;
inline constexpr int kSystemType = 215;
inline constexpr int kServiceReady = 220;
inline constexpr int kClosing = 221;
inline constexpr int kDataClosing = 226;
inline constexpr int kPassive = 227;
inline constexpr int kExtendedPassive = 229;
inline constexpr int kLoggedIn = 230;
inline constexpr int kFileActionOk = 250;
inline constexpr int kPathCreated = 257;
// The 3xx codes ask the client for the next command of a sequence, such as a password after USER.
inline constexpr int kNeedPassword = 331;
inline constexpr int kNeedAccount = 332;
inline constexpr int kPending = 350;
// The 4xx codes report failures that may succeed if retried.
inline constexpr int kServiceNotAvailable = 421;
inline constexpr int kCantOpenData = 425;
inline constexpr int kTransferAborted = 426;
inline constexpr int kListFailed = 450;
inline constexpr int kInsufficientStorage = 452;
// The 5xx codes report permanent failures.
inline constexpr int kSyntaxError = 500;
inline constexpr int kParameterError = 501;
inline constexpr int kNotImplemented = 502;
inline constexpr int kBadSequence = 503;
inline constexpr int kParameterNotImplemented = 504;
inline constexpr int kNotLoggedIn = 530;
inline constexpr int kActionNotTaken = 550;
inline constexpr int kPageTypeUnknown = 551;
// This is the code that LocalFileStream::write throws when an armed size limit would be passed,
// paired with kExceededStorageText.
inline constexpr int kExceededStorage = 552;
inline constexpr int kProtocolNotSupported = 522;

// Texts of the connection and the login.
inline constexpr std::string_view kGreeting = "Indy FTP Server ready.";
// Like the other texts carrying %s, this holds one slot that is filled before sending.
inline constexpr std::string_view kUnknownCommand = "'%s': command not understood.";
inline constexpr std::string_view kLineTooLong = "Command line too long.";
inline constexpr std::string_view kIdleTimeout = "Idle timeout, closing control connection.";
// kTooManyConnections covers the overall connection limit, while kTooManyFromAddress covers a
// limit counted per client address.
inline constexpr std::string_view kTooManyConnections = "Too many connections, try again later.";
inline constexpr std::string_view kTooManyFromAddress = "Too many connections from your address, try again later.";
// kLoginTimeout applies before login completes, while kIdleTimeout applies to an open session left
// silent.
inline constexpr std::string_view kLoginTimeout = "Login time-out, closing control connection.";
inline constexpr std::string_view kTooManyFailedLogins = "Too many failed logins, try again later.";
inline constexpr std::string_view kSyntaxErrorInArguments = "Syntax error in parameters or arguments.";
inline constexpr std::string_view kTooManyCommands = "Too many commands, closing control connection.";
inline constexpr std::string_view kNeedAccountText = "Need account for login.";
inline constexpr std::string_view kNeedPasswordText = "User name okay, need password.";
inline constexpr std::string_view kLoginWithUserFirst = "Login with USER first.";
inline constexpr std::string_view kLoggedInText = "User logged in, proceed.";
inline constexpr std::string_view kNotLoggedInText = "Not logged in.";
inline constexpr std::string_view kServiceClosing = "Service not available, closing control connection.";
inline constexpr std::string_view kGoodbye = "Goodbye.";
inline constexpr std::string_view kBindFailed = "Could not bind socket. Address and port are already in use.";

// Texts of the command set.
inline constexpr std::string_view kNoopOk = "NOOP Command successful.";
inline constexpr std::string_view kNoted = "Noted.";
// This is the conventional SYST answer, a Unix-style system with 8-bit bytes.
inline constexpr std::string_view kSystemTypeText = "UNIX Type: L8";
inline constexpr std::string_view kTypeSet = "Type set to %s.";
inline constexpr std::string_view kStructureSet = "Structure set to %s.";
inline constexpr std::string_view kModeSet = "Mode set to %s.";
inline constexpr std::string_view kUnimplementedMode = "Unimplemented mode.";
inline constexpr std::string_view kWorkingDirectory = "\"%s\" is working directory.";
inline constexpr std::string_view kCwdOk = "CWD Command successful.";
// kXcwdOk gives the XCWD alias its own success text that names that command.
inline constexpr std::string_view kXcwdOk = "XCWD Command successful.";
inline constexpr std::string_view kAborOk = "ABOR Command successful.";
inline constexpr std::string_view kPendingText = "Requested file action pending further information.";
inline constexpr std::string_view kAlloOk = "ALLO Command successful.";
inline constexpr std::string_view kParameterNotImplementedText = "Command not implemented for that parameter.";
inline constexpr std::string_view kLocalError = "Requested action aborted: local error in processing.";
inline constexpr std::string_view kFileActionNotTaken = "Requested file action not taken.";
inline constexpr std::string_view kFileActionDone = "Requested file action okay, completed.";
inline constexpr std::string_view kOptionNotRecognized = "Option not recognized.";
inline constexpr std::string_view kInvalidMlstOptions = "Invalid MLST options";
inline constexpr std::string_view kServiceReadyForNewUser = "Service ready for new user.";
inline constexpr std::string_view kCommandNotImplemented = "\"%s\" Command not implemented.";
inline constexpr std::string_view kUnknownHelpCommand = "Unknown command %s.";
inline constexpr std::string_view kHelpHeader =
    "The following commands are recognized (* => unimplemented, + => extension).";
inline constexpr std::string_view kSiteHelpHeader = "The following SITE commands are supported:";
inline constexpr std::string_view kInvalidSiteCommand = "Invalid SITE command.";
inline constexpr std::string_view kDateTimeChanged = "Date/time changed okay.";
// kZonePositive writes the "+" itself, while kZoneNegative has none, so the inserted text must
// already carry its minus sign.
inline constexpr std::string_view kZonePositive = "UTC+%s";
inline constexpr std::string_view kZoneNegative = "UTC%s";
// This is the closing line of a multi-line STAT reply.
inline constexpr std::string_view kEndOfStatus = "End of Status";

// Texts of the data side (the address commands' refusals are in DataAddress.h).
inline constexpr std::string_view kPortOk = "PORT Command successful.";
inline constexpr std::string_view kEprtOk = "EPRT Command successful.";
// After EPSV ALL, the other commands that set up a data address are refused, and the slot takes
// the refused command's name.
inline constexpr std::string_view kNotAllowedAfterEpsvAll = "%s not allowed after EPSV ALL";
inline constexpr std::string_view kPassiveIpv4Only = "PASV is for IPv4 only; use EPSV.";
inline constexpr std::string_view kCantOpenDataText = "Can't open data connection.";
inline constexpr std::string_view kTransferAbortedText = "Data connection closed abnormally.";
inline constexpr std::string_view kDataClosingText = "Closing data connection.";
inline constexpr std::string_view kAboutToOpen = "File status okay; about to open data connection.";
// kStouFile is how STOU reports the name it chose for the stored file.
inline constexpr std::string_view kStouFile = "FILE: %s";
// kListOpening opens the data connection for LIST's long format, and kNameListOpening does the
// same for NLST's names.
inline constexpr std::string_view kListOpening = "Opening ASCII mode data connection for /bin/ls.";
inline constexpr std::string_view kNameListOpening = "Opening ASCII mode data connection for file list.";
inline constexpr std::string_view kInsufficientStorageText = "Insufficient storage space in system.";
inline constexpr std::string_view kExceededStorageText = "Exceeded storage allocation.";
// kTooDeep's slot takes the depth limit counted below the root.
inline constexpr std::string_view kTooDeep = "Folders go no deeper than %s levels below the root.";
// kMlstBegin and kMlstEnd frame the facts line of a multi-line MLST reply, as its first and last
// lines.
inline constexpr std::string_view kMlstBegin = "Begin";
inline constexpr std::string_view kMlstEnd = "End";

} // namespace pt::ftp::reply
