#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/AppClock.h"
#include "model/JsonDecoding.h"
#include "model/UsageJson.h"
#include "platform/CurlHttpTransport.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/claude_code/ClaudeCodeStatusLineProvider.h"
#include "providers/claude_code/ClaudeCodeStatusLineSummary.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/cursor/CursorJWT.h"
#include "providers/cursor/CursorUsageProvider.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "support/HttpsTestServer.h"

// Every decoder of outside input against answers no vendor sends on purpose: nesting a
// million levels deep, numbers beyond 64 bits, NUL and control characters, invalid UTF-8.
// Each must end in a snapshot whose texts `status --json` can write, or in the program's own
// error; never in a crash or a foreign exception.

namespace tallywick {
namespace {

using nlohmann::json;

const TimePoint kNow = TimePoint{} + Seconds(1'800'000'000);

std::string fixture(const std::string& relativePath) {
    std::ifstream in(std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "e2e" / relativePath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- hostile variants of a real answer ------------------------------------------------------

std::string deepArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string deepObjects(std::size_t depth) {
    std::string text;
    text.reserve(depth * 6 + 1);
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(depth, '}');
    return text;
}

// The answer with every value of `kind` written as `raw` (any bytes, placed verbatim).
std::string replacingEvery(const std::string& answer, json::value_t kind, const std::string& raw) {
    static const std::string marker = "\x01hostile\x01";
    std::function<void(json&)> walk = [&](json& value) {
        if (value.is_structured()) {
            for (auto& element : value) walk(element);
        } else if (value.type() == kind || (kind == json::value_t::number_float && value.is_number())) {
            value = marker;
        }
    };
    json document = json::parse(answer);
    walk(document);
    std::string text = document.dump();
    const std::string quoted = json(marker).dump();
    for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + raw.size())) {
        text.replace(at, quoted.size(), raw);
    }
    return text;
}

// The answer with each of its top-level members nested 100 000 levels deep.
std::string deepMembers(const std::string& answer) {
    json document = json::parse(answer);
    if (!document.is_object()) return deepArrays(100'000);
    std::string text = "{";
    for (auto& [key, value] : document.items()) {
        if (text.size() > 1) text += ",";
        text += json(key).dump() + ":" + deepArrays(100'000);
    }
    return text + "}";
}

struct Variant {
    std::string name;
    std::string body;
};

std::vector<Variant> hostileVariants(const std::string& answer) {
    std::vector<Variant> variants{
        {"a million nested arrays", deepArrays(1'000'000)},
        {"a million nested objects", deepObjects(1'000'000)},
        {"every member nested deep", deepMembers(answer)},
        {"NUL and control characters in every text",
         replacingEvery(answer, json::value_t::string, R"("a\u0000b\u001b[2J\u202e\u0007\ud83d\ude00")")},
        {"invalid UTF-8 in every text",
         replacingEvery(answer, json::value_t::string, "\"\xff\xfe\xc0\x80\xed\xa0\x80\"")},
        {"an empty text everywhere", replacingEvery(answer, json::value_t::string, R"("")")},
    };
    for (const char* number :
         {"18446744073709551616", "9223372036854775808", "-9223372036854775809", "1.7976931348623157e308",
          "-1.7976931348623157e308", "5e-324", "-0.0", "1e19", "123456789012345678901234567890"}) {
        variants.push_back(
            {std::string("every number ") + number, replacingEvery(answer, json::value_t::number_float, number)});
    }
    return variants;
}

// What a front end does with a snapshot: `status --json` writes every text strictly as UTF-8.
void render(const UsageSnapshot& snapshot) {
    json document = json::array();
    for (const auto& window : snapshot.windows) document.push_back(toJson(window));
    for (const auto& group : snapshot.detailGroups) document.push_back(toJson(group));
    for (const auto& note : snapshot.notes) document.push_back(textOf(note));
    document.push_back(textOf(snapshot.planName));
    EXPECT_NO_THROW(document.dump());
}

// The decoder ends in a snapshot or in the program's own error; anything else fails the test
// (a crash ends it).
void expectHandled(const std::string& decoder, const std::vector<Variant>& variants,
                   const std::function<void(const std::string&)>& decode) {
    for (const auto& variant : variants) {
        SCOPED_TRACE(decoder + ", " + variant.name);
        try {
            decode(variant.body);
        } catch (const TallywickError&) {
        } catch (const std::exception& error) {
            ADD_FAILURE() << "foreign exception: " << error.what();
        }
    }
}

// --- the decoders ---------------------------------------------------------------------------

TEST(HostileInput, VendorAnswersOverHttps) {
    test::HttpsTestServer server(
        {"api.anthropic.com", "api.kimi.com", "open.bigmodel.cn", "api.minimaxi.com", "platform.xiaomimimo.com"});
    std::string body;
    server.setDefaultHandler([&](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_content(body, "application/json");
    });
    auto transport = std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment());
    auto clock = std::make_shared<FixedClock>(kNow);

    class SavedKey final : public TokenPlanCredentialManaging {
    public:
        bool hasCredential(ProductID) override { return true; }
        std::optional<std::string> loadCredential(ProductID) override { return "sk-hostile-test"; }
        void saveCredential(const std::string&, ProductID) override {}
        void clearCredential(ProductID) override {}
    };
    auto key = std::make_shared<SavedKey>();
    auto claude = std::make_shared<ClaudeCodeOAuthUsageProvider>(
        std::make_shared<StaticClaudeCodeOAuthTokenProvider>("sk-ant-oat01-hostile"),
        std::make_shared<const ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage", transport,
                                                           "claude-code/2.0"),
        clock);

    struct Case {
        std::string name;
        std::string fixture;
        ProviderPointer provider;
    };
    for (const auto& c : std::vector<Case>{
             {"Claude Code OAuth usage", "claude-code/oauth-usage.json", claude},
             {"Kimi", "kimi/usages.json", makeDefaultKimiProvider(key, transport, clock)},
             {"Zhipu quota", "zhipu/quota-limit.json", makeDefaultZhipuProvider(key, transport, clock)},
             {"Zhipu subscriptions", "zhipu/subscription-list.json", makeDefaultZhipuProvider(key, transport, clock)},
             {"MiniMax", "minimax/remains.json", makeDefaultMiniMaxProvider(key, transport, clock)},
             {"MiMo", "mimo/usage.json", makeDefaultMiMoProvider(key, transport, clock)},
         }) {
        expectHandled(c.name, hostileVariants(fixture(c.fixture)), [&](const std::string& hostile) {
            body = hostile;
            render(c.provider->fetchUsage());
        });
    }
}

TEST(HostileInput, CursorAnswers) {
    class LoggedIn final : public CursorCredentialProviding {
    public:
        std::optional<CursorCredentials> loadCredentials() override { return CursorCredentials{"user_01", "token"}; }
    };
    const CursorUsageProvider provider(ProviderCatalog::product(ProductID::cursor), std::make_shared<LoggedIn>(),
                                       nullptr, std::make_shared<FixedClock>(kNow));
    // As the client decodes each answer, then the mapping of a report holding just that one.
    using Decode = std::function<void(CursorUsageReport&, const json&)>;
    const std::vector<std::pair<std::string, Decode>> answers{
        {"current-period-usage.json",
         [](auto& r, const json& v) { r.currentPeriod = CursorCurrentPeriodUsageResponse::decode(v); }},
        {"usage-summary.json", [](auto& r, const json& v) { r.usageSummary = CursorUsageSummaryResponse::decode(v); }},
        {"usage.json", [](auto& r, const json& v) { r.legacyUsage = CursorLegacyUsageResponse::decode(v); }},
        {"stripe.json", [](auto& r, const json& v) { r.stripeProfile = CursorStripeProfileResponse::decode(v); }},
        {"plan-info.json", [](auto& r, const json& v) { r.planInfo = CursorPlanInfoResponse::decode(v); }},
    };
    for (const auto& answer : answers) {
        const auto& file = answer.first;
        expectHandled("Cursor " + file, hostileVariants(fixture("cursor/" + file)), [&](const std::string& body) {
            CursorUsageReport report;
            report.credentials = CursorCredentials{"user_01", "token"};
            answer.second(report, jsondecode::parse(body));
            render(provider.makeSnapshot(report, kNow));
        });
    }
}

TEST(HostileInput, AntigravityAnswers) {
    const AntigravityUsageProvider provider(ProviderCatalog::product(ProductID::geminiAntigravity), nullptr,
                                            AntigravityUsageClient(nullptr), std::make_shared<FixedClock>(kNow));
    expectHandled("Antigravity quota summary", hostileVariants(fixture("antigravity/RetrieveUserQuotaSummary.json")),
                  [&](const std::string& body) {
                      AntigravityUsageReport report;
                      report.quotaSummary = AntigravityQuotaSummaryResponse::decode(body);
                      render(provider.makeSnapshot(report));
                  });
    expectHandled("Antigravity user status", hostileVariants(fixture("antigravity/GetUserStatus.json")),
                  [&](const std::string& body) {
                      AntigravityUsageReport report;
                      report.userStatus = AntigravityUserStatusResponse::decode(body);
                      render(provider.makeSnapshot(report));
                  });
}

TEST(HostileInput, LocalFilesAndTokens) {
    // The decisive rollout line.
    std::string rolloutLine;
    {
        std::istringstream lines(fixture("codex/rollout.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(CodexRolloutParser::rateLimitsMarker) != std::string::npos) rolloutLine = line;
        }
    }
    ASSERT_FALSE(rolloutLine.empty());
    const auto codex = ProviderCatalog::product(ProductID::codex);
    expectHandled("Codex rollout line", hostileVariants(rolloutLine), [&](const std::string& line) {
        if (auto reading = CodexRolloutParser::latestReading(line))
            render(CodexUsageProvider::makeSnapshot(codex, *reading));
        render(CodexUsageProvider::makeSnapshot(codex, CodexRolloutParser::readingFromLine(line)));
    });

    const ClaudeCodeStatusLineProvider statusLine(nullptr, nullptr, nullptr);
    expectHandled("Claude Code statusLine", hostileVariants(fixture("claude-code/statusline.json")),
                  [&](const std::string& document) {
                      EXPECT_NO_THROW(json(ClaudeCodeStatusLineSummary::line(document)).dump());
                      render(statusLine.snapshot({document, kNow}));
                  });

    expectHandled("Cursor access token", hostileVariants(R"({"sub":"auth0|user_01","exp":1797552000})"),
                  [&](const std::string& payload) {
                      static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
                      std::string encoded;
                      std::uint32_t bits = 0;
                      int count = 0;
                      for (unsigned char c : payload) {
                          bits = bits << 8 | c;
                          for (count += 8; count >= 6;) encoded += alphabet[bits >> (count -= 6) & 63];
                      }
                      if (count > 0) encoded += alphabet[bits << (6 - count) & 63];
                      const std::string token = "eyJhbGciOiJIUzI1NiJ9." + encoded + ".c2ln";
                      if (auto user = CursorJWT::userID(token)) EXPECT_NO_THROW(json(*user).dump());
                      (void)CursorJWT::expirationDate(token);
                      (void)CursorJWT::isExpired(token, kNow, 60);
                  });
}

}  // namespace
}  // namespace tallywick
