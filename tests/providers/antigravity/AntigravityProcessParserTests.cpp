/*
 * Checks how AntigravityProcessParser reads ps and lsof output. firstMatch takes the first line of
 * a ps listing that belongs to the wanted language server and pulls out its pid, CSRF token and
 * extension server port. listeningPorts collects the ports of LISTEN lines in order, and
 * dedupePreservingOrder drops later repeats. The table-driven cases cover flag spellings, other
 * IDEs' servers, bad pids and missing values, and two fixture files stand in for real command
 * output.
 */
#include <gtest/gtest.h>

#include "providers/antigravity/AntigravityProcessParser.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

// The executable path holds both "antigravity" and the server's file name, so a line built from it
// qualifies unless an --app_data_dir flag names another directory.
const std::string serverPath =
    "/usr/share/antigravity/resources/app/extensions/antigravity/bin/language_server_linux_x64";

// One ps listing and the match expected from it. The name becomes the gtest parameter name, so it
// must stay a valid identifier, and an expected nullopt means no line qualifies.
struct PsCase {
    const char* name;
    std::string psOutput;
    std::optional<AntigravityProcessMatch> expected;
};

class FirstMatch : public testing::TestWithParam<PsCase> {};

TEST_P(FirstMatch, ReadsTheFirstLanguageServerLine) {
    // Compares the whole optional, so the pid, token and port must all agree, and a missing field
    // must be missing on both sides.
    EXPECT_EQ(AntigravityProcessParser::firstMatch(GetParam().psOutput), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PsOutput, FirstMatch,
    testing::Values(
        PsCase{"SpaceSeparatedFlags", "  4242 " + serverPath + " --csrf_token tok-1 --extension_server_port 38117\n",
               AntigravityProcessMatch{4242, "tok-1", 38117}},
        PsCase{"EqualsSeparatedFlags", "4242 " + serverPath + " --csrf_token=tok-1 --extension_server_port=38117",
               AntigravityProcessMatch{4242, "tok-1", 38117}},
        PsCase{"RunOfWhiteSpaceBeforeTheValue", "4242 " + serverPath + " --csrf_token \t tok-1",
               AntigravityProcessMatch{4242, "tok-1", std::nullopt}},
        PsCase{"ExtensionTokenOnlyWithoutCsrfToken",
               "4242 " + serverPath + " --extension_server_csrf_token ext-tok --extension_server_port 1",
               AntigravityProcessMatch{4242, "ext-tok", 1}},
        PsCase{"CsrfTokenWinsOverExtensionToken",
               "4242 " + serverPath + " --extension_server_csrf_token ext-tok --csrf_token tok-1",
               AntigravityProcessMatch{4242, "tok-1", std::nullopt}},
        // Servers of the same name run by other IDEs say whose they are in --app_data_dir, even
        // when "antigravity" appears elsewhere in their command line (a workspace, say).
        PsCase{"ServerOfAnotherDataDirectoryIsSkipped",
               "2150 /opt/ide/bin/language_server_linux_x64 --csrf_token other --app_data_dir windsurf"
               " --workspace_id file_home_dev_antigravity_notes\n"
               "4242 /opt/ide/bin/language_server_linux_x64 --csrf_token tok-1 --app_data_dir antigravity\n",
               AntigravityProcessMatch{4242, "tok-1", std::nullopt}},
        PsCase{"DataDirectoryAsAPathOrInCapitals",
               "4242 /opt/ide/bin/language_server_linux_x64 --app_data_dir=/home/dev/.Antigravity/ --csrf_token tok-1",
               AntigravityProcessMatch{4242, "tok-1", std::nullopt}},
        PsCase{"AntigravityPathWithAnotherDataDirectoryIsSkipped",
               "4242 " + serverPath + " --csrf_token tok-1 --app_data_dir windsurf", std::nullopt},
        PsCase{"OtherIdesServerIsSkipped",
               "2150 /home/dev/.windsurf/bin/language_server_linux_x64 --csrf_token other\n"
               "4242 " +
                   serverPath + " --csrf_token tok-1\n",
               AntigravityProcessMatch{4242, "tok-1", std::nullopt}},
        PsCase{"NonNumericPidIsSkipped",
               "pid? " + serverPath + " --csrf_token stale\n4242 " + serverPath + " --csrf_token tok-1\n",
               AntigravityProcessMatch{4242, "tok-1", std::nullopt}},
        PsCase{"PidBeyond32BitsIsSkipped",
               "4294967296 " + serverPath + " --csrf_token big\n+17 " + serverPath + " --csrf_token tok-1\n",
               AntigravityProcessMatch{17, "tok-1", std::nullopt}},
        PsCase{"HyphenatedNameInAnyLetterCase", "77 /opt/AntiGravity/Language-Server --csrf_token tok-1",
               AntigravityProcessMatch{77, "tok-1", std::nullopt}},
        PsCase{"NonNumericExtensionPort", "4242 " + serverPath + " --csrf_token tok-1 --extension_server_port auto",
               AntigravityProcessMatch{4242, "tok-1", std::nullopt}},
        PsCase{"FlagWithoutValueIsAbsent", "4242 " + serverPath + " --extension_server_port 5 --csrf_token   ",
               AntigravityProcessMatch{4242, std::nullopt, 5}},
        // The search ends at the first server line even without a token.
        PsCase{"FirstServerWithoutTokenEndsTheSearch",
               "4242 " + serverPath + " --enable_lsp\n4300 " + serverPath + " --csrf_token tok-2\n",
               AntigravityProcessMatch{4242, std::nullopt, std::nullopt}},
        PsCase{"LineWithoutSpaceIsSkipped", serverPath + "\n9 " + serverPath + " --csrf_token tok-1",
               AntigravityProcessMatch{9, "tok-1", std::nullopt}},
        PsCase{"EmptyOutput", "", std::nullopt},
        PsCase{"NoLanguageServer", "1 /sbin/init\n2 language_server --csrf_token x\n3 /opt/antigravity/antigravity\n",
               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the parser over a ps listing stored as a fixture, so changes in real output layout are
// caught beyond the hand-built lines.
TEST(FirstMatch, ReadsARealisticProcessList) {
    const auto output =
        test::readFile(std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "antigravity/ps-language-server.txt");
    EXPECT_EQ(AntigravityProcessParser::firstMatch(output),
              (AntigravityProcessMatch{4242, "6f1c2d9e-8b7a-4c3d-9e21-0a5b7c6d4e3f", 38117}));
}

TEST(ListeningPorts, ReadsListeningLinesInOrderWithRepeats) {
    const auto output =
        test::readFile(std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "antigravity/lsof-language-server.txt");
    // A port listed twice in the fixture comes back twice, because removing repeats is left to
    // dedupePreservingOrder.
    EXPECT_EQ(AntigravityProcessParser::listeningPorts(output), (std::vector<int>{42100, 42100, 42101}));

    // Worked trace: the ESTABLISHED connection is not a listener, "*:8080" yields 8080,
    // 99999999999 is too large for an int and is dropped, and "[::1]:" has no digits after the
    // colon, so only one port is left.
    EXPECT_EQ(AntigravityProcessParser::listeningPorts(
                  "x 1 u 3u IPv4 1 0t0 TCP 127.0.0.1:5000->127.0.0.1:6000 (ESTABLISHED)\n"
                  "x 1 u 4u IPv4 2 0t0 TCP *:8080 (LISTEN)\n"
                  "x 1 u 5u IPv4 3 0t0 TCP 127.0.0.1:99999999999 (LISTEN)\n"
                  "x 1 u 6u IPv6 4 0t0 TCP [::1]: (LISTEN)\n"),
              (std::vector<int>{8080}));
    // Empty input gives an empty list, not an error.
    EXPECT_TRUE(AntigravityProcessParser::listeningPorts("").empty());
}

TEST(DedupePreservingOrder, KeepsFirstOccurrences) {
    // Trace: 42100 is kept, its repeat dropped, 42101 kept, 38117 kept, and the second 42101
    // dropped, which gives the order of first sight.
    EXPECT_EQ(AntigravityProcessParser::dedupePreservingOrder({42100, 42100, 42101, 38117, 42101}),
              (std::vector<int>{42100, 42101, 38117}));
}

}  // namespace
}  // namespace tallywick
