/*
 * Tests the JSON form of the usage records and the helpers beneath it. It covers encode-and-decode
 * round trips, the JsonDecodingError raised for malformed input, and the jsondecode field readers.
 * It also covers parsing and formatting of Internet date-times and Unix-second times.
 */
#include <gtest/gtest.h>

#include "model/JsonDecoding.h"
#include "model/UsageJson.h"
#include "providers/ProviderCatalog.h"

namespace tallywick {
namespace {

using nlohmann::json;

TEST(UsageJson, RecordsRoundTripWithFieldNamesAsKeys) {
    // Every product the catalogue ships by default must decode back to an equal descriptor.
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        EXPECT_EQ(productDescriptorFromJson(toJson(product)), product);
    }
    QuotaWindow w{QuotaWindowKind::rolling5Hours,
                  "5 小时额度",
                  100,
                  13,
                  std::nullopt,
                  MetricUnit::percent,
                  *parseInternetDateTime("2026-12-13T20:00:00Z")};
    json j = toJson(w);
    // Keys are the field names and enums are written as their case names. The absent remaining is
    // left out rather than written as null, and the reset is written in UTC with a Z suffix.
    EXPECT_EQ(j, json::parse(R"({"kind":"rolling5Hours","title":"5 小时额度","limit":100,"used":13,
                                 "unit":"percent","resetDate":"2026-12-13T20:00:00Z"})"));
    EXPECT_EQ(quotaWindowFromJson(j), w);
    UsageDetailGroup g{"本地额度快照", {{"套餐", "plus"}}};
    EXPECT_EQ(toJson(g), json::parse(R"({"title":"本地额度快照","items":[{"title":"套餐","value":"plus"}]})"));
    EXPECT_EQ(usageDetailGroupFromJson(toJson(g)), g);
}

TEST(UsageJson, BadInputFailsWithAReadableError) {
    // In order: not an object, an unknown kind, a non-string title, a limit given as a string, a
    // fractional limit, a limit beyond the 64-bit range, and a reset that is not a date-time.
    const char* cases[] = {
        R"([])",
        R"({"kind":"hourly","title":"x","unit":"tokens"})",
        R"({"kind":"weekly","title":7,"unit":"tokens"})",
        R"({"kind":"weekly","title":"x","unit":"tokens","limit":"100"})",
        R"({"kind":"weekly","title":"x","unit":"tokens","limit":1.5})",
        R"({"kind":"weekly","title":"x","unit":"tokens","limit":99999999999999999999})",
        R"({"kind":"weekly","title":"x","unit":"tokens","resetDate":"tomorrow"})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Any exception other than JsonDecodingError escapes this catch and fails the test, so
        // each case also checks the exception type.
        try {
            quotaWindowFromJson(json::parse(text));
            ADD_FAILURE() << "accepted";
        } catch (const JsonDecodingError& e) {
            EXPECT_FALSE(e.description().empty());
        }
    }
    // Text that is not JSON at all, such as an HTML page, must raise JsonDecodingError too, not
    // the JSON library's own error.
    EXPECT_THROW(jsondecode::parse("<html>login</html>"), JsonDecodingError);
}

TEST(JsonDecoding, AbsentAndNullAreAbsentAndIntegralNumbersAreIntegers) {
    // c is 2^64 − 1, above the largest signed 64-bit value. b is a floating number with no
    // fraction, which still counts as an integer.
    json j = json::parse(R"({"a":null,"b":5.0,"c":18446744073709551615,"d":"x"})");
    EXPECT_FALSE(jsondecode::optionalInt64(j, "a"));
    EXPECT_FALSE(jsondecode::optionalInt64(j, "missing"));
    EXPECT_EQ(jsondecode::optionalInt64(j, "b"), 5);
    EXPECT_THROW(jsondecode::optionalInt64(j, "c"), JsonDecodingError);
    try {
        jsondecode::optionalInt64(j, "d");
        ADD_FAILURE();
    } catch (const JsonDecodingError& e) {
        // The message names the field that held the wrong type.
        EXPECT_EQ(e.description(), "字段 “d” 应为整数");
    }
}

TEST(Time, InternetDateTimesParseWithAndWithoutFractions) {
    auto base = parseInternetDateTime("2026-12-13T18:00:00Z");
    ASSERT_TRUE(base);
    EXPECT_EQ(formatInternetDateTime(*base), "2026-12-13T18:00:00Z");
    // A +08:00 offset names the same instant as the UTC time eight hours earlier.
    EXPECT_EQ(parseInternetDateTime("2026-12-14T02:00:00+08:00"), base);
    // Fractional seconds keep their precision: .250 adds 250 ms.
    EXPECT_EQ(parseInternetDateTime("2026-12-13T18:00:00.250Z"), *base + std::chrono::milliseconds(250));
    // Rejected: empty text, a date alone, a space instead of T, a day the month lacks, no zone, a
    // dot with no digits, and text after the zone.
    for (const char* bad : {"", "2026-12-13", "2026-12-13 18:00:00Z", "2026-02-30T00:00:00Z", "2026-12-13T18:00:00",
                            "2026-12-13T18:00:00.Z", "2026-12-13T18:00:00Zjunk"}) {
        EXPECT_FALSE(parseInternetDateTime(bad)) << bad;
    }
    // Times the clock cannot hold give nullopt rather than an overflowed value. From numbers, that
    // means infinity, 1e300 and 1e10 seconds (about 317 years after the epoch). From text, it
    // means the year 9999.
    EXPECT_FALSE(timePointFromUnixSeconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(timePointFromUnixSeconds(1e300));
    EXPECT_FALSE(timePointFromUnixSeconds(1e10));  // beyond what the clock can hold
    EXPECT_FALSE(parseInternetDateTime("9999-12-31T23:59:59Z"));
    EXPECT_TRUE(parseInternetDateTime("2200-01-01T00:00:00Z"));
    EXPECT_EQ(formatInternetDateTime(*timePointFromUnixSeconds(0)), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tallywick
