/*
 * Implements the history command, which shows the usage readings recorded over a span of time (a
 * week unless --since gives another). runHistory checks the options and reads from the demo
 * store's history or the on-disk database, opening the database only if the file already exists.
 * It then either streams the records through an Exporter as CSV or JSON, or loads them all and
 * hands them to printTable for a grouped table. The Exporter must be built first, then given each
 * record through add, then closed with finish exactly once.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>

#include <nlohmann/json.hpp>

#include "cli/CommandContext.h"
#include "cli/StatusJson.h"

#include "model/Translation.h"
#include "presentation/MessageText.h"
#include "presentation/UsageFormatters.h"
#include "providers/ProviderCatalog.h"
#include "settings/UsageHistorySettings.h"
#include "store/UsageHistory.h"

namespace tallywick::cli {

namespace {

// Span used when --since is not given.
constexpr auto defaultSpan = std::chrono::hours(24 * 7);

// "30m", "24h", "7d", "2w": a positive whole number and a unit, at most ten years.
std::chrono::seconds parseSince(const std::string& text) {
    auto invalid = [&] {
        return UsageError(formatText(tr("invalid time span “{span}”: write a number and a unit, e.g. 30m, 24h, 7d, 2w"),
                                     {{"span", text}}));
    };
    // At least one digit plus the unit, and at most seven digits, so the amount can never overflow
    // stoll or the multiplication below.
    if (text.size() < 2 || text.size() > 8) throw invalid();
    std::string digits = text.substr(0, text.size() - 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) throw invalid();
    long long amount = std::stoll(digits);
    long long unit = 0;
    switch (text.back()) {
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        case 'w':
            unit = 7 * 86400;
            break;
        default:
            throw invalid();
    }
    // "2w" gives 2 × 604800 = 1209600 seconds, and "3650d" is the largest day count accepted.
    // "3651d" is rejected for exceeding ten years, and "0h" for not being positive.
    if (amount <= 0 || amount * unit > 3650LL * 86400) throw invalid();
    return std::chrono::seconds(amount * unit);
}

// UTC, RFC 3339 with "Z": the same text as formatInternetDateTime, made without locale
// machinery because an export may hold millions of them.
void appendTime(std::string& out, TimePoint time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // The calendar fields are taken in UTC, which matches the "Z" suffix written below.
    gmtime_r(&seconds, &parts);
    char text[32];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                          parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    // A negative snprintf result means an encoding error, so nothing is appended rather than a
    // bogus length.
    out.append(text, static_cast<std::size_t>(std::max(0, n)));
}

// The absent text is "" for an empty CSV field and "null" for JSON.
void appendNumber(std::string& out, std::optional<std::int64_t> value, const char* absent) {
    if (value) {
        out += std::to_string(*value);
    } else {
        out += absent;
    }
}

void appendRatio(std::string& out, std::optional<double> ratio, const char* absent) {
    if (!ratio) {
        out += absent;
        return;
    }
    char text[32];
    // Four significant digits, so 0.123456 becomes "0.1235" and 1.0 becomes "1".
    int n = std::snprintf(text, sizeof text, "%.4g", *ratio);
    out.append(text, static_cast<std::size_t>(std::max(0, n)));
}

std::string csvField(const std::string& text) {
    // A spreadsheet runs a field that begins with = + - @ (or a tab or carriage return before
    // one) as a formula: a title from a vendor is shown as the text it is, with a ' in front.
    std::string value = text;
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) {
        value.insert(value.begin(), '\'');
    }
    // Quoting is needed only for separators, quotes or line breaks. For example, `say "hi", ok`
    // becomes `"say ""hi"", ok"`, while "=1" becomes "'=1" and stays unquoted.
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Strings that repeat on every reading of a window, escaped once.
struct WindowTexts {
    std::string key;
    std::string product;
    std::string window;
    std::string kind;
    std::string title;
    std::string unit;
};

// Accumulates the whole export in buffer_ and writes it to the stream in chunks of about 64 KiB.
// This avoids holding millions of rows in memory and avoids one stream write per field.
class Exporter {
public:
    // The JSON form is one document: the envelope's members, the start of the span, and the
    // readings as "rows".
    Exporter(std::ostream& out, bool csv, TimePoint now, TimePoint since) : out_(out), csv_(csv) {
        if (csv_) {
            buffer_ = "product,window,kind,title,time,used,limit,remaining,unit,resetDate,remainingRatio\r\n";
        } else {
            auto head = jsonEnvelope(now);
            head["since"] = formatInternetDateTime(since);
            std::string text = head.dump(2);
            text.pop_back();  // the closing brace: the rows follow
            while (!text.empty() && text.back() == '\n') text.pop_back();
            // The envelope is left open after its last member. The "rows" array opened here is
            // closed by finish.
            buffer_ = text + ",\n  \"rows\": [";
        }
    }

    void add(const UsageHistoryRecord& record) {
        // A failed write leaves the stream in a failed state (see flush), so later records are
        // dropped instead of being formatted for nothing.
        if (!out_) return;  // the output failed: the rest would be lost as well
        std::string key = rawString(record.product) + "\n" + record.windowID();
        // The key joins product and window ID. The escaped texts are rebuilt only when a record's
        // key differs from the previous record's, so consecutive readings of one window share
        // them.
        if (key != texts_.key) texts_ = textsFor(record, key);
        auto ratio = record.window().remainingRatio();
        if (csv_) {
            buffer_ += texts_.product;
            buffer_ += ',';
            buffer_ += texts_.window;
            buffer_ += ',';
            buffer_ += texts_.kind;
            buffer_ += ',';
            buffer_ += texts_.title;
            buffer_ += ',';
            appendTime(buffer_, record.time);
            buffer_ += ',';
            appendNumber(buffer_, record.used, "");
            buffer_ += ',';
            appendNumber(buffer_, record.limit, "");
            buffer_ += ',';
            appendNumber(buffer_, record.remaining, "");
            buffer_ += ',';
            buffer_ += texts_.unit;
            buffer_ += ',';
            if (record.resetDate) appendTime(buffer_, *record.resetDate);
            buffer_ += ',';
            appendRatio(buffer_, ratio, "");
            buffer_ += "\r\n";
        } else {
            // The comma goes before every row except the first, so the array never ends with a
            // trailing comma.
            buffer_ += first_ ? "\n    {\"product\": " : ",\n    {\"product\": ";
            first_ = false;
            buffer_ += texts_.product;
            buffer_ += ", \"window\": ";
            buffer_ += texts_.window;
            buffer_ += ", \"kind\": ";
            buffer_ += texts_.kind;
            buffer_ += ", \"title\": ";
            buffer_ += texts_.title;
            buffer_ += ", \"time\": \"";
            appendTime(buffer_, record.time);
            buffer_ += "\", \"used\": ";
            appendNumber(buffer_, record.used, "null");
            buffer_ += ", \"limit\": ";
            appendNumber(buffer_, record.limit, "null");
            buffer_ += ", \"remaining\": ";
            appendNumber(buffer_, record.remaining, "null");
            buffer_ += ", \"unit\": ";
            buffer_ += texts_.unit;
            buffer_ += ", \"resetDate\": ";
            if (record.resetDate) {
                buffer_ += '"';
                appendTime(buffer_, *record.resetDate);
                buffer_ += '"';
            } else {
                buffer_ += "null";
            }
            buffer_ += ", \"remainingRatio\": ";
            appendRatio(buffer_, ratio, "null");
            buffer_ += "}";
        }
        // Flushes once the buffer passes 65536 bytes.
        if (buffer_.size() > (1 << 16)) flush();
    }

    void finish() {
        // With no rows, the output closes as `"rows": []` directly. Otherwise the closing bracket
        // sits on its own line, indented like the members.
        if (!csv_) buffer_ += first_ ? "]\n}\n" : "\n  ]\n}\n";
        flush();
    }

private:
    WindowTexts textsFor(const UsageHistoryRecord& record, const std::string& key) const {
        auto text = [&](const std::string& value) {
            return csv_ ? csvField(value)
                        : nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        return {key,
                text(rawString(record.product)),
                text(record.windowID()),
                text(std::string(rawValue(record.kind))),
                text(textOf(record.title)),
                text(std::string(rawValue(record.unit)))};
    }

    void flush() {
        // A failing write sets the stream's error state, which add checks before doing more work.
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

    std::ostream& out_;
    bool csv_;
    bool first_ = true;
    std::string buffer_;
    WindowTexts texts_;
};

// The readable form: one block per product and window, a line per reading.
void printTable(CommandContext& context, const std::vector<UsageHistoryRecord>& records) {
    const auto& t = context.terminal();
    auto& out = context.out();
    // The amounts column fits the widest amounts of all blocks, so the columns line up.
    auto amountsOf = [](const UsageHistoryRecord& record) {
        auto window = record.window();
        return UsageFormatters::count(window.used, record.unit) + " / " +
               UsageFormatters::count(window.limit, record.unit);
    };
    // The column heading is measured along with every amount, so the column is never narrower than
    // its own heading.
    std::vector<std::string> allAmounts{trc("history column", "Used / total")};
    for (const auto& record : records) allAmounts.push_back(amountsOf(record));
    const int amountsColumn = columnWidth(26, allAmounts);
    std::string current;
    for (const auto& record : records) {
        std::string key = rawString(record.product) + "\n" + record.windowID();
        if (key != current) {
            // A blank line separates blocks, but none is printed before the first.
            if (!current.empty()) out << "\n";
            current = key;
            const auto& product = ProviderCatalog::product(record.product);
            out << t.bold(product.displayName + " · " + textOf(record.title)) << "  "
                << t.dim(std::string(displayName(record.kind)) + " · " + std::string(displayName(record.unit))) << "\n";
            out << "  "
                << t.dim(padRight(trc("history column", "Time"), 16) + padRight(trc("history column", "Left"), 8) +
                         padRight(trc("history column", "Used / total"), amountsColumn) +
                         trc("history column", "Reset"))
                << "\n";
        }
        auto window = record.window();
        std::string amounts = amountsOf(record);
        // An em dash stands in when the reading had no reset date.
        std::string reset = record.resetDate ? UsageFormatters::menuBarLastUpdated(record.resetDate) : "—";
        out << "  " << padRight(UsageFormatters::menuBarLastUpdated(record.time), 16)
            << padRight(UsageFormatters::percent(window.remainingRatio()), 8) << padRight(amounts, amountsColumn)
            << reset << "\n";
    }
}

}  // namespace

// Returns 0 on every path that finishes. Invalid options surface as thrown UsageError.
int runHistory(CommandContext& context) {
    const auto& args = context.arguments();
    bool csv = args.has("--csv");
    // The two export forms are mutually exclusive.
    if (csv && args.json) throw UsageError(tr("choose one of --json and --csv"));
    std::set<ProductID> products = args.products;
    // Each positional argument after the first is parsed as a product and added to the products
    // chosen by option.
    for (std::size_t i = 1; i < args.positional.size(); ++i) products.insert(parseProductID(args.positional[i]));
    std::chrono::seconds span = defaultSpan;
    if (auto since = args.value("--since")) span = parseSince(*since);
    auto now = std::chrono::system_clock::now();
    // The start of the span: with "--since 24h", readings from the last 24 hours.
    TimePoint since = now - span;

    // Demonstration data brings its own week of history; otherwise the user's database is
    // read, and not created when it is not there yet.
    std::unique_ptr<UsageDashboardStore> demoStore;
    std::shared_ptr<UsageHistory> history;
    const UsageHistory* reading = nullptr;
    auto path = UsageHistory::defaultPath(ProcessEnvironment());
    if (args.demo) {
        demoStore = context.makeStore(false, products);
        reading = demoStore->usageHistory();
    } else {
        struct stat existing {};
        // Checking with stat first means a user who never recorded gets the empty-history message,
        // instead of having a database file created as a side effect.
        if (::stat(path.c_str(), &existing) == 0) {
            history = std::make_shared<UsageHistory>(path);
            reading = history.get();
        }
    }

    // Exports stream each record through forEachRecord rather than collecting a vector. Without a
    // database, the output is still well formed: the CSV header alone, or the JSON envelope with
    // empty rows.
    if (args.json || csv) {
        Exporter exporter(context.out(), csv, now, since);
        if (reading) reading->forEachRecord(products, since, [&](const UsageHistoryRecord& r) { exporter.add(r); });
        exporter.finish();
        // The Exporter flushes into the stream, and this pushes the stream's own buffer out before
        // returning.
        context.out().flush();
        return 0;
    }

    auto records = reading ? reading->records(products, since) : std::vector<UsageHistoryRecord>{};
    if (records.empty()) {
        context.out() << tr("No usage history in this span.") << "\n";
        // If recording is switched off for a real database, the hint says how to turn it on.
        // Otherwise, including demo mode, it explains where records come from.
        if (!args.demo && !UsageHistorySettings(context.preferences()).isRecordingEnabled()) {
            context.out() << context.terminal().dim(
                                 tr("The usage history is off; turn it on: tallywick settings history on"))
                          << "\n";
        } else {
            context.out()
                << context.terminal().dim(
                       tr("Every successful refresh (tallywick status, watch or the tray application) adds a record."))
                << "\n";
        }
        return 0;
    }
    printTable(context, records);
    // The file path is shown only for the user's own database, since demo data has none.
    if (!args.demo)
        context.out() << "\n"
                      << context.terminal().dim(formatText(tr("History file: {path}"), {{"path", path.string()}}))
                      << "\n";
    return 0;
}

}  // namespace tallywick::cli
