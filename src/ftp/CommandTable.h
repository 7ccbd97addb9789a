#pragma once
// The command names the engine recognises, with their login rule, failure code, handler and help text.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pt::ftp {

enum class Command {
    User,
    Pass,
    Quit,
    Noop,
    Syst,
    Type,
    Stru,
    Mode,
    Pwd,
    Xpwd,
    Cwd,
    Xcwd,
    Cdup,
    Xcup,
    Port,
    Eprt,
    Pasv,
    PaSw,
    Epsv,
    Spsv,
    List,
    Nlst,
    Mlsd,
    Mlst,
    Stat,
    Retr,
    Stor,
    Appe,
    Stou,
    Abor,
    Rest,
    Allo,
    Size,
    Dele,
    Rnfr,
    Rnto,
    Mkd,
    Xmkd,
    Rmd,
    Xrmd,
    Feat,
    Opts,
    Help,
    Site,
    Clnt,
    Rein,
    Xcrc,
    Mfmt,
    Mfct,
    Md5,
    Mmd5,
    RefusedNotImplemented, ///< ACCT, SMNT, MLFL, MAIL, MSND, MSOM, MSAM, MRSQ, MRCP: 502
    RefusedUnavailable,    ///< PROT, SSCN, COMB: 550
    RefusedUnknown         ///< AUTH, CCC, PBSZ, MIC, CONF, ENC, CPSV, MDTM, MFF, XMD5: the unknown-command reply
};

class ControlConnection;
struct CommandInfo;

/// One command line as its handler carries it out.
struct CommandCall {
    const CommandInfo& info;
    const std::string& argument; ///< the text after the name and one space
    const std::string& line;     ///< the whole line, as read
};

/// The member of the control connection that carries a command out.
using CommandHandler = void (ControlConnection::*)(const CommandCall&);

/// One recognised command name.
struct CommandInfo {
    std::string_view name;
    Command command;
    bool needsLogin;
    int failureCode;
    CommandHandler handler;
    std::string_view help; ///< "Syntax: ..." or "NAME        (what); unimplemented."; empty: no help, not listed
};

/// Every recognised name.
std::span<const CommandInfo> commandTable();
/// The names of commandTable(), in its order, for matchCommand.
std::span<const std::string_view> commandNames();
/// The entry of a name as matched (nullptr for a name not in the table).
const CommandInfo* findCommand(std::string_view name);

/// The lines of HELP without argument: the header and rows of up to six names padded to ten characters.
std::vector<std::string> helpListing();
/// Rows of names as HELP lays them out: four spaces, then up to six names each padded to ten characters.
std::vector<std::string> helpRows(std::vector<std::string> names);

/// The SITE subcommands.
enum class SiteCommand { Zone, Help, Attrib, Chmod, Dirstyle, Umask, Chown, Chgrp, Utime };
struct SiteCommandInfo {
    std::string_view name;
    SiteCommand command;
    bool needsLogin;
};
std::span<const SiteCommandInfo> siteCommandTable();
std::span<const std::string_view> siteCommandNames();

} // namespace pt::ftp
