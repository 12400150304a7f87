#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "StandInMachine.h"

namespace tallywick::test {
namespace {

using nlohmann::json;

// Whether the text holds a CJK ideograph (U+4E00–U+9FFF, three bytes from E4 to E9).
bool hasChinese(const std::string& text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xE4 && b <= 0xE9) return true;
    }
    return false;
}

json statusIn(StandInMachine& machine, const std::string& language, std::vector<std::string> arguments) {
    machine.variables["LANGUAGE"] = language;
    auto result = machine.run(arguments);
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    auto document = json::parse(result.standardOutput, nullptr, false);
    EXPECT_TRUE(document.is_object()) << result.standardOutput << result.standardError;
    return document;
}

std::map<std::string, json> byProduct(const json& document) {
    std::map<std::string, json> products;
    if (document.contains("products")) {
        for (const auto& product : document["products"]) products[product["id"]] = product;
    }
    return products;
}

// A reading fetched by a Chinese process and kept in the shared readings reads in English in an
// English process that answers from it (no request within the spacing), and the reverse; window
// identifiers and the tightest window's identifier are the same in both languages (the kept
// reading shown in each).
TEST(KeptReadingLanguage, AReadingKeptInOneLanguageReadsInTheViewersLanguage) {
    for (const auto& [first, second] : {std::pair{"zh_CN", "en"}, std::pair{"en", "zh_CN"}}) {
        SCOPED_TRACE(std::string(first) + " then " + second);
        StandInMachine machine;
        const json fetched = statusIn(machine, first, {"status", "--json", "--refresh"});
        std::size_t requests = 0;
        for (const auto& host : {hosts::anthropic, hosts::kimi, hosts::zhipu, hosts::minimax, hosts::mimo}) {
            requests += machine.vendor(host).requestCount();
        }
        const json kept = statusIn(machine, second, {"status", "--json"});
        const json keptAgain = statusIn(machine, first, {"status", "--json"});
        std::size_t after = 0;
        for (const auto& host : {hosts::anthropic, hosts::kimi, hosts::zhipu, hosts::minimax, hosts::mimo}) {
            after += machine.vendor(host).requestCount();
        }
        EXPECT_EQ(after, requests) << "a run within the spacing asked a vendor again";

        ASSERT_FALSE(byProduct(fetched).empty());
        auto a = byProduct(keptAgain);
        auto b = byProduct(kept);
        ASSERT_FALSE(a.empty());
        for (const auto& [id, product] : a) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(b.count(id));
            const json& other = b.at(id);
            EXPECT_EQ(product["mostConstrainedWindowId"], other["mostConstrainedWindowId"]);
            ASSERT_EQ(product["windows"].size(), other["windows"].size());
            for (std::size_t i = 0; i < product["windows"].size(); ++i) {
                EXPECT_EQ(product["windows"][i]["id"], other["windows"][i]["id"]);
            }
            if (std::string(second) == "en") {
                // Our own texts read in English; a vendor's own Chinese (a plan's or a model's
                // name) stays as it came, so only the texts that are ours are checked.
                if (id == "claude-code" || id == "codex" || id == "cursor") {
                    for (const auto& window : other["windows"]) {
                        EXPECT_FALSE(hasChinese(window["title"].get<std::string>())) << window["title"];
                    }
                    for (const auto& note : other["notes"]) EXPECT_FALSE(hasChinese(note.get<std::string>())) << note;
                }
            } else if (id == "claude-code" || id == "codex") {
                bool anyChinese = false;
                for (const auto& window : other["windows"])
                    anyChinese |= hasChinese(window["title"].get<std::string>());
                EXPECT_TRUE(anyChinese) << other.dump();
            }
        }
    }
}

}  // namespace
}  // namespace tallywick::test
