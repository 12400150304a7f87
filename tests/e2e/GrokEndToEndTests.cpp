// SuperGrok through the whole program, in English and in Chinese: the Grok command-line
// program's login (auth.json in the temporary home) asks the Grok service's stand-in, which
// answers only the login's key and user. A weekly pool, an older account's month of money and
// an account without usage data read as what they are; a refused or expired login keeps the last
// numbers, marked stale, with the reason, and the login file is never touched. No key appears in
// any output or in any file of Tallywick's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"
#include "model/Time.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string billingPath = "/v1/billing";
const std::string settingsPath = "/v1/settings";

// 30 % of credit used in a period of seven days, an on-demand cap of 2000 and a negative prepaid
// balance of −500. The per-product usage is not checked by these tests.
const std::string weeklyAnswer =
    R"({"config":{"creditUsagePercent":30.0,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_WEEKLY","start":"2026-12-07T00:00:00Z","end":"2026-12-14T00:00:00Z"},"onDemandCap":{"val":2000},"onDemandUsed":{},"prepaidBalance":{"val":-500},"isUnifiedBillingUser":true,"productUsage":[{"product":"PRODUCT_GROK_BUILD","usagePercent":12.0}],"history":[]}})";
// An older account's monthly figures: limit 3000 and 450 used.
const std::string legacyAnswer =
    R"({"config":{"monthlyLimit":{"val":3000},"used":{"val":450},"onDemandCap":{"val":0},"billingPeriodStart":"2026-12-01T00:00:00Z","billingPeriodEnd":"2027-01-01T00:00:00Z"}})";
const std::string settingsAnswer = R"({"subscription_tier":"supergrok","subscription_tier_display":"SuperGrok"})";
// A second secret of the login, searched for alongside the key.
const std::string refreshToken = "e2e-grok-refresh-token-77aa";

// `expiresAt` decides whether the program treats the login as still valid; the tests write
// far-future and past dates.
std::string loginFile(const std::string& expiresAt) {
    return json{{"https://accounts.x.ai/sign-in",
                 {{"key", credentials::grokKey},
                  {"auth_mode", "web_login"},
                  {"user_id", credentials::grokUserID},
                  {"email", "dev@example.com"},
                  {"refresh_token", refreshToken},
                  {"expires_at", expiresAt}}}}
        .dump(2);
}

// The texts a viewer of each language reads.
struct Language {
    std::string name;  // LANGUAGE
    std::string weekly, monthly, billing, onDemandCap, prepaid, noData, renew;
    std::string foundLogin, setUp;
};

// Two languages; every loop test runs its whole scenario once for each.
const Language languages[] = {
    {"en", "Weekly limit", "Monthly limit", "Billing", "On-demand cap", "Prepaid balance",
     "This Grok account has no usage data: the billing service reports no credit pool for it.",
     "the Grok login refreshes when you next use grok", "Found ~/.grok/auth.json (Grok login, web_login)",
     "Install the Grok command-line program and run grok to sign in"},
    {"zh_CN", "周额度", "月额度", "账单", "按需上限", "预付余额",
     "这个 Grok 账号没有用量数据：账单服务没有为它返回额度池。", "下次使用 grok 时 Grok 登录会自动刷新",
     "找到 ~/.grok/auth.json（Grok 登录，web_login）", "安装 Grok 命令行程序并运行 grok 登录"},
};

// 2026-12-13T18:00:00Z plus the offset.
std::string at(std::chrono::seconds offset) {
    // The offset is added to a fixed instant, so tests set times relative to one another (0s,
    // 120s, 720s).
    return formatInternetDateTime(tallywick::TimePoint{} + std::chrono::seconds(1797184800) + offset);
}

// Content, modification time in nanoseconds and mode: rewriting the same bytes or a chmod both
// make states unequal.
struct FileState {
    std::string content;
    timespec modified{};
    mode_t mode = 0;
    bool operator==(const FileState& other) const {
        return content == other.content && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && mode == other.mode;
    }
};

FileState fileState(const fs::path& file) {
    struct stat info {};
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {readFile(file), info.st_mtim, info.st_mode};
}

