#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/AppClock.h"
#include "model/TallywickError.h"
#include "model/UsageJson.h"
#include "platform/HttpTransport.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/codex/CodexLiveUsageClient.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/cursor/CursorUsageProvider.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

// Every answer the fuzz corpora hold for an adapter, changed one member at a time (deleted,
// null, a text or an object where a number was): the adapter still gives a reading or a clear
// parse error of its own, never a crash or another kind of exception; and a number member of
// another type costs that member only: the windows are those of the answer with it null.

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string separator = "\n----\n";

// Answers 200 with the body whose key occurs in the URL (else the fallback), like a vendor.
class AnsweringTransport final : public HttpTransport {
public:
    AnsweringTransport(std::map<std::string, std::string> bodies, std::string fallback = {})
        : bodies_(std::move(bodies)), fallback_(std::move(fallback)) {}
    HttpResponse data(const HttpRequest& request) override {
        HttpResponse response;
        response.status = 200;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = fallback_;
        for (const auto& [key, body] : bodies_) {
            if (request.url.find(key) != std::string::npos) response.body = body;
        }
        return response;
    }

private:
    std::map<std::string, std::string> bodies_;
    std::string fallback_;
};

class SavedKey final : public TokenPlanCredentialManaging {
public:
    bool hasCredential(ProductID) override { return true; }
    std::optional<std::string> loadCredential(ProductID) override { return "mutation-key"; }
    void saveCredential(const std::string&, ProductID) override {}
    void clearCredential(ProductID) override {}
};

class SignedIntoCursor final : public CursorCredentialProviding {
public:
    std::optional<CursorCredentials> loadCredentials() override {
        return CursorCredentials{"user_01MUTATION", "mutation-token", std::nullopt, "pro", "active", "a@example.com"};
    }
};

