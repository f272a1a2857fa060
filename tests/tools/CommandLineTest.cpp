// The driver's argument parsing, connection URL and entry lines.

#include "tools/CommandLine.h"
#include "localfs/TextHelpers.h"

#include <gtest/gtest.h>

namespace oxlip {
namespace {

std::optional<ToolRequest> Parse(std::vector<std::string> args, std::string* errorOut = nullptr) {
    std::string error;
    auto request = ParseToolArgs(args, error);
    if (errorOut) {
        *errorOut = error;
    }
    EXPECT_EQ(request.has_value(), error.empty()) << error;
    return request;
}

TEST(ToolUrl, UserPasswordAndServerWithPercentEscapes) {
    std::string error;
    auto url = ParseFtpUrl("ftp://us%40er:p%3Aa%2Fss%25@127.0.0.1:2121/", error);
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->user, "us@er");
    EXPECT_EQ(url->password, "p:a/ss%");
    EXPECT_EQ(url->server, "127.0.0.1:2121");

    url = ParseFtpUrl("ftp://[::1]:21", error);
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->server, "[::1]:21");
    EXPECT_EQ(url->user, "anonymous");

    url = ParseFtpUrl("ftp://:secret@example.org/", error);
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->user, "anonymous");
    EXPECT_EQ(url->server, "example.org");

    url = ParseFtpUrl("ftp://a:b@c@localhost/", error); // the last @ ends the user part
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->user, "a");
    EXPECT_EQ(url->password, "b@c");
}

TEST(ToolUrl, SchemesChooseTheSecurity) {
    const struct {
        const char* url;
        ftp::TlsPolicy tls;
    } rows[] = {
        {"ftp://h/", ftp::TlsPolicy::None},
        {"ftpes://u:p@h:21/", ftp::TlsPolicy::Required},
        {"ftps://h/", ftp::TlsPolicy::Implicit},
    };
    for (const auto& row : rows) {
        std::string error;
        auto url = ParseFtpUrl(row.url, error);
        ASSERT_TRUE(url) << error;
        EXPECT_EQ(url->tls, row.tls) << row.url;
        EXPECT_TRUE(Parse({row.url, "pwd"})) << row.url;
    }
}

TEST(ToolUrl, BadUrlsAreRefusedWithAReason) {
    for (const char* bad :
         {"http://host/", "ftp://", "ftp://user@/", "ftp://host:0/", "ftp://host:99999/",
          "ftp://host:x/", "ftp://[::1/", "ftp://u%zz:p@host/", "ftp://u:p%4@host/", "sftp://host/",
          "ftpes:/host/"}) {
        std::string error;
        EXPECT_FALSE(ParseFtpUrl(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(ToolArgs, CommandsModesAndArgumentCounts) {
    auto request = Parse({"--mode", "ascii", "ftp://u:p@localhost:21/", "get", "/a", "b"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, TransferMode::Ascii);
    EXPECT_EQ(request->command, "get");
    EXPECT_EQ(request->args, (std::vector<std::string>{"/a", "b"}));

    request = Parse({"ftp://localhost/", "ls"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, TransferMode::Auto);
    EXPECT_TRUE(request->args.empty());
    EXPECT_EQ(Parse({"--mode", "binary", "ftp://h/", "putdir", "a", "b"})->mode,
              TransferMode::Binary);
    request = Parse({"--cacert", "ca.pem", "--mode", "binary", "ftpes://h/", "ls"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->caFile, "ca.pem");
    EXPECT_EQ(request->mode, TransferMode::Binary);
    EXPECT_EQ(request->parallel, 1);
    EXPECT_EQ(Parse({"--parallel", "4", "ftp://h/", "getdir", "a", "b"})->parallel, 4);

    std::string error;
    for (const char* bad : {"0", "9", "", "x", "44"}) {
        EXPECT_FALSE(Parse({"--parallel", bad, "ftp://h/", "getdir", "a", "b"}, &error)) << bad;
    }
    EXPECT_FALSE(Parse({"--mode", "text", "ftp://h/", "ls"}, &error));
    EXPECT_FALSE(Parse({"--cacert"}, &error));
    EXPECT_FALSE(Parse({"--cacert", "a", "--cacert", "b", "ftp://h/", "ls"}, &error));
    EXPECT_FALSE(Parse({"ftp://h/", "mv", "a"}, &error));
    EXPECT_FALSE(Parse({"ftp://h/", "pwd", "x"}, &error));
    EXPECT_FALSE(Parse({"ftp://h/", "format", "c:"}, &error));
    EXPECT_NE(error.find("format"), std::string::npos);
    EXPECT_FALSE(Parse({"ls", "/"}, &error)); // every command but parse-listing needs a URL
    EXPECT_FALSE(Parse({}, &error));
}

TEST(ToolArgs, ParseListingNeedsNoUrl) {
    auto request = Parse({"parse-listing", "--now", "2024-03-05 10:20:30", "--mlsd"});
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->url);
    EXPECT_TRUE(request->mlsd);
    ASSERT_TRUE(request->now);
    EXPECT_EQ(request->now->year, 2024);
    EXPECT_EQ(request->now->month, 3);
    EXPECT_EQ(request->now->second, 30);
    EXPECT_TRUE(Parse({"ftp://h/", "parse-listing"}));
    std::string error;
    EXPECT_FALSE(Parse({"parse-listing", "--now", "2024-13-05 10:20:30"}, &error));
    EXPECT_FALSE(Parse({"parse-listing", "--now"}, &error));
    EXPECT_FALSE(Parse({"parse-listing", "extra"}, &error));
}

TEST(ToolOutput, EntryLinesAreTabSeparated) {
    DirEntry file;
    file.size = 5000000000ULL;
    file.modified = FileTimeFromCivil(2003, 4, 5, 9, 5, 7);
    file.permissions = 0644;
    file.name = "big file.bin";
    EXPECT_EQ(FormatEntryLine(file), "-\t5000000000\t2003-04-05 09:05:07\t644\tbig file.bin");

    DirEntry folder;
    folder.directory = true;
    folder.modified = FileTimeFromCivil(2024, 12, 31, 23, 59, 0);
    folder.name = "日本語";
    EXPECT_EQ(FormatEntryLine(folder), "d\t0\t2024-12-31 23:59:00\t\t日本語");

    DirEntry link = folder;
    link.link = true;
    link.permissions = 0777;
    EXPECT_EQ(FormatEntryLine(link).substr(0, 2), "l\t");
}

} // namespace
} // namespace oxlip
