// Kimi Code through the whole program, in English and in Chinese: the international host chosen
// with `settings kimi-host`, the ratio answer without a weekly row and the extra-usage wallet,
// and the Kimi Code program's own login used when nothing is pasted, kept stale (never
// refreshed, never touched) once its token has expired.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "e2e/StandInMachine.h"
#include "model/Time.h"
#include "presentation/MessageText.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string usagesPath = "/coding/v1/usages";

// What the tests read, in each language.
struct Language {
    std::string name;  // LANGUAGE
    std::string whereToLook;
    std::string apiHost;
    std::string credentialSource;
    std::string extraUsage;
    std::string settingHost;  // `settings` after kimi-host api.kimi.ai
    std::string hostDetail;   // the detail row naming that host
    std::string doctorHost;   // doctor's finding for that host
    std::string weekly;       // the fixture's windows
    std::string fiveHours;
    std::string monthlyExtra;
    std::string walletTitle;  // the wallet's rows, from the amounts as the locale draws them
    std::string (*wallet)(const std::string& left, const std::string& amount);
    std::string chargesTitle;
    std::string (*monthlyCharges)(const std::string& used, const std::string& limit);
    std::string loginSource;    // the credential source of the login
    std::string doctorLogin;    // doctor's finding for the login used
    // "2 minutes ago" follows from the expired-login test moving the clock from at(0s) to
    // at(120s).
    std::string staleReason;    // a kept reading's error after the login expired
    std::string doctorExpired;  // doctor's finding for the expired login
};

// Prints the parameter as its locale name instead of raw struct bytes.
void PrintTo(const Language& language, std::ostream* out) { *out << language.name; }

const Language english{
    "en",
    "Where to look",
    "API host",
    "Credential source",
    "Extra usage",
    "API host: api.kimi.ai (setting kimi-host)",
    "api.kimi.ai (setting kimi-host)",
    "API host api.kimi.ai (setting kimi-host)",
    "Weekly limit",
    "5-hour rate limit",
    "Monthly extra usage",
    "Extra usage wallet",
    [](const std::string& left, const std::string& amount) { return left + " left of " + amount; },
    "Monthly charge limit",
    [](const std::string& used, const std::string& limit) { return used + " of " + limit + " charged this month"; },
    "Kimi Code login (~/.kimi-code/credentials/kimi-code.json)",
    "Kimi Code login ~/.kimi-code/credentials/kimi-code.json used (no key is set)",
    "numbers from 2 minutes ago · the Kimi Code login refreshes when you next use kimi",
    "Kimi Code login ~/.kimi-code/credentials/kimi-code.json used; its access token has expired and kimi renews it "
    "when you next use it",
};

const Language chinese{
    "zh_CN",
    "获取方式",
    "接口主机",
    "凭据来源",
    "额外用量",
    "接口主机：api.kimi.ai（设置 kimi-host）",
    "api.kimi.ai（设置 kimi-host）",
    "接口主机 api.kimi.ai（设置 kimi-host）",
    "周额度",
    "5 小时频控",
    "月度额外额度",
    "额外用量钱包",
    [](const std::string& left, const std::string& amount) { return "剩余 " + left + "，共 " + amount; },
    "月度扣费上限",
    [](const std::string& used, const std::string& limit) { return "本月已扣 " + used + "，上限 " + limit; },
    "Kimi Code 登录（~/.kimi-code/credentials/kimi-code.json）",
    "使用 Kimi Code 登录 ~/.kimi-code/credentials/kimi-code.json（未设置 Key）",
    "2 分钟前的数据 · Kimi Code 登录会在你下次使用 kimi 时刷新",
    "使用 Kimi Code 登录 ~/.kimi-code/credentials/kimi-code.json；其访问令牌已过期，下次使用 kimi 时会自动续期",
};

// 2026-12-13T18:00:00Z plus the offset: before the fixture's 5-hour window resets (20:00).
std::string at(std::chrono::seconds offset) {
    return formatInternetDateTime(TimePoint{} + std::chrono::seconds(1797184800) + offset);
}

