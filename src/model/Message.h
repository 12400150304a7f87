#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/Enumerations.h"
#include "model/Time.h"

namespace tallywick {

class Message;

// One named value of a message. Values stay facts (a count and its unit, an amount of money, a
// moment) until the message is drawn, so each viewer sees them in its own language and locale.
struct MessageValue {
    enum class Kind {
        text,      // shown as it is (a vendor's name, a path, a command)
        message,   // another message, drawn in the same language
        integer,   // a plain whole number
        count,     // an amount in a unit: "12K tokens" / "1.2万 tokens"
        money,     // minor units of a currency: 3500 USD → "$35.00"
        dateTime,  // a moment in the locale's date and time
        duration,  // whole seconds: "1h 5m"
    };
    Kind kind = Kind::text;
    std::string text;                        // text; the currency code of money
    std::shared_ptr<const Message> message;  // message
    std::int64_t number = 0;                 // integer, count, money (minor units), duration (seconds)
    MetricUnit unit = MetricUnit::tokens;    // count
    int minorDigits = 2;                     // money: digits after the point of the currency
    TimePoint time{};                        // dateTime

    MessageValue() = default;
    MessageValue(std::string_view value);  // NOLINT: a text value reads best written plainly
    MessageValue(const char* value) : MessageValue(std::string_view(value)) {}         // NOLINT
    MessageValue(const std::string& value) : MessageValue(std::string_view(value)) {}  // NOLINT
    MessageValue(Message value);                                                       // NOLINT

    static MessageValue integer(std::int64_t value);
    static MessageValue count(std::optional<std::int64_t> value, MetricUnit unit);
    static MessageValue money(std::int64_t minorUnits, std::string currency = "USD", int minorDigits = 2);
    static MessageValue dateTime(TimePoint value);
    static MessageValue duration(std::int64_t seconds);
    // An absent count renders as "unknown"; integer and count keep this flag.
    bool absent = false;

    bool operator==(const MessageValue&) const;
};

// A text to show, kept as facts until a front end draws it: a message of the catalogue (its
// English source text is its identifier) with named values, or a text as a vendor or the system
// sent it. Readings carry messages, not sentences, so a reading kept by one process reads in
// the language of whichever process shows it.
class Message {
public:
    using Values = std::vector<std::pair<std::string, MessageValue>>;

    Message() = default;
    // A catalogue text: Message::of("{model} weekly limit", {{"model", name}}).
    static Message of(const char* english, Values values = {});
    // The same with a context that tells apart texts of the same English (pgettext).
    static Message inContext(const char* context, const char* english, Values values = {});
    // A text with a number in it: counted("1 day left", "{count} days left", n); {count} is
    // filled with the number unless a value of that name is given.
    static Message counted(const char* singular, const char* plural, std::int64_t count, Values values = {});
    // A text from outside (a vendor's plan name, a model's name, a file's path): shown as it is,
    // cleaned once here of control and direction-override characters, and cut to a sane length.
    static Message verbatim(std::string_view text);

    // Texts written before readings kept facts, and texts passed on while the code that makes
    // them moves to messages: shown as they are. Equivalent to verbatim().
    Message(const std::string& text) : Message(verbatim(text)) {}       // NOLINT
    Message(const char* text) : Message(verbatim(text ? text : "")) {}  // NOLINT

    bool empty() const { return id_.empty(); }
    bool isVerbatim() const { return verbatim_; }
    // The English source text (or the verbatim text).
    const std::string& id() const { return id_; }
    const std::string& context() const { return context_; }
    const std::string& plural() const { return plural_; }
    std::optional<std::int64_t> count() const { return count_; }
    const Values& values() const { return values_; }
    // The value of that name, if given.
    const MessageValue* value(std::string_view name) const;

    // A short key made of the identifier and the text values, the same in every language:
    // what a stable window identifier is built from when its source gives none.
    std::string key() const;

    bool operator==(const Message&) const = default;

    // The longest outside text kept, in bytes (cut on a character boundary).
    static constexpr std::size_t verbatimLimit = 300;

private:
    friend Message messageFromJson(const nlohmann::json& value);

    std::string id_;
    std::string context_;
    std::string plural_;
    std::optional<std::int64_t> count_;
    bool verbatim_ = false;
    Values values_;
};

// An outside text cleaned as Message::verbatim cleans it: valid UTF-8, no C0/C1 control
// characters (a tab or line break becomes a space), no bidirectional overrides or isolates, at
// most `limit` bytes.
std::string cleanedOutsideText(std::string_view text, std::size_t limit = Message::verbatimLimit);

// The message's JSON form, for test failures and logs.
std::ostream& operator<<(std::ostream& out, const Message& message);

// Kept readings store messages as JSON: a plain string is a verbatim text (what every reading
// before messages held), an object {"id", "context"?, "plural"?, "count"?, "values"?} a catalogue
// text. Decoding throws JsonDecodingError on a shape it cannot read.
nlohmann::json toJson(const Message& message);
Message messageFromJson(const nlohmann::json& value);

}  // namespace tallywick
