#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallywick {

// The recent HTTP exchanges of this process, by host: which hosts were asked, and what they
// answered. The refresh coordinator reads it after a fetch to learn whether the fetch reached
// a vendor's remote endpoint and whether that endpoint asked to be left alone (429, 503,
// 401, 403), without every adapter having to carry the status out through its errors.
//
// Only the host, the status and the retry-after header are kept, never a path, a header
// with a credential, or a body. Thread-safe; bounded to the last few hundred exchanges.
class HttpExchangeLog {
public:
    struct Entry {
        std::uint64_t sequence = 0;
        std::string host;
        long status = 0;  // 0: the request was started, no answer yet (or none came)
        std::optional<std::string> retryAfter;
    };

    // The sequence number of the latest entry; entries after it are "since" this mark.
    static std::uint64_t mark();
    static void note(const std::string& host, long status, std::optional<std::string> retryAfter = std::nullopt);
    // The entries noted after `mark`, oldest first (as many as are still kept).
    static std::vector<Entry> since(std::uint64_t mark);
};

}  // namespace tallywick
