// Every member of the answers MiniMax, Zhipu and MiMo send, changed in turn to another type
// (deleted, null, a text for a number, an object for a number, …): the answer is still read,
// the changed member costs only itself, and no window turns into a window of another kind.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "providers/mimo/MiMoTokenPlanUsageProvider.h"
#include "providers/minimax/MiniMaxTokenPlanUsageProvider.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "providers/zhipu/ZhipuCodingPlanUsageProvider.h"

namespace tallywick {
namespace {

using json = nlohmann::json;
using K = QuotaWindowKind;

// Each variant of `document` with one member or element changed to another type: deleted,
// null, a text or an object for a number (and the number's decimal text), a number or an
// object for a text, a text or an array for an object, a text or an object for an array, a text
// or a number for a truth value.
std::vector<std::pair<std::string, json>> memberVariants(const json& document) {
    std::vector<std::pair<std::string, json>> variants;
    std::function<void(const json::json_pointer&, const json&)> visit = [&](const json::json_pointer& path,
                                                                            const json& value) {
        if (!path.empty()) {
            std::vector<std::pair<std::string, json>> replacements = {{"null", nullptr}};
            const json text = "text", number = 7, object = {{"x", 1}}, array = json::array({1});
            if (value.is_number()) {
                replacements.insert(replacements.end(),
                                    {{"a text", text}, {"an object", object}, {"its text", value.dump()}});
            } else if (value.is_string()) {
                replacements.insert(replacements.end(), {{"a number", number}, {"an object", object}});
            } else if (value.is_object()) {
                replacements.insert(replacements.end(), {{"a text", text}, {"an array", array}});
            } else if (value.is_array()) {
                replacements.insert(replacements.end(), {{"a text", text}, {"an object", object}});
            } else if (value.is_boolean()) {
                replacements.insert(replacements.end(), {{"a text", text}, {"a number", number}});
            }
            for (const auto& [what, replacement] : replacements) {
                json changed = document;
                changed[path] = replacement;
                variants.emplace_back(path.to_string() + " as " + what, std::move(changed));
            }
            json without = document;
            json& parent = without[path.parent_pointer()];
            if (parent.is_object()) {
                parent.erase(path.back());
            } else {
                parent.erase(static_cast<std::size_t>(std::stoul(path.back())));
            }
            variants.emplace_back(path.to_string() + " deleted", std::move(without));
        }
        if (value.is_object()) {
            for (const auto& [key, member] : value.items()) visit(path / key, member);
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) visit(path / i, value[i]);
        }
    };
    visit(json::json_pointer(), document);
    return variants;
}

std::set<K> kindsOf(const UsageSnapshot& snapshot) {
    std::set<K> kinds;
    for (const auto& window : snapshot.windows) kinds.insert(window.kind);
    return kinds;
}

// Reads every variant of `answer` with `read` (which decodes and maps one text) and holds that
// each gives a snapshot whose windows are of the kinds the answer itself shows (or of no named
// length). Returns how many variants were read.
std::size_t readEveryVariant(const std::string& answer, const std::function<UsageSnapshot(const std::string&)>& read) {
    const auto original = read(answer);
    EXPECT_FALSE(original.windows.empty()) << answer;
    auto allowed = kindsOf(original);
    allowed.insert(K::custom);
    std::size_t count = 0;
    for (const auto& [change, variant] : memberVariants(json::parse(answer))) {
        SCOPED_TRACE(change + " in " + answer);
        ++count;
        UsageSnapshot snapshot;
        try {
            snapshot = read(variant.dump());
        } catch (const ProviderError&) {
            continue;  // nothing left to show: a clear failure of this product's own
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        for (K kind : kindsOf(snapshot)) EXPECT_TRUE(allowed.count(kind)) << rawValue(kind);
    }
    return count;
}

template <typename Provider>
std::shared_ptr<Provider> concrete(ProviderPointer provider) {
    auto typed = std::dynamic_pointer_cast<Provider>(provider);
    if (!typed) throw std::logic_error("unexpected provider type");
    return typed;
}

const auto fixedClock = std::make_shared<FixedClock>(test::kNow);
const auto key = std::make_shared<test::ExactCredential>("key");

TEST(TokenPlanMemberTypes, Zhipu) {
    const auto provider = concrete<ZhipuCodingPlanUsageProvider>(
        makeDefaultZhipuProvider(key, std::make_shared<CurlHttpTransport>(), fixedClock));
    const std::string subscriptions = R"({"code":200,"data":[{"productName":"GLM Coding Max","status":"VALID"}]})";
    auto read = [&](const std::string& quota, const std::string& list) {
        return provider->makeSnapshot(
            {ZhipuQuotaLimitResponse::decode(quota),
             ZhipuSubscriptionListResponse::decode(list).data.value_or(std::vector<ZhipuSubscription>{})});
    };
    const std::vector<std::string> answers = {
        // A credit plan.
        R"({"code":200,"msg":"Operation successful","data":{"limits":[
            {"type":"CREDIT_LIMIT","unit":3,"number":5,"usage":12000,"currentValue":1438,"remaining":10562,"percentage":11,"nextResetTime":1800003600000},
            {"type":"CREDIT_LIMIT","unit":6,"number":1,"usage":60000,"currentValue":36192,"remaining":23808,"percentage":60,"nextResetTime":1800432000000}],
            "level":"pro"},"success":true})",
        // A Legacy plan: tokens and the month's tool calls.
        R"({"code":200,"msg":"操作成功","success":true,"data":{"level":"lite","limits":[
            {"type":"TOKENS_LIMIT","unit":3,"number":5,"usage":40000000,"currentValue":16800000,"remaining":23200000,"percentage":42,"nextResetTime":1800003600000},
            {"type":"TOKENS_LIMIT","unit":6,"number":1,"percentage":64,"nextResetTime":1800432000000},
            {"type":"TIME_LIMIT","unit":5,"number":1,"usage":4000,"currentValue":350,"remaining":3650,"percentage":9,
             "usageDetails":[{"modelCode":"search-prime","usage":300}]}]}})",
    };
    std::size_t count = 0;
    for (const auto& quota : answers) {
        count += readEveryVariant(quota, [&](const std::string& text) { return read(text, subscriptions); });
    }
    count += readEveryVariant(subscriptions, [&](const std::string& text) { return read(answers[0], text); });
    EXPECT_GT(count, 200u);
}

