/*
 * Holds the command table and the SITE subcommand table as constant arrays, and derives from them
 * the name lists that matchCommand searches, the lookup by matched name and the HELP listing. A
 * line is first matched against commandNames(), whose order and length equal the table's. The
 * returned name is then looked up with findCommand to reach its login rule, failure code and
 * handler. Because matchCommand hands back the table's own spelling, findCommand can compare
 * exactly, without folding case. HELP is built from the help column: entries with empty help are
 * left out, and entries marked unimplemented get a star.
 */
#include "ftp/CommandTable.h"

#include "ftp/ControlConnection.h"
#include "ftp/ReplyCodes.h"

#include <algorithm>
#include <array>

namespace pt::ftp {

namespace {

// clang-format off
constexpr SiteCommandInfo kSiteCommands[] = {
    {"ZONE", SiteCommand::Zone, false},         {"HELP", SiteCommand::Help, true},
    {"ATTRIB", SiteCommand::Attrib, true},      {"CHMOD", SiteCommand::Chmod, true},
    {"DIRSTYLE", SiteCommand::Dirstyle, false}, {"UMASK", SiteCommand::Umask, true},
    {"CHOWN", SiteCommand::Chown, true},        {"CHGRP", SiteCommand::Chgrp, true},
    {"UTIME", SiteCommand::Utime, true},
};
// clang-format on

template <std::size_t N, typename T> constexpr std::array<std::string_view, N> namesOf(const T (&table)[N]) {
    // Runs at compile time and copies the name column of a table into an array of the same length,
    // so the SITE names keep the table's order and count.
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) {
        names[i] = table[i].name;
    }
    return names;
}

// A namespace-scope constexpr array, so siteCommandNames() can return a span over it with no
// initialisation at run time.
constexpr auto kSiteCommandNames = namesOf(kSiteCommands);

// Pads with spaces up to the width but never truncates. A name of ten or more characters is kept
// whole, and the next name follows it with no space between.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

// A function-local static constexpr array, so the returned span stays valid for the whole program.
// execute() checks the needsLogin column before calling the handler. It uses failureCode as the
// reply code when the handler throws before replying, unless the exception carries its own code.
// Several names share one handler (PWD and XPWD, LIST and NLST, STOR, APPE and STOU). Such a
// handler can tell them apart by the entry in its CommandCall, as changeDirectory does for XCWD.
std::span<const CommandInfo> commandTable() {
    // The handler column names private members of the connection; this function is its friend, so the table is
    // the one place outside the connection that names them.
    using C = ControlConnection;
    using enum Command;
    // clang-format off
    static constexpr CommandInfo kCommands[] = {
        {"USER", User, false, 500, &C::user, "Syntax: USER <sp> username"},
        {"PASS", Pass, false, 503, &C::pass, "Syntax: PASS <sp> password"},
        {"QUIT", Quit, false, 500, &C::quit, "Syntax: QUIT (terminate service)"},
        {"NOOP", Noop, false, 550, &C::noop, "Syntax: NOOP"},
        {"SYST", Syst, true, 501, &C::systemType, "Syntax: SYST (get type of operating system)"},
        {"TYPE", Type, true, 500, &C::type, "Syntax: TYPE <sp> [ A | E | I | L ]"},
        {"STRU", Stru, true, 500, &C::structure, "Syntax: STRU (specify file structure)"},
        {"MODE", Mode, true, 501, &C::mode, "Syntax: MODE (specify transfer mode)"},
        {"PWD", Pwd, true, 550, &C::printDirectory, "Syntax: PWD (return current directory)"},
        {"XPWD", Xpwd, true, 502, &C::printDirectory, "Syntax: PWD (return current directory)"},
        {"CWD", Cwd, true, 550, &C::changeDirectory, "Syntax: CWD [ <sp> directory-name ]"},
        {"XCWD", Xcwd, true, 550, &C::changeDirectory, "Syntax: XCWD [ <sp> directory-name ]"},
        {"CDUP", Cdup, true, 550, &C::changeToParent, "Syntax: CDUP (change to parent directory)"},
        {"XCUP", Xcup, true, 551, &C::changeToParent, "Syntax: XCUP (change to parent directory)"},
        {"PORT", Port, true, 500, &C::port, "Syntax: PORT <sp> b0, b1, b2, b3, b4"},
        {"EPRT", Eprt, true, 501, &C::extendedPort, "Syntax: EPRT <sp> |proto|addr|port|"},
        {"PASV", Pasv, true, 500, &C::passive, "Syntax: PASV (returns address/port)"},
        {"P@SW", PaSw, true, 500, &C::passive, ""},
        {"EPSV", Epsv, true, 501, &C::extendedPassive, "Syntax: EPSV (returns port |||port|)"},
        {"SPSV", Spsv, true, 500, &C::singlePortPassive, "Syntax: SPSV (returns port)"},
        {"LIST", List, true, 450, &C::list, "Syntax: LIST [ <sp> path-name ]"},
        {"NLST", Nlst, true, 450, &C::list, "Syntax: NLST [ <sp> path-name ]"},
        {"MLSD", Mlsd, true, 550, &C::machineListDirectory, "Syntax: MLSD [ <sp> path-name ]"},
        {"MLST", Mlst, true, 550, &C::machineListEntry, "Syntax: MLST [ <sp> path-name ]"},
        {"STAT", Stat, true, 450, &C::status, "Syntax: STAT [ <sp> path-name ]"},
        {"RETR", Retr, true, 550, &C::retrieve, "Syntax: RETR <sp> file-name"},
        {"STOR", Stor, true, 551, &C::store, "Syntax: STOR <sp> file-name"},
        {"APPE", Appe, true, 550, &C::store, "Syntax: APPE <sp> file-name"},
        {"STOU", Stou, true, 551, &C::store, "Syntax: STOU (store unique file)"},
        {"ABOR", Abor, true, 550, &C::abort, "Syntax: ABOR (abort operation)"},
        {"REST", Rest, true, 550, &C::restart, "Syntax: REST <sp> offset"},
        {"ALLO", Allo, true, 550, &C::allocate, "Syntax: ALLO allocate storage (vacuously)"},
        {"SIZE", Size, true, 550, &C::size, "Syntax: SIZE <sp> path-name"},
        {"DELE", Dele, false, 550, &C::deleteFile, "Syntax: DELE <sp> file-name"},
        {"RNFR", Rnfr, true, 550, &C::renameFrom, "Syntax: RNFR <sp> file-name"},
        {"RNTO", Rnto, true, 550, &C::renameTo, "Syntax: RNTO <sp> file-name"},
        {"MKD", Mkd, true, 550, &C::makeDirectory, "Syntax: MKD <sp> path-name"},
        {"XMKD", Xmkd, true, 551, &C::makeDirectory, "Syntax: XMKD <sp> path-name"},
        {"RMD", Rmd, true, 550, &C::removeDirectory, "Syntax: RMD <sp> path-name"},
        {"XRMD", Xrmd, true, 551, &C::removeDirectory, "Syntax: XRMD <sp> path-name"},
        {"FEAT", Feat, false, 501, &C::features, "Syntax: FEAT (returns feature list)"},
        {"OPTS", Opts, false, 501, &C::options, "Syntax: OPTS <sp> command [ <sp> options ]"},
        {"HELP", Help, false, 500, &C::help, "Syntax: HELP [ <sp> command ]"},
        {"SITE", Site, false, 501, &C::site, "Syntax: SITE <sp> site-command [ <sp> arguments ]"},
        {"CLNT", Clnt, false, 550, &C::clientName, "Syntax: CLNT <sp> client-name"},
        {"REIN", Rein, true, 500, &C::reinitialize, "Syntax: REIN (reinitialize server state)"},
        {"XCRC", Xcrc, false, 550, &C::checksum, "Syntax: XCRC \"[file-name]\" [start] [finish]"},
        {"MFMT", Mfmt, true, 550, &C::refuseUnknown, "Syntax: MFMT <sp> time-val <sp> path-name"},
        {"MFCT", Mfct, true, 550, &C::refuseUnknown, "Syntax: MFCT <sp> time-val <sp> path-name"},
        {"MD5", Md5, true, 504, &C::refuseUnknown, "Syntax: MD5 <sp> path-name"},
        {"MMD5", Mmd5, true, 504, &C::refuseUnknown, "Syntax: MMD5 <sp> path-name [, path-name ...]"},
        {"MDTM", RefusedUnknown, false, 500, &C::refuseUnknown, "Syntax: MDTM <sp> path-name"},
        {"AUTH", RefusedUnknown, false, 500, &C::refuseUnknown, "Syntax: AUTH <sp> mechanism-name"},
        {"PBSZ", RefusedUnknown, false, 500, &C::refuseUnknown, "Syntax: PBSZ <sp> protection buffer size"},
        {"PROT", RefusedUnavailable, false, 550, &C::refuseUnavailable, "Syntax: PROT <sp> protection code"},
        {"CCC", RefusedUnknown, false, 500, &C::refuseUnknown, "Syntax: CCC (clear command channel)"},
        {"MFF", RefusedUnknown, false, 500, &C::refuseUnknown, "Syntax: MFF <sp> facts <sp> path-name"},
        {"COMB", RefusedUnavailable, false, 550, &C::refuseUnavailable, "Syntax: COMB <sp> target-file <sp> source-files"},
        {"SSCN", RefusedUnavailable, false, 550, &C::refuseUnavailable, "Syntax: SSCN [ <sp> ON | OFF ]"},
        {"CPSV", RefusedUnknown, false, 500, &C::refuseUnknown, "Syntax: CPSV (secure passive mode)"},
        {"XMD5", RefusedUnknown, false, 500, &C::refuseUnknown, "Syntax: XMD5 <sp> path-name"},
        {"MIC", RefusedUnknown, false, 500, &C::refuseUnknown, "MIC         (integrity protected command); unimplemented."},
        {"CONF", RefusedUnknown, false, 500, &C::refuseUnknown, "CONF        (confidentiality protected command); unimplemented."},
        {"ENC", RefusedUnknown, false, 500, &C::refuseUnknown, "ENC         (privacy protected command); unimplemented."},
        {"ACCT", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "ACCT        (specify account); unimplemented."},
        {"SMNT", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "SMNT        (structure mount); unimplemented."},
        {"MLFL", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "MLFL        (mail file); unimplemented."},
        {"MAIL", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "MAIL        (mail to user); unimplemented."},
        {"MSND", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "MSND        (mail send to terminal); unimplemented."},
        {"MSOM", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "MSOM        (mail send to terminal or mailbox); unimplemented."},
        {"MSAM", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "MSAM        (mail send to terminal and mailbox); unimplemented."},
        {"MRSQ", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "MRSQ        (mail recipient scheme question); unimplemented."},
        {"MRCP", RefusedNotImplemented, false, 500, &C::refuseNotImplemented, "MRCP        (mail recipient); unimplemented."},
    };
    // clang-format on
    return kCommands;
}

// Built once, on the first call, by a local static initialiser, which C++ runs only once even with
// several threads. It mirrors commandTable() entry for entry, so a name matched here is always
// found again by findCommand.
std::span<const std::string_view> commandNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> result;
        for (const auto& info : commandTable()) {
            result.push_back(info.name);
        }
        return result;
    }();
    return names;
}