// This uses EXPECT rather than ASSERT, so the test goes on after a failed run. A parse failure
// yields a non-object that kimiIn reports.
json statusOf(StandInMachine& machine) {
    auto result = machine.run({"status", "--json", "--product", "kimi"});
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    auto document = json::parse(result.standardOutput, nullptr, false);
    EXPECT_TRUE(document.is_object()) << result.standardOutput << result.standardError;
    return document;
}

// Reports a missing Kimi product as a test failure and returns an empty object, so the caller's
// checks fail instead of the test stopping here.
json kimiIn(const json& document) {
    if (document.is_object() && document.contains("products")) {
        for (const auto& product : document["products"]) {
            if (product["id"] == "kimi") return product;
        }
    }
    ADD_FAILURE() << "no kimi reading: " << document.dump(2);
    return json::object();
}

// Reads the message from the document's top-level errors list, not from the product itself. An
// empty result means Kimi has no entry there.
std::string kimiError(const json& document) {
    if (document.is_object() && document.contains("errors")) {
        for (const auto& error : document["errors"]) {
            if (error["product"] == "kimi") return error["message"];
        }
    }
    return "";
}

// Each window as "kind title used/remaining unit".
std::vector<std::string> windowsOf(const json& product) {
    std::vector<std::string> shown;
    if (!product.contains("windows")) return shown;
    for (const auto& w : product["windows"]) {
        shown.push_back(w["kind"].get<std::string>() + " " + w["title"].get<std::string>() + " " +
                        std::to_string(w.value("used", -1)) + "/" + std::to_string(w.value("remaining", -1)) + " " +
                        w["unit"].get<std::string>());
    }
    return shown;
}

// Every group with the given title is searched, and the first item whose title matches wins. When
// nothing matches, the nullopt compares unequal to any expected text.
std::optional<std::string> detailValue(const json& product, const std::string& group, const std::string& item) {
    if (!product.contains("detailGroups")) return std::nullopt;
    for (const auto& g : product["detailGroups"]) {
        if (g["title"] != group) continue;
        for (const auto& i : g["items"]) {
            if (i["title"] == item) return i["value"].get<std::string>();
        }
    }
    return std::nullopt;
}

