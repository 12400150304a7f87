/*
 * Formats integers with ICU number formatters in the context's locale. It falls back to the
 * process's default locale when the context names none, and to plain decimal digits when ICU
 * reports a failure.
 */
#include "providers/claude_code/ClaudeCodeNumberText.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace tallywick {

namespace {

std::string format(const icu::number::UnlocalizedNumberFormatter& formatter, std::int64_t value,
                   const FormatContext& context) {
    // An empty locale string means the process's default ICU locale, not a root or neutral locale.
    icu::Locale locale = context.locale.empty() ? icu::Locale::getDefault() : icu::Locale(context.locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    auto text = formatter.locale(locale).formatInt(value, status).toString(status);
    // On an ICU error the number is shown ungrouped: 1234567 becomes "1234567".
    if (U_FAILURE(status)) return std::to_string(value);
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

std::string ClaudeCodeNumberText::grouped(std::int64_t value, const FormatContext& context) {
    return format(icu::number::NumberFormatter::with(), value, context);
}

std::string ClaudeCodeNumberText::compact(std::int64_t value, const FormatContext& context) {
    return format(icu::number::NumberFormatter::with().notation(icu::number::Notation::compactShort()), value, context);
}

}  // namespace tallywick
