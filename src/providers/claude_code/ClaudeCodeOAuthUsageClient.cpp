/*
 * Sends one GET to the OAuth usage endpoint with a bearer token and turns the HTTP status into
 * either a decoded response or a thrown ClaudeCodeOAuthUsageClientError. The error carries its
 * case, the status code, a user-facing message and, for 429, an optional wait parsed from
 * retry-after. failureCode later maps these to a ProviderErrorCode. The named cases map directly,
 * while generic status errors are sorted by their code.
 */
#include "providers/claude_code/ClaudeCodeOAuthUsageClient.h"

#include <algorithm>
#include <ctime>

namespace tallywick {

namespace {

// One day is 86400 seconds; every parsed retry-after wait is limited to this.
constexpr std::chrono::seconds longestRetryAfter = std::chrono::hours(24);

}  // namespace

ClaudeCodeOAuthUsageClientError ClaudeCodeOAuthUsageClientError::httpStatus(long code) {
    return ClaudeCodeOAuthUsageClientError(
        Case::httpStatus, code,
        Message::of("Claude Code OAuth usage API returned HTTP {status}", {{"status", MessageValue::integer(code)}}));
}

ClaudeCodeOAuthUsageClientError ClaudeCodeOAuthUsageClientError::invalidResponse() {
    return ClaudeCodeOAuthUsageClientError(Case::invalidResponse, 0,
                                           Message::of("Claude Code OAuth usage API returned an invalid answer"));
}

ClaudeCodeOAuthUsageClientError ClaudeCodeOAuthUsageClientError::rateLimited(
    std::optional<std::chrono::seconds> retryAfter) {
    return ClaudeCodeOAuthUsageClientError(
        Case::rateLimited, 429,
        // TRANSLATORS: {retry} is "retrying later by itself", or when the next attempt is due.
        Message::of("Too many requests to the Claude usage API (HTTP 429); {retry}",
                    {{"retry", Message::of("retrying later by itself")}}),
        retryAfter);
}

ClaudeCodeOAuthUsageClientError ClaudeCodeOAuthUsageClientError::insufficientScope() {
    return ClaudeCodeOAuthUsageClientError(
        Case::insufficientScope, 403,
        Message::of(
            "The Claude usage API refused this token (HTTP 403, no user:profile scope): a long-lived token made for "
            "scripts can call models but not read usage; use the token of Claude Code's own login instead (run claude "
            "once to sign in and it is used by itself)"));
}

ProviderErrorCode ClaudeCodeOAuthUsageClientError::failureCode() const {
    switch (case_) {
        case Case::rateLimited:
            return ProviderErrorCode::rateLimited;
        case Case::insufficientScope:
            return ProviderErrorCode::authRequired;
        case Case::invalidResponse:
            return ProviderErrorCode::unreadableAnswer;
        case Case::httpStatus:
            break;
    }
    // A generic 403 ends up here when its body does not mention the missing scope, and it still
    // counts as needing a login.
    if (code_ == 401 || code_ == 403) return ProviderErrorCode::authRequired;
    if (code_ == 429) return ProviderErrorCode::rateLimited;
    return ProviderErrorCode::vendorError;
}

std::optional<std::chrono::seconds> ClaudeCodeOAuthUsageClientError::parseRetryAfter(
    const std::string& value, std::chrono::system_clock::time_point now) {
    // Surrounding spaces and tabs are dropped; a value that is empty or only whitespace gives no
    // wait.
    std::size_t begin = value.find_first_not_of(" \t");
    std::size_t end = value.find_last_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const std::string text = value.substr(begin, end - begin + 1);
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        // Digits only; anything longer than the cap's digits is the cap.
        if (text.size() > 6) return longestRetryAfter;
        return std::min(std::chrono::seconds(std::stol(text)), longestRetryAfter);
    }
    std::tm parts{};
    // Only the IMF-fixdate form is accepted, such as "Sun, 06 Nov 1994 08:49:37 GMT". Any text
    // left after the match makes the value unreadable, and timegm reads the fields as UTC.
    const char* rest = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (!rest || *rest != '\0') return std::nullopt;
    const auto at = std::chrono::system_clock::from_time_t(::timegm(&parts));
    // A date at or before `now` gives a zero wait rather than none.
    if (at <= now) return std::chrono::seconds(0);
    return std::min(std::chrono::duration_cast<std::chrono::seconds>(at - now), longestRetryAfter);
}

ClaudeCodeOAuthUsageClient::ClaudeCodeOAuthUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport,
                                                       std::string userAgent)
    : endpoint_(std::move(endpoint)), transport_(std::move(transport)), userAgent_(std::move(userAgent)) {}

HttpRequest ClaudeCodeOAuthUsageClient::request(const std::string& token) const {
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    // Each request may take up to 60 seconds before the transport gives up.
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Accept", "application/json, text/plain, */*"},
                       {"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + token},
                       {"anthropic-beta", "oauth-2025-04-20"},
                       {"User-Agent", userAgent_}};
    return request;
}

ClaudeCodeOAuthUsageResponse ClaudeCodeOAuthUsageClient::fetchUsage(const std::string& token) const {
    const HttpResponse response = transport_->data(request(token));
    // A status the transport could not read is no HTTP answer at all.
    if (response.status < 100 || response.status > 999) throw ClaudeCodeOAuthUsageClientError::invalidResponse();
    if (response.status == 429) {
        std::optional<std::chrono::seconds> retryAfter;
        // A missing or unreadable header leaves the wait empty; the 429 is still thrown as rate
        // limited.
        if (auto header = response.header("retry-after")) {
            retryAfter = ClaudeCodeOAuthUsageClientError::parseRetryAfter(*header, std::chrono::system_clock::now());
        }
        throw ClaudeCodeOAuthUsageClientError::rateLimited(retryAfter);
    }
    // A token made with `claude setup-token` only carries user:inference.
    if (response.status == 403 && response.body.find("user:profile") != std::string::npos) {
        throw ClaudeCodeOAuthUsageClientError::insufficientScope();
    }
    // Every other status outside 2xx, including redirects, is thrown with its code.
    if (response.status < 200 || response.status > 299) {
        throw ClaudeCodeOAuthUsageClientError::httpStatus(response.status);
    }
    // Only 2xx bodies reach decoding; a body that does not decode throws from here.
    return ClaudeCodeOAuthUsageResponse::decode(response.body);
}

}  // namespace tallywick