std::shared_ptr<const AppClock> fixedClock() {
    return std::make_shared<FixedClock>(TimePoint{} + Seconds(1'800'000'000));
}

std::vector<std::string> parts(const std::string& input, std::size_t count) {
    std::vector<std::string> result;
    std::string_view rest = input;
    while (result.size() + 1 < count) {
        auto at = rest.find(separator);
        if (at == std::string_view::npos) break;
        result.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + separator.size());
    }
    result.emplace_back(rest);
    result.resize(count);
    return result;
}

using Reader = std::function<UsageSnapshot(const std::string& input)>;

struct Adapter {
    std::string corpus;   // fuzz/corpus/<name>
    std::size_t answers;  // answers in one input, split at the separator line
    bool lines;           // each answer is JSON lines
    Reader read;
    // Number members whose null means something of its own, so another type is not compared
    // with it (Antigravity: a reset time without a fraction is a used-up model; a fraction that
    // cannot be read is unknown).
    std::set<std::string> nullMeans = {};
    // The adapter still fails the whole answer on a wrongly typed share (Kimi Code): only no
    // crash and no foreign exception are held.
    bool strict = false;
};

std::vector<Adapter> adapters() {
    auto viaTransport = [](std::map<std::string, std::size_t> keys, std::size_t count, auto make) {
        return [keys, count, make](const std::string& input) {
            auto answers = parts(input, count);
            std::map<std::string, std::string> bodies;
            for (const auto& [key, index] : keys) bodies[key] = answers[index];
            return make(std::make_shared<AnsweringTransport>(bodies, answers[0]))->fetchUsage();
        };
    };
    return {
        {"claude_oauth_usage", 1, false,
         [](const std::string& input) {
             auto client = std::make_shared<const ClaudeCodeOAuthUsageClient>(
                 "https://api.anthropic.com/api/oauth/usage",
                 std::make_shared<AnsweringTransport>(std::map<std::string, std::string>{}, input), "claude-code/2.0");
             ClaudeCodeOAuthUsageProvider provider(
                 std::make_shared<StaticClaudeCodeOAuthTokenProvider>("sk-ant-oat01-mutation"), client, fixedClock());
             return provider.fetchUsage();
         }},
        {"codex_live_usage", 1, false,
         [](const std::string& input) {
             const CodexLiveUsageClient client(
                 "https://chatgpt.com/backend-api/wham/usage",
                 std::make_shared<AnsweringTransport>(std::map<std::string, std::string>{}, input));
             auto response = client.fetchUsage(CodexChatGPTTokens{"mutation-token", "mutation-account"});
             return CodexUsageProvider::makeLiveSnapshot(ProviderCatalog::product(ProductID::codex), response,
                                                         fixedClock()->now());
         }},
        {"codex_rollout", 1, true,
         [](const std::string& input) {
             auto reading = CodexRolloutParser::latestReading(input);
             if (!reading) throw TallywickError(Message::verbatim("no reading"));
             return CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex), *reading);
         }},
        {"cursor_usage", 5, false,
         [](const std::string& input) {
             auto answers = parts(input, 5);
             auto transport = std::make_shared<AnsweringTransport>(std::map<std::string, std::string>{
                 {"GetCurrentPeriodUsage", answers[0]},
                 {"/api/usage-summary", answers[1]},
                 {"/api/usage?", answers[2]},
                 {"/api/auth/stripe", answers[3]},
                 {"GetPlanInfo", answers[4]},
             });
             CursorUsageProvider provider(
                 ProviderCatalog::product(ProductID::cursor), std::make_shared<SignedIntoCursor>(),
                 std::make_shared<const CursorUsageClient>(transport, "mutation-client"), fixedClock());
             return provider.fetchUsage();
         }},
        {"antigravity_answers",
         2,
         false,
         [](const std::string& input) {
             static const AntigravityUsageProvider provider(ProviderCatalog::product(ProductID::geminiAntigravity),
                                                            nullptr, AntigravityUsageClient(nullptr), fixedClock());
             auto answers = parts(input, 2);
             AntigravityUsageReport report;
             try {
                 report.quotaSummary = AntigravityQuotaSummaryResponse::decode(answers[0]);
             } catch (const TallywickError&) {
             }
             try {
                 report.userStatus = AntigravityUserStatusResponse::decode(answers[1]);
             } catch (const TallywickError&) {
             }
             return provider.makeSnapshot(report);
         },
         {"remainingFraction"}},
        {"token_plan_kimi",
         1,
         false,
         viaTransport({}, 1,
                      [](auto transport) {
                          return makeDefaultKimiProvider(std::make_shared<SavedKey>(), transport, fixedClock());
                      }),
         {},
         true},
        {"token_plan_zhipu", 2, false,
         viaTransport({{"/quota/limit", 0}, {"/subscription/list", 1}}, 2,
                      [](auto t) { return makeDefaultZhipuProvider(std::make_shared<SavedKey>(), t, fixedClock()); })},
        {"token_plan_minimax", 1, false,
         viaTransport({}, 1,
                      [](auto transport) {
                          return makeDefaultMiniMaxProvider(std::make_shared<SavedKey>(), transport, fixedClock());
                      })},
        {"token_plan_mimo", 1, false,
         viaTransport({}, 1,
                      [](auto transport) {
                          return makeDefaultMiMoProvider(std::make_shared<SavedKey>(), transport, fixedClock());
                      })},
    };
}

// Every way of changing one member of the document, in place and back: deleted, null, and for a
// number also a string and an object. A number member's null (no value) is the reference its
// other types are compared with.
struct Change {
    std::string where;
    bool reference = false;  // a number member made null
    bool retyped = false;    // a number member given a string or an object
};

void mutations(json& node, const std::string& where, const std::function<void(const Change&)>& visit) {
    if (node.is_object()) {
        std::vector<std::string> keys;
        for (auto it = node.begin(); it != node.end(); ++it) keys.push_back(it.key());
        for (const auto& key : keys) {
            const std::string at = where + "." + key;
            json kept = node[key];
            const bool number = kept.is_number();
            node.erase(key);
            visit({at + " deleted", false, false});
            node[key] = kept;
            auto retype = [&](json replacement, const char* how, bool reference) {
                node[key] = std::move(replacement);
                visit({at + " " + how, reference, number && !reference});
                node[key] = kept;
            };
            retype(nullptr, "null", number);
            if (number) {
                retype("n/a", "as a string", false);
                retype(json::object(), "as an object", false);
            }
            mutations(node[key], at, visit);
        }
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            json kept = node[i];
            node[i] = nullptr;
            visit({at + " null", false, false});
            node[i] = kept;
            mutations(node[i], at, visit);
        }
    }
}

