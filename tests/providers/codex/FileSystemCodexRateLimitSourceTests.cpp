#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "model/ProviderError.h"
#include "platform/CurlHttpTransport.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/codex/CodexWiring.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

std::string rolloutLine(const std::string& timestamp, const std::string& rateLimits) {
    return R"({"timestamp":")" + timestamp + R"(","type":"event_msg","payload":{"type":"token_count","rate_limits":)" +
           rateLimits + "}}";
}

std::string limitsWithPrimary(double usedPercent) {
    return R"({"primary":{"used_percent":)" + std::to_string(usedPercent) +
           R"(,"window_minutes":300,"resets_at":1767225600},"plan_type":"plus"})";
}

const std::string userLine = R"({"timestamp":"2026-01-01T00:00:00Z","type":"response_item","payload":{"text":"hi"}})";

// Sets a file's modification time to a whole second count since 1970.
void setModified(const std::filesystem::path& file, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct Sessions {
    TempDirectory root;
    std::filesystem::path directory = root / "sessions";

    std::filesystem::path write(const std::string& relative, const std::string& content, std::int64_t modified) {
        auto file = root.write("sessions/" + relative, content);
        setModified(file, modified);
        return file;
    }
    CodexRateLimitReading load() const { return FileSystemCodexRateLimitSource(directory).loadLatestReading(); }
};

ProviderError loadError(const Sessions& sessions) {
    try {
        sessions.load();
    } catch (const ProviderError& error) {
        return error;
    }
    ADD_FAILURE() << "the load succeeded";
    return ProviderError::authenticationRequired(ProductID::claudeCode);
}

TEST(FileSystemCodexRateLimitSource, UsesTheNewestFileThatRecordsRateLimits) {
    Sessions sessions;
    sessions.write("2026/01/01/old.jsonl",
                   rolloutLine("2026-01-01T08:00:00Z", limitsWithPrimary(10)) + "\n" +
                       rolloutLine("2026-01-01T09:00:00.250Z", limitsWithPrimary(20)) + "\n" + userLine + "\n",
                   1000);
    sessions.write("2026/01/02/new.jsonl", userLine + "\n" + userLine + "\n", 2000);
    sessions.write("2026/01/02/notes.txt", rolloutLine("2026-01-02T00:00:00Z", limitsWithPrimary(99)), 3000);

    auto reading = sessions.load();
    ASSERT_TRUE(reading.snapshot.primary);
    EXPECT_EQ(reading.snapshot.primary->usedPercent, 20);  // the last rate-limit line of the older file
    EXPECT_EQ(reading.capturedAt, *parseInternetDateTime("2026-01-01T09:00:00.250Z"));
}

TEST(FileSystemCodexRateLimitSource, TriesFilesWithEqualDatesInWalkOrder) {
    Sessions sessions;
    // Depth first, names in byte order: a/z.jsonl comes before b.jsonl and b/a.jsonl.
    sessions.write("b/a.jsonl", rolloutLine("2026-01-01T00:00:03Z", limitsWithPrimary(3)), 5000);
    sessions.write("b.jsonl", rolloutLine("2026-01-01T00:00:02Z", limitsWithPrimary(2)), 5000);
    sessions.write("a/z.jsonl", rolloutLine("2026-01-01T00:00:01Z", limitsWithPrimary(1)), 5000);

    FileSystemCodexRateLimitSource source(sessions.directory);
    EXPECT_EQ(source.rolloutFiles(),
              (std::vector<std::filesystem::path>{sessions.directory / "a/z.jsonl", sessions.directory / "b/a.jsonl",
                                                  sessions.directory / "b.jsonl"}));
    EXPECT_EQ(sessions.load().snapshot.primary->usedPercent, 1);
}

TEST(FileSystemCodexRateLimitSource, SkipsHiddenEntriesLinksAndOtherFiles) {
    Sessions sessions;
    auto good = sessions.write("2026/old.jsonl", rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(5)), 1000);
    sessions.write(".archive/newer.jsonl", rolloutLine("2026-02-01T00:00:00Z", limitsWithPrimary(50)), 2000);
    sessions.write("2026/.hidden.jsonl", rolloutLine("2026-02-01T00:00:00Z", limitsWithPrimary(60)), 2000);
    sessions.write("2026/newer.json", rolloutLine("2026-02-01T00:00:00Z", limitsWithPrimary(70)), 2000);
    std::filesystem::create_directories(sessions.directory / "dir.jsonl");
    std::filesystem::create_symlink(good, sessions.directory / "link.jsonl");

    FileSystemCodexRateLimitSource source(sessions.directory);
    EXPECT_EQ(source.rolloutFiles(), std::vector<std::filesystem::path>{good});
    EXPECT_EQ(sessions.load().snapshot.primary->usedPercent, 5);
}

TEST(FileSystemCodexRateLimitSource, WithoutAnyRateLimitLineAsksForCodexToRun) {
    Sessions missing;  // no sessions directory at all
    EXPECT_EQ(loadError(missing).kind(), ProviderError::Case::authenticationRequired);

    Sessions quiet;
    quiet.write("a.jsonl", userLine + "\n", 1000);
    quiet.write("b.txt", rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(1)), 1000);
    ProviderError error = loadError(quiet);
    EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
    EXPECT_EQ(error.product(), ProductID::codex);
}

TEST(FileSystemCodexRateLimitSource, AFailingDecisiveLineIsFinal) {
    Sessions sessions;
    sessions.write("older.jsonl", rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(5)), 1000);
    // The newest file's last rate-limit line says null although an earlier one has data.
    sessions.write("newer.jsonl",
                   rolloutLine("2026-01-02T00:00:00Z", limitsWithPrimary(7)) + "\n" +
                       rolloutLine("2026-01-02T01:00:00Z", "null") + "\n" + userLine + "\n",
                   2000);
    ProviderError error = loadError(sessions);
    EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed);
    EXPECT_EQ(error.message(), "rollout 记录缺少可解析的 rate_limits");
}

