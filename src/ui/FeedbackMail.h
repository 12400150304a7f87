#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/UsageDashboardStore.h"
#include "ui/ApplicationInfo.h"
#include "ui/SystemDescription.h"

namespace tallywick {

// The feedback mail of the About tab: a mailto address with a fixed subject and a body that
// describes the application, the system and the latest refresh errors.
class FeedbackMail {
public:
    static std::string subject();
    static constexpr std::size_t maximumLoggedErrors = 5;
    // Messages longer than this many user-perceived characters are cut.
    static constexpr std::size_t maximumMessageLength = 100;

    // "None", or one line "- [display name] message" per error, the first five only.
    static std::string errorLog(const std::vector<ProviderRefreshError>& errors);
    static std::string body(const ApplicationInfo& application, const SystemDescription& system,
                            const std::vector<ProviderRefreshError>& errors);
    // "mailto:<address>?subject=…&body=…"; just "mailto:<address>" when a text cannot be
    // encoded; none when the result is not a usable address.
    static std::optional<std::string> mailtoURL(const std::string& authorEmail, const ApplicationInfo& application,
                                                const SystemDescription& system,
                                                const std::vector<ProviderRefreshError>& errors);

    // A message of more than 100 extended grapheme clusters becomes its first 97 followed by
    // "...". Invalid UTF-8 is replaced, so the result is always valid UTF-8.
    static std::string truncatedMessage(std::string_view message);
    // Every byte outside the unreserved characters (letters, digits, - . _ ~) as %XX of its
    // UTF-8 form. Encoding "&", "=", "?" and "#" as well keeps a message from ending the body
    // or adding header fields to the draft. None for text that is not valid UTF-8.
    static std::optional<std::string> percentEncoded(std::string_view utf8);
    // A "mailto:" URL with a non-empty address and nothing but URI characters and well-formed
    // percent escapes.
    static bool isUsableMailtoURL(std::string_view url);
};

}  // namespace tallywick