// A machine whose Grok program is signed in, in this language, its stand-in answering with
// these bodies.
struct GrokMachine {
    StandInMachine machine;
    // `LANGUAGE` picks the texts the program prints. The default expiry is far in the future, so
    // the login counts as valid.
    GrokMachine(const Language& language, const std::string& billing,
                const std::string& expiresAt = "2100-01-01T00:00:00Z") {
        machine.variables["LANGUAGE"] = language.name;
        writeLogin(expiresAt);
        machine.respond(hosts::grok, "GET", billingPath, 200, billing);
        machine.respond(hosts::grok, "GET", settingsPath, 200, settingsAnswer);
    }
    void writeLogin(const std::string& expiresAt) const {
        fs::create_directories(machine.grokAuthFile().parent_path());
        // Truncated on each write, so a renewed login replaces the old one entirely; 0600 keeps
        // the login readable only by its owner.
        std::ofstream(machine.grokAuthFile(), std::ios::binary | std::ios::trunc) << loginFile(expiresAt);
        ::chmod(machine.grokAuthFile().c_str(), 0600);
    }

    struct Status {
        json product;  // null when there is none
        std::string error;
        std::string output;
    };
    // An offset sets the program's clock for this run; without one, `TALLYWICK_TEST_NOW` keeps
    // whatever value an earlier call gave it.
    Status status(std::optional<std::chrono::seconds> offset = std::nullopt) {
        if (offset) machine.variables["TALLYWICK_TEST_NOW"] = at(*offset);
        auto result = machine.run({"status", "--json", "--product", "grok"});
        EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
        Status s;
        // Both streams are kept for the secret check and for failure messages.
        s.output = result.standardOutput + result.standardError;
        const json document = json::parse(result.standardOutput, nullptr, false);
        if (!document.is_object()) {
            ADD_FAILURE() << "standard output is not a JSON object:\n" << s.output;
            return s;
        }
        // `product` stays null when Grok is absent; `error` stays empty when nothing failed.
        for (const auto& product : document["products"]) {
            if (product["id"] == "grok") s.product = product;
        }
        for (const auto& error : document["errors"]) {
            if (error["product"] == "grok") s.error = error["message"];
        }
        expectNoSecret(s.output);
        return s;
    }

    std::size_t requests(const std::string& path) const {
        std::size_t count = 0;
        // Counted by path, so a billing request sent with a query string still counts under
        // `billingPath`.
        for (const auto& request : machine.vendor(hosts::grok).requests()) count += request.path == path ? 1 : 0;
        return count;
    }

