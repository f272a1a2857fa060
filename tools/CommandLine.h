#pragma once
// The pure parts of the command-line driver oxlip-ftp: its arguments, the connection URL and
// the one-line form of a directory entry.

#include "core/Status.h"
#include "ftp/engine/FtpClient.h"
#include "ftp/engine/ListingParser.h"
#include "ftp/engine/Tls.h"
#include "localfs/DirEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace oxlip {

// ftp://user:pass@host:port/ with user and password percent-decoded; no user means
// anonymous. server is the text the client connects to ("host", "host:port", "[v6]:port").
// ftpes:// is explicit FTPS (TLS required), ftps:// implicit FTPS (port 990 by default).
struct FtpUrl {
    std::string user;
    std::string password;
    std::string server;
    ftp::TlsPolicy tls = ftp::TlsPolicy::None;
};

// Whether the argument is an ftp://, ftpes:// or ftps:// URL.
bool IsFtpUrl(const std::string& text);

std::optional<FtpUrl> ParseFtpUrl(const std::string& url, std::string& error);

// "%41" becomes "A"; nullopt for a "%" not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(const std::string& text);

struct ToolRequest {
    TransferMode mode = TransferMode::Auto;
    std::string caFile;  // --cacert: certificates trusted besides the system's
    bool active = false; // --active: active data connections (EPRT, then PORT)
    bool resume = false; // --continue, -c: get and put go on from a partial file
    int parallel = 1;    // --parallel N (1-8): connections for getdir and putdir
    ftp::NameEncoding encoding = ftp::NameEncoding::Auto; // --encoding
    std::optional<FtpUrl> url;
    std::string command;
    std::vector<std::string> args;
    // parse-listing only.
    std::optional<ftp::CivilTime> now;
    bool mlsd = false;
};

// Parses the arguments after the program name:
//   [--mode auto|ascii|binary] [--cacert FILE] [--active] [--encoding auto|utf-8|cp932|euc-jp]
//   [--continue|-c] [--parallel N] ftp://user:pass@host:port/ COMMAND ARGS
//   [ftp://...] parse-listing [--now "YYYY-MM-DD HH:MM:SS"] [--mlsd]
// nullopt with a one-line error for anything else.
std::optional<ToolRequest> ParseToolArgs(const std::vector<std::string>& args, std::string& error);

// "YYYY-MM-DD HH:MM:SS"; nullopt when the text is not such a time.
std::optional<ftp::CivilTime> ParseCivilTime(const std::string& text);

// type (d folder, - file, l link), size, "YYYY-MM-DD HH:MM:SS", permission digits in
// hexadecimal (empty when 0) and the name, separated by tabs.
std::string FormatEntryLine(const DirEntry& entry);

} // namespace oxlip
