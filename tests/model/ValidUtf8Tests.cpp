/*
 * Checks that withValidUtf8 keeps well-formed text, including an embedded NUL. Each byte that is
 * not part of a well-formed character is replaced by one replacement sequence. So a three-byte
 * surrogate becomes three sequences, and every result must itself be valid.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/Utf8.h"

namespace tallywick {
namespace {

TEST(WithValidUtf8, ReplacesEveryBrokenByteAndKeepsTheRest) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {std::string("plain 汉字 😀 and NUL\0!", 27), std::string("plain 汉字 😀 and NUL\0!", 27)},
             {"s\xe6nnet", "s" + replacement + "nnet"},                  // a lead byte without its tail
             {"cut \xe2\x96", "cut " + replacement + replacement},       // a character cut at the end
             {"\xc0\x80", replacement + replacement},                    // overlong NUL
             {"\xed\xa0\x80", replacement + replacement + replacement},  // a surrogate
             {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},  // above U+10FFFF
             {"\xff\xfe", replacement + replacement},
         }) {
        const std::string result = withValidUtf8(c.text);
        EXPECT_EQ(result, c.expected) << c.text;
        EXPECT_TRUE(isValidUtf8(result));
    }
}

}  // namespace
}  // namespace tallywick
