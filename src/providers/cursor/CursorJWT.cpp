#include "providers/cursor/CursorJWT.h"

#include <array>
#include <cmath>

namespace tallywick {

namespace {

// Standard Base64 with padding, strictly: length a multiple of four, padding only at the end.
std::optional<std::string> decodeBase64(std::string_view text) {
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        return table;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        int value = values[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            bytes.push_back(static_cast<char>(bits >> 16 & 0xFF));
            bytes.push_back(static_cast<char>(bits >> 8 & 0xFF));
            bytes.push_back(static_cast<char>(bits & 0xFF));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        bytes.push_back(static_cast<char>(bits >> 10 & 0xFF));
        bytes.push_back(static_cast<char>(bits >> 2 & 0xFF));
    } else if (count == 2) {
        bytes.push_back(static_cast<char>(bits >> 4 & 0xFF));
    } else if (count == 1) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<double> expirationSeconds(std::string_view token) {
    auto payload = CursorJWT::parsePayload(token);
    if (!payload) return std::nullopt;
    auto it = payload->find("exp");
    if (it == payload->end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

std::optional<nlohmann::json> CursorJWT::parsePayload(std::string_view token) {
    auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    auto secondDot = token.find('.', firstDot + 1);
    std::string piece(token.substr(
        firstDot + 1, secondDot == std::string_view::npos ? std::string_view::npos : secondDot - firstDot - 1));
    while (piece.size() % 4 != 0) piece.push_back('=');
    for (char& c : piece) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    auto bytes = decodeBase64(piece);
    if (!bytes) return std::nullopt;
    auto payload = nlohmann::json::parse(*bytes, nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) return std::nullopt;
    return payload;
}

std::optional<std::string> CursorJWT::userID(std::string_view token) {
    auto payload = parsePayload(token);
    if (!payload) return std::nullopt;
    auto it = payload->find("sub");
    if (it == payload->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<TimePoint> CursorJWT::expirationDate(std::string_view token) {
    auto seconds = expirationSeconds(token);
    // The clock counts nanoseconds and ends in 2262; a later expiration is no date here.
    if (!seconds || std::fabs(*seconds) > 9e9) return std::nullopt;
    return timePointFromUnixSeconds(*seconds);
}

bool CursorJWT::isExpired(std::string_view token, TimePoint now, double leewaySeconds) {
    // Compared in seconds, so an expiration beyond the calendar's range still compares.
    auto expiration = expirationSeconds(token);
    return expiration && unixSeconds(now) >= *expiration - leewaySeconds;
}

}  // namespace tallywick
