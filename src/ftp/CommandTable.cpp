#include "ftp/CommandTable.h"

#include "ftp/ReplyCodes.h"

#include <algorithm>
#include <array>

namespace pt::ftp {

namespace {

using enum Command;

// clang-format off
constexpr CommandInfo kCommands[] = {
    {"USER", User, false, 500, "Syntax: USER <sp> username"},
    {"PASS", Pass, false, 503, "Syntax: PASS <sp> password"},
    {"QUIT", Quit, false, 500, "Syntax: QUIT (terminate service)"},
    {"NOOP", Noop, false, 550, "Syntax: NOOP"},
    {"SYST", Syst, true, 501, "Syntax: SYST (get type of operating system)"},
    {"TYPE", Type, true, 500, "Syntax: TYPE <sp> [ A | E | I | L ]"},
    {"STRU", Stru, true, 500, "Syntax: STRU (specify file structure)"},
    {"MODE", Mode, true, 501, "Syntax: MODE (specify transfer mode)"},
    {"PWD", Pwd, true, 550, "Syntax: PWD (return current directory)"},
    {"XPWD", Xpwd, true, 502, "Syntax: PWD (return current directory)"},
    {"CWD", Cwd, true, 550, "Syntax: CWD [ <sp> directory-name ]"},
    {"XCWD", Xcwd, true, 550, "Syntax: XCWD [ <sp> directory-name ]"},
    {"CDUP", Cdup, true, 550, "Syntax: CDUP (change to parent directory)"},
    {"XCUP", Xcup, true, 551, "Syntax: XCUP (change to parent directory)"},
    {"PORT", Port, true, 500, "Syntax: PORT <sp> b0, b1, b2, b3, b4"},
    {"EPRT", Eprt, true, 501, "Syntax: EPRT <sp> |proto|addr|port|"},
    {"PASV", Pasv, true, 500, "Syntax: PASV (returns address/port)"},
    {"P@SW", PaSw, true, 500, ""},
    {"EPSV", Epsv, true, 501, "Syntax: EPSV (returns port |||port|)"},
    {"SPSV", Spsv, true, 500, "Syntax: SPSV (returns port)"},
    {"LIST", List, true, 450, "Syntax: LIST [ <sp> path-name ]"},
    {"NLST", Nlst, true, 450, "Syntax: NLST [ <sp> path-name ]"},
    {"MLSD", Mlsd, true, 550, "Syntax: MLSD [ <sp> path-name ]"},
    {"MLST", Mlst, true, 550, "Syntax: MLST [ <sp> path-name ]"},
    {"STAT", Stat, true, 450, "Syntax: STAT [ <sp> path-name ]"},
    {"RETR", Retr, true, 550, "Syntax: RETR <sp> file-name"},
    {"STOR", Stor, true, 551, "Syntax: STOR <sp> file-name"},
    {"APPE", Appe, true, 550, "Syntax: APPE <sp> file-name"},
    {"STOU", Stou, true, 551, "Syntax: STOU (store unique file)"},
    {"ABOR", Abor, true, 550, "Syntax: ABOR (abort operation)"},
    {"REST", Rest, true, 550, "Syntax: REST <sp> offset"},
    {"ALLO", Allo, true, 550, "Syntax: ALLO allocate storage (vacuously)"},
    {"SIZE", Size, true, 550, "Syntax: SIZE <sp> path-name"},
    {"DELE", Dele, false, 550, "Syntax: DELE <sp> file-name"},
    {"RNFR", Rnfr, true, 550, "Syntax: RNFR <sp> file-name"},
    {"RNTO", Rnto, true, 550, "Syntax: RNTO <sp> file-name"},
    {"MKD", Mkd, true, 550, "Syntax: MKD <sp> path-name"},
    {"XMKD", Xmkd, true, 551, "Syntax: XMKD <sp> path-name"},
    {"RMD", Rmd, true, 550, "Syntax: RMD <sp> path-name"},
    {"XRMD", Xrmd, true, 551, "Syntax: XRMD <sp> path-name"},
    {"FEAT", Feat, false, 501, "Syntax: FEAT (returns feature list)"},
    {"OPTS", Opts, false, 501, "Syntax: OPTS <sp> command [ <sp> options ]"},
    {"HELP", Help, false, 500, "Syntax: HELP [ <sp> command ]"},
    {"SITE", Site, false, 501, "Syntax: SITE <sp> site-command [ <sp> arguments ]"},
    {"CLNT", Clnt, false, 550, "Syntax: CLNT <sp> client-name"},
    {"REIN", Rein, true, 500, "Syntax: REIN (reinitialize server state)"},
    {"XCRC", Xcrc, false, 550, "Syntax: XCRC \"[file-name]\" [start] [finish]"},
    {"MFMT", Mfmt, true, 550, "Syntax: MFMT <sp> time-val <sp> path-name"},
    {"MFCT", Mfct, true, 550, "Syntax: MFCT <sp> time-val <sp> path-name"},
    {"MD5", Md5, true, 504, "Syntax: MD5 <sp> path-name"},
    {"MMD5", Mmd5, true, 504, "Syntax: MMD5 <sp> path-name [, path-name ...]"},
    {"MDTM", RefusedUnknown, false, 500, "Syntax: MDTM <sp> path-name"},
    {"AUTH", RefusedUnknown, false, 500, "Syntax: AUTH <sp> mechanism-name"},
    {"PBSZ", RefusedUnknown, false, 500, "Syntax: PBSZ <sp> protection buffer size"},
    {"PROT", RefusedUnavailable, false, 550, "Syntax: PROT <sp> protection code"},
    {"CCC", RefusedUnknown, false, 500, "Syntax: CCC (clear command channel)"},
    {"MFF", RefusedUnknown, false, 500, "Syntax: MFF <sp> facts <sp> path-name"},
    {"COMB", RefusedUnavailable, false, 550, "Syntax: COMB <sp> target-file <sp> source-files"},
    {"SSCN", RefusedUnavailable, false, 550, "Syntax: SSCN [ <sp> ON | OFF ]"},
    {"CPSV", RefusedUnknown, false, 500, "Syntax: CPSV (secure passive mode)"},
    {"XMD5", RefusedUnknown, false, 500, "Syntax: XMD5 <sp> path-name"},
    {"MIC", RefusedUnknown, false, 500, "MIC         (integrity protected command); unimplemented."},
    {"CONF", RefusedUnknown, false, 500, "CONF        (confidentiality protected command); unimplemented."},
    {"ENC", RefusedUnknown, false, 500, "ENC         (privacy protected command); unimplemented."},
    {"ACCT", RefusedNotImplemented, false, 500, "ACCT        (specify account); unimplemented."},
    {"SMNT", RefusedNotImplemented, false, 500, "SMNT        (structure mount); unimplemented."},
    {"MLFL", RefusedNotImplemented, false, 500, "MLFL        (mail file); unimplemented."},
    {"MAIL", RefusedNotImplemented, false, 500, "MAIL        (mail to user); unimplemented."},
    {"MSND", RefusedNotImplemented, false, 500, "MSND        (mail send to terminal); unimplemented."},
    {"MSOM", RefusedNotImplemented, false, 500, "MSOM        (mail send to terminal or mailbox); unimplemented."},
    {"MSAM", RefusedNotImplemented, false, 500, "MSAM        (mail send to terminal and mailbox); unimplemented."},
    {"MRSQ", RefusedNotImplemented, false, 500, "MRSQ        (mail recipient scheme question); unimplemented."},
    {"MRCP", RefusedNotImplemented, false, 500, "MRCP        (mail recipient); unimplemented."},
};

constexpr SiteCommandInfo kSiteCommands[] = {
    {"ZONE", SiteCommand::Zone, false},         {"HELP", SiteCommand::Help, true},
    {"ATTRIB", SiteCommand::Attrib, true},      {"CHMOD", SiteCommand::Chmod, true},
    {"DIRSTYLE", SiteCommand::Dirstyle, false}, {"UMASK", SiteCommand::Umask, true},
    {"CHOWN", SiteCommand::Chown, true},        {"CHGRP", SiteCommand::Chgrp, true},
    {"UTIME", SiteCommand::Utime, true},
};
// clang-format on

template <std::size_t N, typename T> constexpr std::array<std::string_view, N> namesOf(const T (&table)[N]) {
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) {
        names[i] = table[i].name;
    }
    return names;
}

constexpr auto kCommandNames = namesOf(kCommands);
constexpr auto kSiteCommandNames = namesOf(kSiteCommands);

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

std::span<const CommandInfo> commandTable() {
    return kCommands;
}
std::span<const std::string_view> commandNames() {
    return kCommandNames;
}

const CommandInfo* findCommand(std::string_view name) {
    for (const auto& info : kCommands) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

std::vector<std::string> helpRows(std::vector<std::string> names) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < names.size(); i += 6) {
        std::string row = "    ";
        for (std::size_t j = i; j < std::min(names.size(), i + 6); ++j) {
            row += padded(names[j], 10);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> helpListing() {
    std::vector<std::string> names;
    for (const auto& info : kCommands) {
        if (info.help.empty()) {
            continue;
        }
        const bool unimplemented = info.help.find("; unimplemented.") != std::string_view::npos;
        names.push_back(std::string(info.name) + (unimplemented ? "*" : ""));
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines{std::string(reply::kHelpHeader)};
    for (auto& row : helpRows(std::move(names))) {
        lines.push_back(std::move(row));
    }
    return lines;
}

std::span<const SiteCommandInfo> siteCommandTable() {
    return kSiteCommands;
}
std::span<const std::string_view> siteCommandNames() {
    return kSiteCommandNames;
}

} // namespace pt::ftp
