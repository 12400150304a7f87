// A whole rollout file: the backwards block scan (with a small block, so lines and UTF-8
// sequences straddle block edges, checked against the default block), the source over a
// sessions directory holding the file, the parser over the same text, and the snapshot.
// The first byte picks the block size; the rest is the file.

#include <cstdlib>

#include "FuzzSupport.h"
#include "providers/ProviderCatalog.h"
#include "providers/codex/CodexRolloutFile.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"

using namespace tallywick;

namespace {

// The scan's outcome as one comparable value: the line, none, or the failure.
std::string scan(const std::filesystem::path& file, std::size_t blockSize) {
    try {
        auto line = CodexRolloutFile::lastLineContaining(file, CodexRolloutParser::rateLimitsMarker, blockSize);
        return line ? "line:" + *line : "none";
    } catch (const CodexRolloutReadError&) {
        return "error";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const auto sessions = fuzz::scratchDirectory() / "sessions";
    static const auto file = sessions / "2026" / "01" / "15" / "rollout-2026-01-15T08-00-00-fuzz.jsonl";
    static const bool made = std::filesystem::create_directories(file.parent_path());
    (void)made;
    const std::size_t blockSize = 1 + data[0] % 64;
    const auto text = fuzz::text(data + 1, size - 1);
    fuzz::writeFile(file, text);

    // The block size changes how the file is read, never what is found.
    if (scan(file, blockSize) != scan(file, CodexRolloutFile::defaultBlockSize)) std::abort();

    const auto product = ProviderCatalog::product(ProductID::codex);
    try {
        fuzz::render(
            CodexUsageProvider::makeSnapshot(product, FileSystemCodexRateLimitSource(sessions).loadLatestReading()));
    } catch (const TallywickError&) {
    }
    try {
        if (auto reading = CodexRolloutParser::latestReading(text)) {
            fuzz::render(CodexUsageProvider::makeSnapshot(product, *reading));
        }
    } catch (const TallywickError&) {
    }
    return 0;
}