std::multiset<QuotaWindowKind> kindsOf(const UsageSnapshot& snapshot) {
    std::multiset<QuotaWindowKind> kinds;
    for (const auto& window : snapshot.windows) kinds.insert(window.kind);
    return kinds;
}

// The outcome of one input: a reading (drawn as every front end draws it), a parse error of
// the adapter's own, or a failure of the test.
std::optional<UsageSnapshot> readChecked(const Adapter& adapter, const std::string& input, const std::string& what) {
    try {
        auto snapshot = adapter.read(input);
        json drawn = json::array();
        for (const auto& window : snapshot.windows) drawn.push_back(toJson(window));
        for (const auto& note : snapshot.notes) drawn.push_back(textOf(note));
        drawn.push_back(textOf(snapshot.planName));
        (void)drawn.dump();
        return snapshot;
    } catch (const TallywickError&) {
        return std::nullopt;  // a clear error of its own
    } catch (const std::exception& error) {
        ADD_FAILURE() << adapter.corpus << " " << what << ": " << typeid(error).name() << ": " << error.what();
    }
    return std::nullopt;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MemberMutation, EveryAdapterSurvivesEveryMemberChangedInTurn) {
    const fs::path corpora = fs::path(TALLYWICK_TEST_FIXTURES).parent_path().parent_path() / "fuzz" / "corpus";
    for (const auto& adapter : adapters()) {
        SCOPED_TRACE(adapter.corpus);
        std::size_t documents = 0, changed = 0;
        for (const auto& entry : fs::directory_iterator(corpora / adapter.corpus)) {
            const std::string input = readFile(entry.path());
            const std::string name = entry.path().filename().string();
            auto original = readChecked(adapter, input, name);
            if (!original) continue;  // inputs that are errors on purpose
            // Answers with members of the wrong type on purpose: a "number" there may be a name.
            const bool wrongOnPurpose =
                name.find("unexpected") != std::string::npos || name.find("wrong") != std::string::npos;
            auto answers = parts(input, adapter.answers);
            for (std::size_t a = 0; a < answers.size(); ++a) {
                // One document per answer, or per line of a JSON-lines answer.
                std::vector<std::string> pieces;
                if (adapter.lines) {
                    std::istringstream lines(answers[a]);
                    for (std::string line; std::getline(lines, line);) pieces.push_back(line);
                } else {
                    pieces.push_back(answers[a]);
                }
                for (std::size_t p = 0; p < pieces.size(); ++p) {
                    json document = json::parse(pieces[p], nullptr, false);
                    if (document.is_discarded() || !document.is_structured()) continue;
                    ++documents;
                    // The windows (by kind) with a number member null: one of another type must cost
                    // no more and no less than that.
                    std::optional<std::multiset<QuotaWindowKind>> withoutValue;
                    mutations(document, "", [&](const Change& change) {
                        auto changedPieces = pieces;
                        changedPieces[p] = document.dump();
                        std::string answer;
                        for (std::size_t k = 0; k < changedPieces.size(); ++k)
                            answer += (k ? "\n" : "") + changedPieces[k];
                        auto changedAnswers = answers;
                        changedAnswers[a] = answer;
                        std::string changedInput;
                        for (std::size_t k = 0; k < changedAnswers.size(); ++k)
                            changedInput += (k ? separator : "") + changedAnswers[k];
                        const std::string what = entry.path().filename().string() + change.where;
                        ++changed;
                        auto snapshot = readChecked(adapter, changedInput, what);
                        std::optional<std::multiset<QuotaWindowKind>> kinds;
                        if (snapshot) kinds = kindsOf(*snapshot);
                        if (change.reference) {
                            withoutValue = kinds;
                        } else if (change.retyped && !adapter.strict && !wrongOnPurpose &&
                                   !adapter.nullMeans.count(change.where.substr(
                                       change.where.rfind('.') + 1, change.where.find(' ', change.where.rfind('.')) -
                                                                        change.where.rfind('.') - 1))) {
                            EXPECT_EQ(kinds, withoutValue) << what << ": not the same windows as with null";
                        }
                    });
                }
            }
        }
        EXPECT_GT(documents, 0u) << "no answer to change in " << adapter.corpus;
        RecordProperty(adapter.corpus, static_cast<int>(changed));
    }
}

}  // namespace
}  // namespace tallywick
