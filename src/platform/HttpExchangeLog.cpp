/*
 * Keeps the process-wide list of recent HTTP exchanges in file-static state under one mutex. note
 * appends an entry with the next sequence number, mark reads the latest number, and since returns
 * the entries numbered after a given mark.
 */
#include "platform/HttpExchangeLog.h"

#include <deque>
#include <mutex>

namespace tallywick {

namespace {

// Past 512 entries the oldest go first, so since() misses exchanges once more than that many
// follow a mark.
constexpr std::size_t capacity = 512;

std::mutex logMutex;
std::deque<HttpExchangeLog::Entry> entries;
std::uint64_t lastSequence = 0;

}  // namespace

std::uint64_t HttpExchangeLog::mark() {
    std::lock_guard lock(logMutex);
    return lastSequence;
}

void HttpExchangeLog::note(const std::string& host, long status, std::optional<std::string> retryAfter) {
    std::lock_guard lock(logMutex);
    entries.push_back(Entry{++lastSequence, host, status, std::move(retryAfter)});
    while (entries.size() > capacity) entries.pop_front();
}

std::vector<HttpExchangeLog::Entry> HttpExchangeLog::since(std::uint64_t mark) {
    std::lock_guard lock(logMutex);
    std::vector<Entry> result;
    for (const auto& entry : entries) {
        if (entry.sequence > mark) result.push_back(entry);
    }
    return result;
}

}  // namespace tallywick
