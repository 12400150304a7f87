#include <gtest/gtest.h>

#include "model/Utf8.h"

namespace tallywick {
namespace {

TEST(Utf8, AcceptsWellFormedTextAndRejectsEverythingElse) {
    using namespace std::string_literals;
    for (const auto& good : {""s, "plain ascii text that is longer than eight bytes"s, "额度 5 小时"s, "emoji 🚀"s,
                             "nul\0inside"s, "\xF4\x8F\xBF\xBF"s}) {
        EXPECT_TRUE(isValidUtf8(good)) << good;
    }
    for (const auto& bad : {"\xC0\xAF"s,          // overlong slash
                            "\xE0\x80\xAF"s,      // overlong three-byte form
                            "\xED\xA0\x80"s,      // a surrogate
                            "\xF4\x90\x80\x80"s,  // above U+10FFFF
                            "abcdefgh\xE9\xA2"s,  // cut short after the ASCII fast path
                            "\xFF"s, "\x80"s}) {
        EXPECT_FALSE(isValidUtf8(bad));
    }
}

}  // namespace
}  // namespace tallywick