// A linear, case-sensitive search that returns the first entry with the name. It expects the name
// as spelled in the table: as matchCommand returns it, or upper-cased, as HELP passes it.
const CommandInfo* findCommand(std::string_view name) {
    for (const auto& info : commandTable()) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

std::vector<std::string> helpRows(std::vector<std::string> names) {
    std::vector<std::string> rows;
    // Six names per row. With 14 names there are three rows holding 6, 6 and 2 names. Each row
    // begins with four spaces, so a full row of short names is 4 + 6 × 10 = 64 characters.
    for (std::size_t i = 0; i < names.size(); i += 6) {
        std::string row = "    ";
        // std::min stops the last, shorter row at the end of the list.
        for (std::size_t j = i; j < std::min(names.size(), i + 6); ++j) {
            row += padded(names[j], 10);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The first line is the header, followed by the rows from helpRows.
std::vector<std::string> helpListing() {
    std::vector<std::string> names;
    for (const auto& info : commandTable()) {
        // Entries with empty help, such as P@SW, are hidden from HELP but still match and run.
        if (info.help.empty()) {
            continue;
        }
        // The star goes on each entry whose help contains "; unimplemented.", such as ACCT or MIC.
        // A refused entry whose help starts with "Syntax:", such as AUTH or PROT, is listed
        // without a star.
        const bool unimplemented = info.help.find("; unimplemented.") != std::string_view::npos;
        names.push_back(std::string(info.name) + (unimplemented ? "*" : ""));
    }
    // Sorting compares bytes after the star is added. Upper-case names sort alphabetically, and a
    // digit sorts before a letter, so MD5 comes before MDTM.
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines{std::string(reply::kHelpHeader)};
    for (auto& row : helpRows(std::move(names))) {
        lines.push_back(std::move(row));
    }
    return lines;
}

// Both SITE functions return spans over namespace-scope arrays that live for the whole program.
// The two spans have the same length and order.
std::span<const SiteCommandInfo> siteCommandTable() {
    return kSiteCommands;
}
std::span<const std::string_view> siteCommandNames() {
    return kSiteCommandNames;
}

} // namespace pt::ftp