TEST(FileSystemCodexRateLimitSource, FindsTheLastRateLimitLineNearTheStartOfALargeFile) {
    Sessions sessions;
    std::string content = rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(11)) + "\n" +
                          rolloutLine("2026-01-01T00:00:01Z", limitsWithPrimary(12)) + "\n";
    // About 10 MB of later lines that mention no rate limits, some with multi-byte text.
    const std::string filler =
        R"({"timestamp":"2026-01-01T00:00:02Z","payload":{"text":"额度用量 — )" + std::string(200, 'x') + "\"}}\n";
    while (content.size() < 10 * 1024 * 1024) content += filler;
    sessions.write("big.jsonl", content, 1000);

    auto reading = sessions.load();
    EXPECT_EQ(reading.snapshot.primary->usedPercent, 12);
    EXPECT_EQ(reading.capturedAt, *parseInternetDateTime("2026-01-01T00:00:01Z"));
}

TEST(FileSystemCodexRateLimitSource, TheBucketLineAfterThePlansLineDecidesNothing) {
    Sessions sessions;
    const std::string plan =
        R"({"limit_id":"codex","limit_name":null,"primary":{"used_percent":8.0,"window_minutes":10080,"resets_at":1793000000},"plan_type":"plus"})";
    const std::string mini =
        R"({"limit_id":"gpt-5-mini","limit_name":"GPT-5 Mini","primary":{"used_percent":61.5,"window_minutes":300,"resets_at":1792990000}})";
    // A stray byte before the plan's only line: the walk for other buckets stops there
    // instead of failing a reading it has already found.
    sessions.write("today.jsonl",
                   "\xFF\n" + rolloutLine("2026-11-02T08:15:09.120Z", plan) + "\n" +
                       rolloutLine("2026-11-02T08:15:09.500Z", mini) + "\n" + userLine + "\n",
                   1000);
    auto reading = sessions.load();
    EXPECT_EQ(reading.snapshot.primary->usedPercent, 8);
    EXPECT_EQ(reading.capturedAt, *parseInternetDateTime("2026-11-02T08:15:09.120Z"));
    ASSERT_EQ(reading.otherBuckets.size(), 1u);
    EXPECT_EQ(reading.otherBuckets[0].limitName, "GPT-5 Mini");

    // A newer file with other buckets only is passed over like one without rate limits.
    sessions.write("later.jsonl", rolloutLine("2026-11-02T09:00:00Z", mini) + "\n", 2000);
    EXPECT_EQ(sessions.load().snapshot.primary->usedPercent, 8);
}

TEST(FileSystemCodexRateLimitSource, ReportsAFileThatIsNotUtf8Text) {
    Sessions sessions;
    sessions.write("bad.jsonl", rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(1)) + "\n\xC3\x28\n", 1000);
    ProviderError error = loadError(sessions);
    EXPECT_EQ(error.kind(), ProviderError::Case::transportFailed);
    EXPECT_EQ(error.message(), "读取 rollout 文件失败：文件“bad.jsonl”不是有效的 UTF-8 文本");
    EXPECT_EQ(error.code(), ProviderErrorCode::unreadableAnswer);  // a local file, not a request
}

TEST(FileSystemCodexRateLimitSource, ReportsAFileThatCannotBeRead) {
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    Sessions sessions;
    auto file = sessions.write("locked.jsonl", rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(1)), 1000);
    std::filesystem::permissions(file, std::filesystem::perms::none);
    ProviderError error = loadError(sessions);
    EXPECT_EQ(error.kind(), ProviderError::Case::transportFailed);
    EXPECT_EQ(error.message(), "读取 rollout 文件失败：无法打开文件“locked.jsonl”：没有读取权限");
    EXPECT_EQ(error.code(), ProviderErrorCode::unreadableAnswer);
}

TEST(CodexWiring, ReadsTheSessionsBelowCodexHome) {
    TempDirectory home;
    TempDirectory codexHome;
    EXPECT_EQ(FileSystemCodexRateLimitSource::defaultSessionsDirectory(MapEnvironment{{"HOME", home.path()}}),
              home.path() / ".codex" / "sessions");
    EXPECT_EQ(FileSystemCodexRateLimitSource::defaultSessionsDirectory(
                  MapEnvironment{{"HOME", home.path()}, {"CODEX_HOME", codexHome.path()}}),
              codexHome.path() / "sessions");

    home.write(".codex/sessions/a.jsonl", rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(80)));
    codexHome.write("sessions/2026/b.jsonl", rolloutLine("2026-01-01T00:00:00Z", limitsWithPrimary(30)));
    auto transport = std::make_shared<CurlHttpTransport>();
    auto clock = std::make_shared<FixedClock>(*parseInternetDateTime("2026-01-01T00:00:00Z"));
    auto provider = makeDefaultCodexProvider(MapEnvironment{{"HOME", home.path()}, {"CODEX_HOME", codexHome.path()}},
                                             transport, clock);
    EXPECT_EQ(provider->product().id, ProductID::codex);
    EXPECT_EQ(provider->fetchUsage().windows.at(0).used, 30);
    EXPECT_EQ(makeDefaultCodexProvider(MapEnvironment{{"HOME", home.path()}}, transport, clock)
                  ->fetchUsage()
                  .windows.at(0)
                  .used,
              80);
}

}  // namespace
}  // namespace tallywick
