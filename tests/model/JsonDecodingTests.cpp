#include <gtest/gtest.h>

#include <string>

#include "model/JsonDecoding.h"

namespace tallywick {
namespace {

using jsondecode::maximumNestingDepth;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDecoding, NestingIsCountedOutsideTextsOnly) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool deeper;
    };
    for (const auto& c : std::vector<Case>{
             {"[]", 1, false},
             {"[[]]", 1, true},
             {R"({"a":[{"b":1}]})", 3, false},
             {R"({"a":[{"b":[1]}]})", 3, true},
             {R"(["[[[[", "{{{{"])", 1, false},      // brackets in texts
             {R"(["\"[[[", "\\", [[]]])", 2, true},  // escaped quote and backslash end where they should
             {R"(["\\"], [[[]]])", 3, false},
             {"]]]]]][[]]", 2, false},               // stray closers do not go below zero
             {"{\"a\":\"\xff\xfe[[[\"}", 1, false},  // any bytes inside a text
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsondecode::nestsDeeperThan(c.text, c.limit), c.deeper);
    }
}

TEST(JsonDecoding, ParseRefusesTextsNestedTooDeeply) {
    EXPECT_NO_THROW(jsondecode::parse(nested(maximumNestingDepth)));
    for (std::size_t depth : {maximumNestingDepth + 1, std::size_t{1'000'000}}) {
        try {
            jsondecode::parse(nested(depth));
            ADD_FAILURE() << depth << " levels were accepted";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.description(), "JSON 内容嵌套过深（超过 512 层）");
        }
    }
    // Unbalanced: refused for its depth before the parser would find it cut short.
    EXPECT_THROW(jsondecode::parse(std::string(1'000'000, '{')), JsonDecodingError);
}

}  // namespace
}  // namespace tallywick
