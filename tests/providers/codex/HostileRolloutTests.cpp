#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "model/ProviderError.h"
#include "providers/codex/CodexRolloutFile.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

constexpr off_t twoGigabytes = off_t{2} << 30;

long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A sparse file of `size` bytes (NUL, which is valid UTF-8, and no line break) ending in `tail`.
void writeSparse(const std::filesystem::path& path, off_t size, const std::string& tail) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(tail.size())), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// A rollout of two gigabytes without a line break (a broken disk, a file that is not Codex's)
// must be neither read whole into memory nor able to stop the provider with an exhausted
// heap: the scan keeps one block in memory, and a decisive line beyond any real one fails
// with a message instead of being loaded.
TEST(HostileRollout, TwoGigabytesWithoutALineBreakStayOutOfMemory) {
    TempDirectory temp;
    const auto sessions = temp.path() / "sessions";
    std::filesystem::create_directories(sessions);
    const auto file = sessions / "rollout-2026-12-13T17-00-00-hostile.jsonl";
    const long before = peakResidentKilobytes();

    writeSparse(file, twoGigabytes, "x");
    EXPECT_EQ(CodexRolloutFile::lastLineContaining(file, CodexRolloutParser::rateLimitsMarker), std::nullopt);

    writeSparse(file, twoGigabytes,
                R"({"type":"event_msg","payload":{"rate_limits":{"primary":{"used_percent":5.0}}}})");
    try {
        CodexRolloutFile::lastLineContaining(file, CodexRolloutParser::rateLimitsMarker);
        FAIL() << "a line of two gigabytes was loaded";
    } catch (const CodexRolloutReadError& error) {
        EXPECT_NE(error.description().find("超过 16 MB"), std::string::npos) << error.description();
    }
    try {
        FileSystemCodexRateLimitSource(sessions).loadLatestReading();
        FAIL() << "a line of two gigabytes was read";
    } catch (const ProviderError& error) {
        EXPECT_NE(error.description().find("超过 16 MB"), std::string::npos) << error.description();
    }

    // One block and the line's own bytes at most; nothing near the file's size.
    EXPECT_LT(peakResidentKilobytes() - before, 256 * 1024);
}

// A real line of some megabytes (a large rate-limit record is kilobytes) is still found.
TEST(HostileRollout, ALongButPlausibleLineIsStillRead) {
    TempDirectory temp;
    const std::string padding(4 << 20, 'a');
    const std::string line = R"({"payload":{"note":")" + padding +
                             R"(","rate_limits":{"primary":{"used_percent":42.0,"window_minutes":300}}}})";
    const auto file = temp.write("rollout.jsonl", "{}\n" + line + "\n");
    EXPECT_EQ(CodexRolloutFile::lastLineContaining(file, CodexRolloutParser::rateLimitsMarker, 4096), line);
}

}  // namespace
}  // namespace tallywick
