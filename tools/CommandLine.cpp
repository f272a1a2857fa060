#include "tools/CommandLine.h"

#include "localfs/TextHelpers.h"

#include <cstdio>
#include <map>
#include <set>

namespace oxlip {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool AllDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool ValidPort(const std::string& port) {
    return AllDigits(port) && port.size() <= 5 && std::stoi(port) >= 1 && std::stoi(port) <= 65535;
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool ValidServer(const std::string& server) {
    if (server.empty()) {
        return false;
    }
    if (server.front() == '[') {
        const std::size_t close = server.find(']');
        if (close == std::string::npos || close == 1) {
            return false;
        }
        const std::string rest = server.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && ValidPort(rest.substr(1)));
    }
    const std::size_t colon = server.find(':');
    if (colon == std::string::npos) {
        return true;
    }
    return colon > 0 && ValidPort(server.substr(colon + 1));
}

// Argument counts (least, most) of the commands that talk to a server.
const std::map<std::string, std::pair<std::size_t, std::size_t>>& CommandArity() {
    static const std::map<std::string, std::pair<std::size_t, std::size_t>> arity = {
        {"ls", {0, 1}},    {"pwd", {0, 0}},    {"rm", {1, 1}},     {"rmdir", {1, 1}},
        {"mkdir", {1, 1}}, {"mv", {2, 2}},     {"quote", {1, 1}},  {"get", {2, 2}},
        {"put", {2, 2}},   {"getdir", {2, 2}}, {"putdir", {2, 2}},
    };
    return arity;
}

bool ParseListingOptions(const std::vector<std::string>& args, std::size_t i, ToolRequest& request,
                         std::string& error) {
    for (; i < args.size(); ++i) {
        if (args[i] == "--mlsd") {
            request.mlsd = true;
        } else if (args[i] == "--now" && i + 1 < args.size()) {
            request.now = ParseCivilTime(args[++i]);
            if (!request.now) {
                error = "--now wants \"YYYY-MM-DD HH:MM:SS\", not \"" + args[i] + "\"";
                return false;
            }
        } else {
            error = "parse-listing: unexpected argument \"" + args[i] + "\"";
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

namespace {

struct Scheme {
    const char* prefix;
    ftp::TlsPolicy tls;
};
constexpr Scheme kSchemes[] = {{"ftp://", ftp::TlsPolicy::None},
                               {"ftpes://", ftp::TlsPolicy::Required},
                               {"ftps://", ftp::TlsPolicy::Implicit}};

const Scheme* SchemeOf(const std::string& url) {
    for (const Scheme& scheme : kSchemes) {
        if (url.rfind(scheme.prefix, 0) == 0) {
            return &scheme;
        }
    }
    return nullptr;
}

} // namespace

bool IsFtpUrl(const std::string& text) {
    return SchemeOf(text) != nullptr;
}

std::optional<FtpUrl> ParseFtpUrl(const std::string& url, std::string& error) {
    const Scheme* scheme = SchemeOf(url);
    if (!scheme) {
        error = "the URL must start with ftp://, ftpes:// or ftps://";
        return std::nullopt;
    }
    const std::string rest = url.substr(std::string(scheme->prefix).size());
    const std::string authority = rest.substr(0, rest.find('/'));
    const std::size_t at = authority.rfind('@');
    FtpUrl result;
    result.tls = scheme->tls;
    result.server = at == std::string::npos ? authority : authority.substr(at + 1);
    if (!ValidServer(result.server)) {
        error = "bad host or port in the URL: \"" + result.server + "\"";
        return std::nullopt;
    }
    if (at == std::string::npos) {
        result.user = "anonymous";
        result.password = "anonymous@";
        return result;
    }
    const std::string userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    const auto user = PercentDecode(userInfo.substr(0, colon));
    const auto password =
        PercentDecode(colon == std::string::npos ? "" : userInfo.substr(colon + 1));
    if (!user || !password) {
        error = "bad percent escape in the URL's user or password";
        return std::nullopt;
    }
    result.user = user->empty() ? "anonymous" : *user;
    result.password = *password;
    return result;
}

std::optional<ToolRequest> ParseToolArgs(const std::vector<std::string>& args, std::string& error) {
    ToolRequest request;
    std::size_t i = 0;
    // Each option once, before the URL; -c is --continue.
    static const std::set<std::string> kOptions = {"--mode",   "--cacert",   "--encoding",
                                                   "--active", "--continue", "--parallel"};
    std::set<std::string> seen;
    while (i < args.size()) {
        const std::string option = args[i] == "-c" ? "--continue" : args[i];
        if (!kOptions.count(option) || !seen.insert(option).second) {
            break;
        }
        ++i;
        if (option == "--active" || option == "--continue") {
            (option == "--active" ? request.active : request.resume) = true;
            continue;
        }
        const std::string value = i < args.size() ? args[i++] : "";
        static const std::map<std::string, TransferMode> kModes = {
            {"auto", TransferMode::Auto},
            {"ascii", TransferMode::Ascii},
            {"binary", TransferMode::Binary}};
        static const std::map<std::string, ftp::NameEncoding> kEncodings = {
            {"auto", ftp::NameEncoding::Auto},
            {"utf-8", ftp::NameEncoding::Utf8},
            {"cp932", ftp::NameEncoding::Cp932},
            {"euc-jp", ftp::NameEncoding::EucJp}};
        if (option == "--mode" && kModes.count(value)) {
            request.mode = kModes.at(value);
        } else if (option == "--encoding" && kEncodings.count(value)) {
            request.encoding = kEncodings.at(value);
        } else if (option == "--parallel" && value.size() == 1 && value[0] >= '1' &&
                   value[0] <= '8') {
            request.parallel = value[0] - '0';
        } else if (option == "--cacert" && !value.empty()) {
            request.caFile = value;
        } else {
            error = option == "--mode"       ? "--mode wants auto, ascii or binary"
                    : option == "--encoding" ? "--encoding wants auto, utf-8, cp932 or euc-jp"
                    : option == "--parallel" ? "--parallel wants a number of connections, 1 to 8"
                                             : "--cacert wants a file of PEM certificates";
            return std::nullopt;
        }
    }
    if (i < args.size() && IsFtpUrl(args[i])) {
        request.url = ParseFtpUrl(args[i], error);
        if (!request.url) {
            return std::nullopt;
        }
        ++i;
    }
    if (i >= args.size()) {
        error = "usage: oxlip-ftp [--mode auto|ascii|binary] [--cacert FILE] [--active] "
                "[--encoding auto|utf-8|cp932|euc-jp] [--continue] [--parallel N] "
                "ftp://user:pass@host:port/ COMMAND ARGS";
        return std::nullopt;
    }
    request.command = args[i++];
    if (request.command == "parse-listing") {
        if (!ParseListingOptions(args, i, request, error)) {
            return std::nullopt;
        }
        return request;
    }
    const auto found = CommandArity().find(request.command);
    if (found == CommandArity().end()) {
        error = "unknown command \"" + request.command + "\"";
        return std::nullopt;
    }
    request.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    const auto [least, most] = found->second;
    if (request.args.size() < least || request.args.size() > most) {
        error = request.command + ": wrong number of arguments";
        return std::nullopt;
    }
    if (!request.url) {
        error = request.command + " needs an ftp://, ftpes:// or ftps:// URL";
        return std::nullopt;
    }
    return request;
}

std::optional<ftp::CivilTime> ParseCivilTime(const std::string& text) {
    ftp::CivilTime t;
    char tail = 0;
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 6) {
        return std::nullopt;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60) {
        return std::nullopt;
    }
    return t;
}

std::string FormatEntryLine(const DirEntry& entry) {
    const char type = entry.link ? 'l' : entry.directory ? 'd' : '-';
    // The helpers' "2003/04/05 9:05:07" as "2003-04-05 09:05:07".
    std::string time = FormatFileTime(entry.modified);
    for (char& c : time) {
        c = c == '/' ? '-' : c;
    }
    const std::size_t blank = time.find(' ');
    if (blank != std::string::npos && time.size() - blank == 8) {
        time = time.substr(0, blank + 1) + '0' + time.substr(blank + 1);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%c\t%llu\t", type,
                  static_cast<unsigned long long>(entry.size));
    std::string line = text + time + "\t";
    if (entry.permissions != 0) {
        line += PermissionDigits(entry.permissions);
    }
    return line + "\t" + entry.name;
}

} // namespace oxlip
