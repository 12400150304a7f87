/*
 * Composes the feedback mail's mailto URL. body() joins fixed translated labels with the
 * application, system and error texts; each outside text is made valid UTF-8, and each error
 * message is cut to a bounded length. percentEncoded() then turns the subject and body into query
 * values, and isUsableMailtoURL() gates the final string. When either text cannot be encoded, the
 * URL keeps only the address; when the whole URL fails the check, the caller gets none. ICU
 * supplies the UTF-8 conversion, grapheme-cluster breaking and code-point decoding.
 */
#include "ui/FeedbackMail.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cctype>
#include <memory>

#include "model/PlatformTexts.h"
#include "model/Translation.h"

namespace tallywick {

namespace {

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Texts from outside (error messages, os-release) may hold stray bytes; the mail gets them
// as U+FFFD instead of losing its body.
std::string validUTF8(std::string_view text) {
    return toUTF8(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
}

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Accepts ASCII only: the unreserved characters plus the reserved delimiters. '%' is left out
// because isUsableMailtoURL checks escapes separately.
bool isURICharacter(unsigned char c) {
    static constexpr std::string_view reserved = ":/?#[]@!$&'()*+,;=";
    return c < 0x80 && (isUnreserved(c) || reserved.find(static_cast<char>(c)) != std::string_view::npos);
}

}  // namespace

std::string FeedbackMail::subject() { return tr("Tallywick feedback and suggestions"); }

std::string FeedbackMail::truncatedMessage(std::string_view message) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(message.data(), static_cast<int32_t>(message.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Counting runs one past the limit. cut records where the 97th cluster ends, and the loop
    // stops at 101 clusters, which is enough to know the text is too long. With 150 clusters, cut
    // lies at the end of cluster 97 and the result is those 97 followed by "...". With exactly 100
    // clusters, the text comes back whole.
    constexpr std::size_t kept = maximumMessageLength - 3;
    std::size_t count = 0;
    int32_t cut = 0;
    if (U_SUCCESS(status) && clusters) {
        clusters->setText(text);
        for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; end = clusters->next()) {
            if (++count == kept) cut = end;
            if (count > maximumMessageLength) break;
        }
    } else {
        // Without break data, code points are the nearest measure.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
            // cut is the offset just past the 97th code point, matching what the cluster branch
            // records.
            if (++count == kept) cut = text.moveIndex32(i, 1);
            if (count > maximumMessageLength) break;
        }
    }
    // Even when nothing is cut, the text is returned through ICU, so ill-formed input still comes
    // back with replacement characters.
    if (count <= maximumMessageLength) return toUTF8(text);
    return toUTF8(text.tempSubString(0, cut)) + "...";
}

std::string FeedbackMail::errorLog(const std::vector<ProviderRefreshError>& errors) {
    if (errors.empty()) return tr("None");
    std::string log;
    // Only the first maximumLoggedErrors entries are written. The newline goes before every line
    // except the first, so the log never ends with a newline.
    for (std::size_t i = 0; i < errors.size() && i < maximumLoggedErrors; ++i) {
        if (i > 0) log += "\n";
        log += "- [" + errors[i].product.displayName + "] " + truncatedMessage(errors[i].message);
    }
    return log;
}

// Missing versions fall back to 1.0 and 1. Every application and system string passes through
// validUTF8, so one stray byte cannot make percentEncoded reject the whole body.
std::string FeedbackMail::body(const ApplicationInfo& application, const SystemDescription& system,
                               const std::vector<ProviderRefreshError>& errors) {
    // The mail names the build "1" where the About tab shows "—": a recipient wants a number.
    return tr("Feedback:") + "\n" + tr("[Write your feedback or the problem you ran into here...]") + "\n\n\n---\n" +
           tr("App and system:") + "\n- " + tr("App name") + ": " + validUTF8(application.appName()) + "\n- " +
           tr("App version") + ": " + validUTF8(application.shortVersion.value_or("1.0")) + " (" +
           validUTF8(application.buildVersion.value_or("1")) + ")\n- " + tr(platformtext::feedbackSystemVersionLabel) +
           ": " + validUTF8(system.operatingSystem) + "\n- " + tr("Architecture") + ": " +
           validUTF8(system.architecture) + "\n- " + tr("Locale") + ": " + validUTF8(system.localeIdentifier) + "\n\n" +
           tr("Latest errors:") + "\n" + errorLog(errors);
}

std::optional<std::string> FeedbackMail::percentEncoded(std::string_view utf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    int32_t length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT decodes one code point and moves i past its bytes; it yields a negative value
        // for an ill-formed sequence, and the whole text is then refused rather than partly
        // encoded. The code point's bytes are encoded one by one, so "é" (C3 A9) becomes "%C3%A9"
        // and a space becomes "%20".
        U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, length, c);
        if (c < 0) return std::nullopt;
        for (int32_t j = start; j < i; ++j) {
            auto byte = static_cast<unsigned char>(utf8[static_cast<std::size_t>(j)]);
            if (isUnreserved(byte)) {
                out += static_cast<char>(byte);
            } else {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
        }
    }
    return out;
}

bool FeedbackMail::isUsableMailtoURL(std::string_view url) {
    constexpr std::string_view scheme = "mailto:";
    if (url.substr(0, scheme.size()) != scheme) return false;
    auto rest = url.substr(scheme.size());
    auto query = rest.find('?');
    // The address is everything between the scheme and the first '?'. It must be non-empty and
    // contain '@'. A '#' anywhere after the scheme would start a fragment, so it is refused as
    // well.
    auto address = rest.substr(0, query);
    if (address.empty() || address.find('@') == std::string_view::npos) return false;
    if (rest.find('#') != std::string_view::npos) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        auto c = static_cast<unsigned char>(rest[i]);
        if (c == '%') {
            // A '%' must be followed by two hex digits. i then skips them, so they are not checked
            // again as plain characters.
            if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
                return false;
            }
            i += 2;
        } else if (!isURICharacter(c)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> FeedbackMail::mailtoURL(const std::string& authorEmail, const ApplicationInfo& application,
                                                   const SystemDescription& system,
                                                   const std::vector<ProviderRefreshError>& errors) {
    // The address is not encoded. If it holds characters outside the URI set, the check below
    // rejects the URL and the result is none.
    std::string url = "mailto:" + authorEmail;
    auto encodedSubject = percentEncoded(subject());
    auto encodedBody = percentEncoded(body(application, system, errors));
    // The subject and body are added only together. If either fails to encode, the URL stays a
    // bare mailto address, which can still pass the check.
    if (encodedSubject && encodedBody) url += "?subject=" + *encodedSubject + "&body=" + *encodedBody;
    if (!isUsableMailtoURL(url)) return std::nullopt;
    return url;
}

}  // namespace tallywick
