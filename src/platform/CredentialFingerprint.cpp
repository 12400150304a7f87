#include "platform/CredentialFingerprint.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>

#include <array>
#include <cstdint>

namespace tallywick {

namespace {

constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t rotateRight(std::uint32_t value, int count) { return (value >> count) | (value << (32 - count)); }

void compress(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, h] = state;
    for (int i = 0; i < 64; ++i) {
        std::uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        std::uint32_t choice = (e & f) ^ (~e & g);
        std::uint32_t t1 = h + s1 + choice + roundConstants[i] + w[i];
        std::uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        std::uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

namespace {

std::array<std::uint32_t, 8> sha256State(std::string_view bytes) {
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::size_t full = bytes.size() / 64;
    for (std::size_t i = 0; i < full; ++i)
        compress(state, reinterpret_cast<const unsigned char*>(bytes.data()) + 64 * i);
    // The tail, the 0x80 marker and the length in bits fill one or two last blocks.
    std::array<unsigned char, 128> tail{};
    std::size_t rest = bytes.size() - 64 * full;
    for (std::size_t i = 0; i < rest; ++i) tail[i] = static_cast<unsigned char>(bytes[64 * full + i]);
    tail[rest] = 0x80;
    std::size_t blocks = rest + 1 + 8 <= 64 ? 1 : 2;
    std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t i = 0; i < blocks; ++i) compress(state, tail.data() + 64 * i);
    return state;
}

std::string sha256Raw(std::string_view bytes) {
    std::string raw;
    for (std::uint32_t word : sha256State(bytes)) {
        for (int shift = 24; shift >= 0; shift -= 8) raw.push_back(static_cast<char>((word >> shift) & 0xFF));
    }
    return raw;
}

std::string hex(std::string_view raw) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(raw.size() * 2);
    for (char c : raw) {
        auto b = static_cast<unsigned char>(c);
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < count) {
        std::random_device device;
        for (std::size_t i = got; i < count; ++i) bytes[i] = static_cast<char>(device() & 0xFF);
    }
    return bytes;
}

std::mutex keyMutex;
std::string& processKey() {
    static std::string key = randomBytes(32);
    return key;
}

constexpr std::size_t keyLength = 32;

std::optional<std::string> readKey(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string key(keyLength, '\0');
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
              info.st_size == static_cast<off_t>(keyLength) &&
              ::read(fd, key.data(), keyLength) == static_cast<ssize_t>(keyLength);
    if (ok && (info.st_mode & 077) != 0) ::fchmod(fd, 0600);
    ::close(fd);
    if (!ok) return std::nullopt;
    return key;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) { return hex(sha256Raw(bytes)); }

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    std::string block = key.size() > 64 ? sha256Raw(key) : std::string(key);
    block.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (std::size_t i = 0; i < 64; ++i) {
        inner[i] = static_cast<char>(block[i] ^ 0x36);
        outer[i] = static_cast<char>(block[i] ^ 0x5c);
    }
    return hex(sha256Raw(outer + sha256Raw(inner + std::string(message))));
}

std::string secretFingerprint(std::string_view secret) {
    if (secret.empty()) return "";
    std::string key;
    {
        std::lock_guard lock(keyMutex);
        key = processKey();
    }
    return "k:" + hmacSha256Hex(key, secret).substr(0, 16);
}

void setFingerprintKey(std::string key) {
    std::lock_guard lock(keyMutex);
    processKey() = std::move(key);
}

std::optional<std::string> loadOrCreateFingerprintKey(const std::filesystem::path& path) {
    if (auto key = readKey(path)) return key;
    // Written whole under another name, then linked into place: a process starting at the same
    // moment reads either no key or the whole of one, and the first link wins.
    const std::filesystem::path draft = path.string() + "." + hex(randomBytes(6)) + ".new";
    int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    const std::string key = randomBytes(keyLength);
    bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (written) ::link(draft.c_str(), path.c_str());
    ::unlink(draft.c_str());
    return readKey(path);
}

std::string fileFingerprint(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "f:-";
    return "f:" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec);
}

}  // namespace tallywick
