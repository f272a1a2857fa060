// The driver's argument parsing, connection URL and entry lines.

#include "tools/CommandLine.h"
#include "localfs/TextHelpers.h"

#include <gtest/gtest.h>

namespace oxlip {
namespace {

std::optional<ToolRequest> Parse(std::vector<std::string> args) {
    std::string error;
    auto request = ParseToolArgs(args, error);
    EXPECT_EQ(request.has_value(), error.empty()) << error;
    return request;
}

TEST(ToolUrl, UserPasswordServerAndSecurityOrARefusalWithAReason) {
    // "user|password|server|TLS" (1 explicit FTPS, 2 implicit, 3 none), "" when refused.
    // clang-format off
    const std::pair<const char*, const char*> rows[] = {
        {"ftp://us%40er:p%3Aa%2Fss%25@127.0.0.1:2121/", "us@er|p:a/ss%|127.0.0.1:2121|3"},
        {"ftp://[::1]:21", "anonymous|anonymous@|[::1]:21|3"},
        {"ftp://:secret@example.org/", "anonymous|secret|example.org|3"},
        {"ftp://a:b@c@localhost/", "a|b@c|localhost|3"}, // the last @ ends the user part
        {"ftpes://u:p@h:21/", "u|p|h:21|1"}, {"ftps://h/", "anonymous|anonymous@|h|2"},
        {"http://host/", ""}, {"ftp://", ""}, {"ftp://user@/", ""}, {"ftp://host:0/", ""},
        {"ftp://host:99999/", ""}, {"ftp://host:x/", ""}, {"ftp://[::1/", ""},
        {"ftp://u%zz:p@host/", ""}, {"ftp://u:p%4@host/", ""}, {"sftp://host/", ""},
        {"ftpes:/host/", ""}};
    // clang-format on
    for (const auto& [text, expected] : rows) {
        const auto request = Parse({text, "pwd"});
        const auto url = request ? request->url : std::nullopt;
        const std::string got = !url ? ""
                                     : url->user + "|" + url->password + "|" + url->server + "|" +
                                           std::to_string(int(url->tls));
        EXPECT_EQ(got, expected) << text;
    }
}

TEST(ToolArgs, CommandsModesAndArgumentCounts) {
    auto request = Parse({"--mode", "ascii", "ftp://u:p@localhost:21/", "get", "/a", "b"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, TransferMode::Ascii);
    EXPECT_EQ(request->command + " " + request->args[0] + " " + request->args[1], "get /a b");
    request = Parse({"--cacert", "ca.pem", "--mode", "binary", "ftpes://h/", "ls"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->caFile, "ca.pem");
    EXPECT_EQ(request->mode, TransferMode::Binary);
    EXPECT_EQ(request->parallel, 1);
    EXPECT_EQ(Parse({"ftp://localhost/", "ls"})->mode, TransferMode::Auto);
    EXPECT_EQ(Parse({"--parallel", "4", "ftp://h/", "getdir", "a", "b"})->parallel, 4);
    EXPECT_TRUE(Parse({"ftp://h/", "parse-listing"}));

    // Refused, each with a reason (Parse checks that there is one).
    // clang-format off
    const std::vector<std::string> refused[] = {
        {"--parallel", "0", "ftp://h/", "getdir", "a", "b"}, {"--parallel", "9", "ftp://h/", "ls"},
        {"--parallel", "x", "ftp://h/", "ls"}, {"--mode", "text", "ftp://h/", "ls"}, {"--cacert"},
        {"--cacert", "a", "--cacert", "b", "ftp://h/", "ls"}, {"ftp://h/", "mv", "a"},
        {"ftp://h/", "pwd", "x"}, {}, {"ls", "/"}, // every command but parse-listing needs a URL
        {"parse-listing", "--now", "2024-13-05 10:20:30"}, {"parse-listing", "--now"},
        {"parse-listing", "extra"}};
    // clang-format on
    for (const auto& args : refused) {
        EXPECT_FALSE(Parse(args)) << ::testing::PrintToString(args);
    }
    std::string error;
    EXPECT_FALSE(ParseToolArgs({"ftp://h/", "format", "c:"}, error));
    EXPECT_NE(error.find("format"), std::string::npos);
}

TEST(ToolOutput, EntryLinesAreTabSeparated) {
    const DirEntry link{false,      true, FileTimeFromCivil(2003, 4, 5, 9, 5, 7),
                        5000000000, 0777, "a b"};
    EXPECT_EQ(FormatEntryLine(link), "l\t5000000000\t2003-04-05 09:05:07\t777\ta b");
    const DirEntry folder{true, false, FileTimeFromCivil(2024, 12, 31, 23, 59, 0), 0, 0, "日本語"};
    EXPECT_EQ(FormatEntryLine(folder), "d\t0\t2024-12-31 23:59:00\t\t日本語");
}

} // namespace
} // namespace oxlip