// What doctor --json found for Kimi, as one text.
std::string doctorFound(StandInMachine& machine) {
    auto result = machine.run({"doctor", "--json", "kimi"});
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    const json document = json::parse(result.standardOutput, nullptr, false);
    const json records = document.is_object() && document.contains("checks") ? document["checks"] : document;
    if (records.is_array()) {
        for (const auto& record : records) {
            if (record["id"] != "kimi") continue;
            return record["found"].is_string() ? record["found"].get<std::string>() : record["found"].dump();
        }
    }
    ADD_FAILURE() << result.standardOutput;
    return "";
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Kimi Code program's login as it writes it (mode 0600), modified at a fixed time.
void writeLogin(const StandInMachine& machine, const std::string& accessToken, std::int64_t expiresAt) {
    const fs::path file = machine.kimiLoginFile();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json{
        {"access_token", accessToken}, {"refresh_token", "kimi-e2e-login-refresh-77"},
        {"expires_at", expiresAt},     {"scope", "kimi-code"},
        {"token_type", "Bearer"},      {"expires_in", 900}}.dump();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // utimensat takes the access time first and the modification time second. The fixed, nonzero
    // nanosecond part only matches if nothing rewrote or touched the file.
    const timespec times[2] = {{1797190000, 0}, {1797190000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Equal only when the content and the modification time agree, down to the nanosecond.
struct FileState {
    std::string content;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& file) {
    struct stat info {};
    // If stat fails, the test fails and the times stay zero.
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {contentOf(file), info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// Every file below a directory holding the text.
std::vector<std::string> filesHolding(const fs::path& directory, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    // Errors go into the error_code instead of throwing, so a missing directory gives an empty
    // list and the walk stops at the first error.
    for (auto it = fs::recursive_directory_iterator(directory, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && contentOf(it->path()).find(text) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// gtest makes a new fixture for each test, so every test starts from a fresh machine with its
// language and a clock pinned at at(0s).
class KimiLate2026 : public testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        machine.variables["LANGUAGE"] = GetParam().name;
        machine.variables["TALLYWICK_TEST_NOW"] = at(0s);
    }
    StandInMachine machine;
};

TEST_P(KimiLate2026, TheSettingSendsTheKeyToTheInternationalHostAndSaysSo) {
    const Language& l = GetParam();
    auto set = machine.run({"settings", "kimi-host", "api.kimi.ai"});
    ASSERT_EQ(set.exitStatus, std::optional<int>(0)) << set.standardError;
    EXPECT_NE(set.standardOutput.find(l.settingHost), std::string::npos) << set.standardOutput;

    const json kimi = kimiIn(statusOf(machine));
    EXPECT_EQ(windowsOf(kimi), (std::vector<std::string>{"weekly " + l.weekly + " 63/37 requests",
                                                         "rolling5Hours " + l.fiveHours + " 5/45 requests"}));
    EXPECT_EQ(detailValue(kimi, l.whereToLook, l.apiHost), l.hostDetail);
    // The setting is expected to send the request to the international host only: the default host
    // gets none.
    EXPECT_EQ(machine.vendor(hosts::kimiInternational).requestCount(), 1u);
    EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), 0u);
    EXPECT_NE(doctorFound(machine).find(l.doctorHost), std::string::npos);

    // A value that names neither service is refused, and nothing is saved.
    auto wrong = machine.run({"settings", "kimi-host", "kimi.example.com"});
    // A host that names neither service is refused as a usage error, with exit 2.
    EXPECT_EQ(wrong.exitStatus, std::optional<int>(2));
    EXPECT_NE(wrong.standardError.find("kimi-host api.kimi.com|api.kimi.ai"), std::string::npos) << wrong.standardError;
}

TEST_P(KimiLate2026, TheRatioAnswerWithoutAWeeklyRowAndTheWalletWithAMonthlyLimit) {
    const Language& l = GetParam();
    machine.respond(
        hosts::kimi, "GET", usagesPath, 200,
        R"({"limits":[{"window":{"duration":300,"timeUnit":"TIME_UNIT_MINUTE"},"detail":{"used":"7","limit":"200"}}],)"
        R"("usages":{"limit_5h":{"used_ratio":0.035,"reset_time":"2026-12-13T20:11:32.979529Z"}},)"
        R"("boosterWallet":{"balance":{"type":"BOOSTER","amount":"25000000","amountLeft":"8000000"},)"
        R"("monthlyChargeLimitEnabled":true,"monthlyChargeLimit":{"priceInCents":"2000","currency":"USD"},)"
        R"("monthlyUsed":{"priceInCents":"450","currency":"USD"}}})");

    const json kimi = kimiIn(statusOf(machine));
    // Remaining is the limit minus used, so 200 - 7 = 193. For the monthly row, 450 of 2000 cents
    // is 22.5 %, which shows as 23 used and 77 left.
    EXPECT_EQ(windowsOf(kimi), (std::vector<std::string>{"rolling5Hours " + l.fiveHours + " 7/193 requests",
                                                         "monthly " + l.monthlyExtra + " 23/77 percent"}));
    // The expected reset keeps the seconds and drops the fractional part.
    EXPECT_EQ(kimi["windows"][0]["resetDate"], "2026-12-13T20:11:32Z");
    // The program and this test share the locale (LC_ALL), which decides how amounts look.
    auto usd = [](std::int64_t cents) { return textOf(MessageValue::money(cents, "USD")); };
    // The test expects a balance of 25000000 to show as 25 cents and amountLeft 8000000 as 8
    // cents, which is a million units to the cent.
    EXPECT_EQ(detailValue(kimi, l.extraUsage, l.walletTitle), l.wallet(usd(8), usd(25)));
    EXPECT_EQ(detailValue(kimi, l.extraUsage, l.chargesTitle), l.monthlyCharges(usd(450), usd(2000)));
}

TEST_P(KimiLate2026, WithNothingPastedTheKimiCodeLoginIsReadAndLeftAsItWas) {
    const Language& l = GetParam();
    machine.variables.erase("KIMI_CODING_API_KEY");
    // The Kimi key is erased, so only the login file written here can supply the token.
    writeLogin(machine, credentials::kimiLoginAccessToken, 4102444800);  // 2100
    const FileState before = stateOf(machine.kimiLoginFile());

    auto status = machine.run({"status", "--json", "--product", "kimi"});
    ASSERT_EQ(status.exitStatus, std::optional<int>(0)) << status.standardError;
    const json kimi = kimiIn(json::parse(status.standardOutput, nullptr, false));
    EXPECT_EQ(windowsOf(kimi).size(), 2u);
    EXPECT_EQ(detailValue(kimi, l.whereToLook, l.credentialSource), l.loginSource);
    EXPECT_EQ(machine.vendor(hosts::kimi).lastRequest().header("Authorization"),
              "Bearer " + credentials::kimiLoginAccessToken);
    EXPECT_NE(doctorFound(machine).find(l.doctorLogin), std::string::npos);

    // Reading the login must leave its bytes, modification time and 0600 mode unchanged, and must
    // create no oauth directory next to it.
    EXPECT_EQ(stateOf(machine.kimiLoginFile()), before);
    EXPECT_EQ(fs::status(machine.kimiLoginFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(machine.home() / ".kimi-code/oauth")) << "a lock of the Kimi Code program's";
    // The token is in no output and in none of Tallywick's files.
    EXPECT_EQ(status.standardOutput.find(credentials::kimiLoginAccessToken), std::string::npos);
    EXPECT_EQ(status.standardError.find(credentials::kimiLoginAccessToken), std::string::npos);
    // Neither the access token nor the refresh token may be copied into Tallywick's config, data,
    // cache or state directories.
    for (const auto& directory :
         {machine.configHome(), machine.dataHome(), machine.home() / ".cache", machine.home() / ".local/state"}) {
        EXPECT_EQ(filesHolding(directory, credentials::kimiLoginAccessToken), std::vector<std::string>{}) << directory;
        EXPECT_EQ(filesHolding(directory, "kimi-e2e-login-refresh-77"), std::vector<std::string>{}) << directory;
    }
}

TEST_P(KimiLate2026, AnExpiredLoginKeepsTheLastNumbersStaleWithItsReasonAndAsksNothing) {
    const Language& l = GetParam();
    machine.variables.erase("KIMI_CODING_API_KEY");
    writeLogin(machine, credentials::kimiLoginAccessToken, 4102444800);
    // The first read with a valid token gives fresh numbers, and the request count taken here is
    // the baseline for the checks that follow.
    const json good = kimiIn(statusOf(machine));
    ASSERT_EQ(good["stale"], false);
    const auto asked = machine.vendor(hosts::kimi).requestCount();

    // The token ran out; the Kimi Code program has not been used since.
    writeLogin(machine, "kimi-e2e-login-access-expired", 1577836800);  // 2020
    const FileState before = stateOf(machine.kimiLoginFile());
    // Two minutes later, with the token expired, the test expects the numbers from at(0s) to be
    // kept, marked stale, with the expected reason and no request sent.
    machine.variables["TALLYWICK_TEST_NOW"] = at(120s);
    const json document = statusOf(machine);
    const json kept = kimiIn(document);
    EXPECT_EQ(kept["stale"], true);
    EXPECT_EQ(windowsOf(kept), windowsOf(good));
    EXPECT_EQ(kimiError(document), l.staleReason);
    EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), asked);
    // Checked again after doctor as well, because doctor must not touch the login file either.
    EXPECT_EQ(stateOf(machine.kimiLoginFile()), before);
    EXPECT_NE(doctorFound(machine).find(l.doctorExpired), std::string::npos);
    EXPECT_EQ(stateOf(machine.kimiLoginFile()), before);

    // Renewed by the program: read again, fresh numbers.
    writeLogin(machine, credentials::kimiLoginAccessToken, 4102444800);
    // Only 30 seconds after the stale run, a valid token is still expected to trigger a fresh
    // request.
    machine.variables["TALLYWICK_TEST_NOW"] = at(150s);
    const json renewed = statusOf(machine);
    EXPECT_EQ(kimiIn(renewed)["stale"], false);
    EXPECT_EQ(kimiError(renewed), "");
    EXPECT_GT(machine.vendor(hosts::kimi).requestCount(), asked);
}

INSTANTIATE_TEST_SUITE_P(InBothLanguages, KimiLate2026, testing::Values(english, chinese),
                         [](const testing::TestParamInfo<Language>& info) {
                             // The parameter is named English or Chinese instead of by its locale
                             // string.
                             return info.param.name == "en" ? std::string("English") : std::string("Chinese");
                         });

}  // namespace
}  // namespace tallywick::test
