/*
 * Looks up a response header by name without regard to letter case, returning the first match in
 * the order the server sent.
 */
#include "platform/HttpTransport.h"

#include <algorithm>
#include <cctype>

namespace tallywick {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // Sizes are compared first; each byte is passed to tolower as unsigned char, the range tolower
    // accepts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace tallywick
