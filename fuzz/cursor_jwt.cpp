// The JWT reader: payload, user identifier and expiry, of the input as a token and of a
// token whose payload is the input (so the fuzzer reaches the JSON without finding Base64).

#include "FuzzSupport.h"
#include "providers/cursor/CursorJWT.h"

using namespace tallywick;

namespace {

std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = bits << 8 | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(alphabet[bits >> count & 0x3F]);
        }
    }
    if (count > 0) out.push_back(alphabet[bits << (6 - count) & 0x3F]);
    return out;
}

void read(std::string_view token) {
    (void)CursorJWT::parsePayload(token);
    if (auto user = CursorJWT::userID(token)) (void)nlohmann::json(*user).dump();
    (void)CursorJWT::expirationDate(token);
    (void)CursorJWT::isExpired(token, fuzz::fixedClock()->now(), 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    read(input);
    read("eyJhbGciOiJIUzI1NiJ9." + base64url(input) + ".c2ln");
    return 0;
}