TEST(TokenPlanMemberTypes, MiniMax) {
    const auto provider = concrete<MiniMaxTokenPlanUsageProvider>(
        makeDefaultMiniMaxProvider(key, std::make_shared<CurlHttpTransport>(), fixedClock));
    auto read = [&](const std::string& text) {
        return provider->makeSnapshot(MiniMaxTokenPlanRemainsResponse::decode(text));
    };
    std::size_t count = 0;
    for (const std::string answer : {
             R"({"base_resp":{"status_code":0,"status_msg":"success"},"current_subscribe_title":"Plus",
                 "boost_permille":2000,"token_plan_credit":{"total":500,"used":120,"remaining":380},
                 "cycle_resource_package":{"title":"Plus 资源包"},"model_remains":[
                 {"model_name":"MiniMax-M3","current_interval_remaining_percent":64,"current_interval_status":1,
                  "start_time":1799982000000,"end_time":1800018000000,"remains_time":18000000,
                  "current_weekly_remaining_percent":80,"current_weekly_status":1,"weekly_end_time":1800200000000,
                  "weekly_remains_time":200000000},
                 {"model_name":"speech-02","current_interval_remaining_percent":0,"current_interval_status":2,
                  "current_weekly_remaining_percent":100,"current_weekly_status":3},
                 {"model_name":"video-01","current_interval_remaining_percent":0,"current_interval_status":3,
                  "current_weekly_remaining_percent":0,"current_weekly_status":3}]})",
             R"({"model_remains":[{"start_time":1797166800000,"end_time":1797184800000,"remains_time":7200000,
                 "current_interval_total_count":1500,"current_interval_usage_count":1380,"model_name":"MiniMax-M2"}],
                 "base_resp":{"status_code":0,"status_msg":"success"},"current_subscribe_title":"Plus"})",
         }) {
        count += readEveryVariant(answer, read);
    }
    EXPECT_GT(count, 200u);
}

TEST(TokenPlanMemberTypes, MiMo) {
    const auto provider = concrete<MiMoTokenPlanUsageProvider>(
        makeDefaultMiMoProvider(key, std::make_shared<CurlHttpTransport>(), fixedClock));
    auto read = [&](const std::string& text) {
        return provider->makeSnapshot(MiMoTokenPlanUsageResponse::decode(text));
    };
    const std::size_t count = readEveryVariant(
        R"({"code":0,"message":"","data":{"monthUsage":{"percent":0.24},"usage":{
            "percent":{"source":"0.24","parsedValue":0.24},"items":[
            {"name":"plan_total_token","used":1200,"limit":5000,"percent":{"source":"0.24","parsedValue":0.24}},
            {"name":"compensation_total_token","limit":1000,"percent":{"source":"0.10","parsedValue":0.1}},
            {"name":"expired_token","used":0,"limit":0,"percent":0}]}}})",
        read);
    EXPECT_GT(count, 60u);
}

}  // namespace
}  // namespace tallywick