    // No secret of the login in any file of Tallywick's (settings, readings, history, logs).
    void expectNoSecretInTallywicksFiles() const {
        // Walks the whole temporary home, skipping only the login file, which is meant to hold the
        // secrets.
        for (const auto& entry : fs::recursive_directory_iterator(machine.home())) {
            if (!entry.is_regular_file() || entry.path() == machine.grokAuthFile()) continue;
            expectNoSecret(readFile(entry.path()));
        }
    }
    static void expectNoSecret(const std::string& text) {
        for (const auto& secret : {credentials::grokKey, refreshToken}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
    }
};

// An amount as shown, reduced to its currency sign and digits: how the sign is spaced or
// qualified ("$20.00", "US$20.00", "$ 20.00") is the locale's business.
std::string amount(const std::optional<std::string>& shown) {
    if (!shown) return "-";
    std::string reduced;
    for (char c : *shown) {
        if (c == '$' || c == '.' || (c >= '0' && c <= '9')) reduced += c;
    }
    return reduced;
}

std::optional<std::string> detailValue(const json& product, const std::string& group, const std::string& item) {
    for (const auto& g : product.value("detailGroups", json::array())) {
        if (g["title"] != group) continue;
        for (const auto& i : g["items"]) {
            if (i["title"] == item) return i["value"].get<std::string>();
        }
    }
    return std::nullopt;
}

TEST(GrokEndToEnd, TheWeeklyPoolFromTheGrokLogin) {
    for (const Language& language : languages) {
        SCOPED_TRACE(language.name);
        GrokMachine grok(language, weeklyAnswer);
        const FileState login = fileState(grok.machine.grokAuthFile());

        const auto status = grok.status();

        ASSERT_EQ(status.error, "");
        ASSERT_TRUE(status.product.is_object()) << status.output;
        EXPECT_EQ(status.product["planName"], "SuperGrok");
        EXPECT_EQ(status.product["source"], "officialAPI");
        EXPECT_EQ(status.product["authState"], json({{"case", "authenticated"}, {"method", "localCLI"}}));
        ASSERT_EQ(status.product["windows"].size(), 1u) << status.product.dump(2);
        const json& week = status.product["windows"][0];
        EXPECT_EQ(week["id"], "grok:weekly");
        EXPECT_EQ(week["title"], language.weekly);
        // 30 % used leaves 70 remaining.
        EXPECT_EQ(week["used"], 30);
        EXPECT_EQ(week["remaining"], 70);
        EXPECT_EQ(week["unit"], "percent");
        EXPECT_EQ(week["resetDate"], "2026-12-14T00:00:00Z");
        // 10080 = 7 × 24 × 60, the seven days between the period's start and end.
        EXPECT_EQ(week["lengthMinutes"], 10080);
        // A cap of 2000 is shown as $20.00, so the amounts are in cents.
        EXPECT_EQ(amount(detailValue(status.product, language.billing, language.onDemandCap)), "$20.00");
        // The prepaid credit comes negative: shown as what it is worth.
        EXPECT_EQ(amount(detailValue(status.product, language.billing, language.prepaid)), "$5.00");

        // Asked with the login's key and user, as the Grok program asks.
        const auto requests = grok.machine.vendor(hosts::grok).requests();
        // Exactly two requests, the billing request followed by the settings request.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/v1/billing?format=credits");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + credentials::grokKey);
        EXPECT_EQ(requests[0].header("x-userid"), credentials::grokUserID);
        EXPECT_EQ(requests[1].target, settingsPath);

        // The login file is unchanged in content, time and mode: reading it never writes it.
        EXPECT_EQ(fileState(grok.machine.grokAuthFile()), login);
        grok.expectNoSecretInTallywicksFiles();
    }
}

TEST(GrokEndToEnd, AnOlderAccountsMonthOfMoneyAndAnAccountWithoutUsageData) {
    for (const Language& language : languages) {
        SCOPED_TRACE(language.name);
        GrokMachine legacy(language, legacyAnswer);
        const auto month = legacy.status();
        ASSERT_EQ(month.error, "");
        ASSERT_EQ(month.product["windows"].size(), 1u) << month.product.dump(2);
        const json& window = month.product["windows"][0];
        EXPECT_EQ(window["id"], "grok:monthly");
        EXPECT_EQ(window["title"], language.monthly);
        // 3000 − 450 = 2550 remaining.
        EXPECT_EQ(window["limit"], 3000);
        EXPECT_EQ(window["used"], 450);
        EXPECT_EQ(window["remaining"], 2550);
        EXPECT_EQ(window["resetDate"], "2027-01-01T00:00:00Z");
        // The limit of 3000 shown as money is $30.00.
        EXPECT_EQ(amount(detailValue(month.product, language.billing, language.monthly)), "$30.00");

        // A null config is an account without a credit pool: no windows, a note and no error.
        GrokMachine empty(language, R"({"config":null})");
        const auto none = empty.status();
        EXPECT_EQ(none.error, "");  // a reading, not a failure
        ASSERT_TRUE(none.product.is_object()) << none.output;
        EXPECT_EQ(none.product.value("windows", json::array()), json::array());
        EXPECT_EQ(none.product["notes"][0], language.noData);
        EXPECT_EQ(none.product["authState"], json({{"case", "authenticated"}, {"method", "localCLI"}}));
    }
}

TEST(GrokEndToEnd, ARefusedOrExpiredLoginKeepsTheLastNumbersStaleAndIsNeverRefreshed) {
    for (const Language& language : languages) {
        SCOPED_TRACE(language.name);
        GrokMachine grok(language, weeklyAnswer);
        const auto good = grok.status(0s);
        ASSERT_EQ(good.error, "");
        EXPECT_EQ(good.product["stale"], false);
        const FileState login = fileState(grok.machine.grokAuthFile());

        // The key is refused: the numbers stay, marked stale, with the reason.
        grok.machine.respond(hosts::grok, "GET", billingPath, 401, R"({"error":"token expired"})");
        const auto refused = grok.status(120s);
        // Two billing requests: the good one at 0s and the refused one at 120s.
        EXPECT_EQ(grok.requests(billingPath), 2u);
        ASSERT_TRUE(refused.product.is_object()) << refused.output;
        EXPECT_EQ(refused.product["stale"], true);
        EXPECT_EQ(refused.product["windows"][0]["used"], 30);
        EXPECT_NE(refused.error.find(language.renew), std::string::npos) << refused.error;

        // Not asked again with the same login, however often the program runs.
        const auto held = grok.status(240s);
        // Still two: with the same login file, a run at 240s sends nothing.
        EXPECT_EQ(grok.requests(billingPath), 2u);
        EXPECT_EQ(held.product["stale"], true);
        EXPECT_EQ(fileState(grok.machine.grokAuthFile()), login);

        // The Grok program renews its login (the file changes): it is asked again at once.
        grok.machine.respond(hosts::grok, "GET", billingPath, 200, weeklyAnswer);
        // A new expiry changes the file, and the changed login is asked at 250s without waiting.
        grok.writeLogin("2100-06-01T00:00:00Z");
        const auto renewed = grok.status(250s);
        EXPECT_EQ(grok.requests(billingPath), 3u);
        EXPECT_EQ(renewed.product["stale"], false);
        EXPECT_EQ(renewed.error, "");

        // A login past its expiry is not sent at all, nor refreshed: the last numbers stay.
        grok.writeLogin("2020-01-01T00:00:00Z");
        const FileState expired = fileState(grok.machine.grokAuthFile());
        // Still three: the expired login is never sent.
        const auto stale = grok.status(400s);
        EXPECT_EQ(grok.requests(billingPath), 3u);
        EXPECT_EQ(stale.product["stale"], true);
        EXPECT_EQ(stale.product["windows"][0]["used"], 30);
        EXPECT_NE(stale.error.find(language.renew), std::string::npos) << stale.error;
        EXPECT_EQ(fileState(grok.machine.grokAuthFile()), expired);
        // The login's directory holds only the login file, so no backup or temporary file was left
        // beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(grok.machine.grokAuthFile().parent_path()), {}), 1);
        grok.expectNoSecretInTallywicksFiles();
    }
}

TEST(GrokEndToEnd, ARateLimitIsHonouredForTheWaitTheServiceNames) {
    GrokMachine grok(languages[0], weeklyAnswer);
    ASSERT_EQ(grok.status(0s).error, "");
    // A 429 carrying `Retry-After: 600`, answering every billing request from now on.
    grok.machine.vendor(hosts::grok).on("GET", billingPath, [](const httplib::Request&, httplib::Response& response) {
        response.status = 429;
        response.set_header("Retry-After", "600");
        response.set_content(R"({"error":"rate limited"})", "application/json");
    });
    const auto limited = grok.status(120s);
    EXPECT_EQ(grok.requests(billingPath), 2u);
    EXPECT_EQ(limited.product["stale"], true);
    // 120 s + 600 s = 720 s, the earliest moment the next request may go.
    EXPECT_EQ(limited.product["nextAttemptAt"], at(720s));

    grok.machine.respond(hosts::grok, "GET", billingPath, 200, weeklyAnswer);
    // One second before the wait ends; even `--refresh` must not ask yet.
    grok.machine.variables["TALLYWICK_TEST_NOW"] = at(719s);
    ASSERT_EQ(grok.machine.run({"status", "--json", "--refresh"}).exitStatus, std::optional<int>(0));
    EXPECT_EQ(grok.requests(billingPath), 2u);  // even by hand, not before the wait is over
    // At 720 s the program asks again, and the refreshed reading is no longer stale.
    EXPECT_EQ(grok.status(720s).product["stale"], false);
    EXPECT_EQ(grok.requests(billingPath), 3u);
}

TEST(GrokEndToEnd, DoctorSaysWhetherTheGrokLoginIsThere) {
    for (const Language& language : languages) {
        SCOPED_TRACE(language.name);
        GrokMachine grok(language, weeklyAnswer);
        // Takes the records either under `checks` or as a top-level array. On a wrong shape it
        // returns an empty object, so the lookups that follow fail as checks rather than throwing.
        auto run = [&] {
            auto result = grok.machine.run({"doctor", "--json", "grok"});
            EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
            GrokMachine::expectNoSecret(result.standardOutput + result.standardError);
            const json document = json::parse(result.standardOutput, nullptr, false);
            const json records = document.is_object() ? document.value("checks", json()) : document;
            if (!records.is_array() || records.size() != 1) {
                ADD_FAILURE() << "not one doctor record:\n" << result.standardOutput;
                return json::object();
            }
            return records[0];
        };

        const json connected = run();
        EXPECT_EQ(connected["state"], "connected") << connected.dump(2);
        EXPECT_NE(connected["found"].get<std::string>().find(language.foundLogin), std::string::npos)
            << connected["found"];

        // Removing the whole `.grok` directory leaves the program no login to find.
        fs::remove_all(grok.machine.grokAuthFile().parent_path());
        const json absent = run();
        EXPECT_EQ(absent["state"], "notSetUp") << absent.dump(2);
        EXPECT_EQ(absent["nextStep"], language.setUp);
    }
}

}  // namespace
}  // namespace tallywick::test
