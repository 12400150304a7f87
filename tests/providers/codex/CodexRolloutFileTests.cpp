/*
 * Checks CodexRolloutFile's backward line search against simple models that work on the whole text
 * at once. Random texts are written to a temporary file and scanned with several block sizes. Each
 * result, and whether a CodexRolloutReadError was thrown, must match what reference or
 * walkReference compute from the whole string. Those models judge UTF-8 only over the bytes the
 * scanner is meant to read: from the decisive line to the end, or from each found line up to the
 * stretch already checked. Fixed cases then cover a stray byte on each side of the decisive line,
 * a line far longer than a block, and a file that cannot be opened.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "providers/codex/CodexRolloutFile.h"
#include "providers/codex/CodexRolloutParser.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

// Taken from the parser, so the search looks for exactly what the parser later reads.
constexpr std::string_view marker = CodexRolloutParser::rateLimitsMarker;

// Applies the UTF-8 rules by hand. The lead byte gives the number of continuation bytes and the
// first bits of the code point. Each continuation byte must have the form 10xxxxxx. The result
// must not be overlong, above 0x10FFFF, or a surrogate. An empty text is valid.
bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        unsigned char c = byte(i);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must be below the size; a
        // sequence cut off by the end of the text fails here.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            cp = cp << 6 | (byte(i + k) & 0x3F);
        }
        // Indexed by the continuation count: the smallest code point each length may carry. A
        // two-byte sequence that decodes below 0x80 could have been one byte, so it is rejected as
        // overlong.
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// What reading the whole file as UTF-8 text and walking its lines from the last would give,
// judged only on the bytes from the decisive line on (the bytes the scanner promises to read).
struct Expected {
    bool readError = false;
    std::optional<std::string> line;
};

// Splitting at every line feed gives one more line than there are line feeds, so a text ending in
// a line feed has a final empty line.
Expected reference(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    std::size_t decisiveStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    std::optional<std::string> decisive;
    // Starting one past the end and subtracting each line's length plus its line feed gives each
    // line's start. For "ab\ncd", 6 becomes 3 for "cd", then 0 for "ab".
    std::size_t offset = text.size() + 1;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        offset -= it->size() + 1;
        // The offset is already moved back before this skip, so the starts of earlier lines stay
        // right.
        if (it->empty()) continue;
        if (it->find(marker) != std::string::npos) {
            decisive = *it;
            decisiveStart = offset;
            break;
        }
    }
    // With no marked line, every byte is judged, because the scanner must read the whole file to
    // learn there is none.
    if (!validUtf8(std::string_view(text).substr(decisive ? decisiveStart : 0))) return {true, std::nullopt};
    return {false, decisive};
}

// Turns a thrown CodexRolloutReadError into readError with no line, so both outcomes compare field
// by field with reference.
Expected scan(const std::filesystem::path& file, std::size_t blockSize) {
    try {
        return {false, CodexRolloutFile::lastLineContaining(file, marker, blockSize)};
    } catch (const CodexRolloutReadError&) {
        return {true, std::nullopt};
    }
}

TEST(CodexRolloutFile, AgreesWithReadingTheWholeTextForEveryBlockSize) {
    // Random rollout-like texts built from pieces that matter at block boundaries: the marker
    // (whole, or split by a line feed), multi-byte characters, stray bytes, empty lines.
    const std::vector<std::string> pieces = {
        "\n",
        "\n\n",
        "{\"a\":1}",
        "\"rate_limits\"",
        "\"rate_",
        "limits\"",
        "额度",
        "😀",
        "é",
        "xyz",
        std::string("\xE6\x97"),
        std::string("\x80"),
        std::string("\xC0\xAF"),
        std::string("\xED\xA0\x80"),
        "\"rate_limits\":null",
        " ",
        "\r\n",
    };
    TempDirectory directory;
    std::mt19937 random(20240601);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        int count = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < count; ++i) {
            // Stray bytes are rare, so most texts are valid and the line search is what is tested.
            std::size_t pick = std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random);
            // Pieces 10 to 13 are the stray-byte ones. Three times in four, such a pick becomes a
            // line feed instead.
            if (pick >= 10 && pick <= 13 && random() % 4 != 0) pick = 0;
            text += pieces[pick];
        }
        auto file = directory.write("r.jsonl", text);
        Expected expected = reference(text);
        // The sizes from 16 to 23 are small and uneven, so the marker and multi-byte characters
        // straddle block edges at many offsets. 1 << 20 reads every generated text as a single
        // block.
        for (std::size_t blockSize : {16, 17, 19, 23, 64, 1 << 20}) {
            Expected actual = scan(file, blockSize);
            ASSERT_EQ(actual.readError, expected.readError) << "block " << blockSize << " text: " << text;
            ASSERT_EQ(actual.line, expected.line) << "block " << blockSize << " text: " << text;
        }
    }
}

// Walking every marked line from the last with lastLineBefore: the lines in that order, then
// either the end (nothing before) or a read error for the first unchecked stretch that is
// not UTF-8, just as with the whole text at hand.
std::vector<std::string> walkReference(const std::string& text, bool& readError) {
    std::vector<std::string> found;
    // Bytes from checkedFrom on have already been judged, so each stretch is validated once, in
    // the order the scanner reaches it.
    std::size_t checkedFrom = text.size();
    std::size_t end = text.size();
    readError = false;
    while (true) {
        // Searching only the prefix that ends at end finds the last marker lying wholly before the
        // previously found line.
        std::size_t at = std::string_view(text).substr(0, end).rfind(marker);
        std::size_t start = 0;
        if (at != std::string::npos) {
            auto newline = text.rfind('\n', at);
            start = newline == std::string::npos ? 0 : newline + 1;
        }
        // With no marker left, start stays 0, so everything before the last found line is judged
        // before the walk may report that it has reached the end.
        if (!validUtf8(std::string_view(text).substr(start, checkedFrom - start))) {
            readError = true;
            return found;
        }
        if (at == std::string::npos) return found;
        auto lineEnd = text.find('\n', at);
        found.push_back(text.substr(start, (lineEnd == std::string::npos ? text.size() : lineEnd) - start));
        // Both the next search and the next validation stop at this line's start.
        checkedFrom = end = start;
    }
}

std::vector<std::string> walk(const std::filesystem::path& file, std::size_t blockSize, bool& readError) {
    std::vector<std::string> found;
    // The largest value stands for "no limit", so the first call searches the whole file.
    std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
    readError = false;
    try {
        // Each line's start becomes the limit of the next call, so the walk steps back one marked
        // line at a time until nullopt.
        while (auto line = CodexRolloutFile::lastLineBefore(file, marker, end, blockSize)) {
            found.push_back(line->text);
            end = line->start;
        }
    } catch (const CodexRolloutReadError&) {
        readError = true;
    }
    return found;
}

TEST(CodexRolloutFile, WalksEveryMarkedLineFromTheLast) {
    const std::vector<std::string> pieces = {"\n", "{}", "\"rate_limits\"", "额度", std::string("\xE6\x97"), "x\n\n"};
    TempDirectory directory;
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int count = std::uniform_int_distribution<int>(0, 30)(random);
        for (int i = 0; i < count; ++i) {
            std::size_t pick = std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random);
            // The stray-byte piece, index 4, survives one pick in six; otherwise it becomes a line
            // feed.
            if (pick == 4 && random() % 6 != 0) pick = 0;
            text += pieces[pick];
        }
        auto file = directory.write("w.jsonl", text);
        bool expectedError = false;
        const auto expected = walkReference(text, expectedError);
        for (std::size_t blockSize : {16, 21, 1 << 20}) {
            bool actualError = false;
            ASSERT_EQ(walk(file, blockSize, actualError), expected) << "block " << blockSize << " text: " << text;
            ASSERT_EQ(actualError, expectedError) << "block " << blockSize << " text: " << text;
        }
    }
}

TEST(CodexRolloutFile, JudgesOnlyTheBytesFromTheDecisiveLineOn) {
    TempDirectory directory;
    const std::string line = R"({"payload":{"rate_limits":{}}})";
    // A stray byte in an earlier line is never read; one after the decisive line is.
    auto before = directory.write("before.jsonl", std::string("\xFF\n") + line + "\n{}\n");
    EXPECT_EQ(CodexRolloutFile::lastLineContaining(before, marker), line);
    auto after = directory.write("after.jsonl", line + "\n{\"x\":\"\xFF\"}\n");
    try {
        CodexRolloutFile::lastLineContaining(after, marker);
        FAIL() << "expected a read error";
    } catch (const CodexRolloutReadError& error) {
        // The description names the file by its bare name, not its full temporary path.
        EXPECT_EQ(error.description(), "文件“after.jsonl”不是有效的 UTF-8 文本");
    }
}

TEST(CodexRolloutFile, FindsALineLongerThanManyBlocks) {
    TempDirectory directory;
    // Two 300000-byte paddings make the marked line longer than 600000 bytes, so it spans many
    // blocks even at 65536, and the marker lies far from both of its ends.
    std::string padding(300000, 'a');
    std::string line = "{\"pad\":\"" + padding + "\"," + std::string(marker) + ":{},\"tail\":\"" + padding + "\"}";
    // A 5000-byte unmarked line after it has to be read and passed over first.
    auto file = directory.write("long.jsonl", "{}\n" + line + "\n" + std::string(5000, 'b') + "\n");
    for (std::size_t blockSize : {4096, 65536, 1 << 20}) {
        EXPECT_EQ(CodexRolloutFile::lastLineContaining(file, marker, blockSize), line) << blockSize;
    }
}

TEST(CodexRolloutFile, NamesAFileThatCannotBeOpened) {
    TempDirectory directory;
    try {
        // The file is never written, so opening it fails.
        CodexRolloutFile::lastLineContaining(directory / "gone.jsonl", marker);
        FAIL() << "expected a read error";
    } catch (const CodexRolloutReadError& error) {
        EXPECT_EQ(error.description(), "无法打开文件“gone.jsonl”：文件不存在");
    }
}

}  // namespace
}  // namespace tallywick
