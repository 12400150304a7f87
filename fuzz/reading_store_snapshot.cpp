// A snapshot kept in the shared readings file: whatever the row holds (another version of the
// program, a damaged file, a hand edit), decoding it never fails, and a snapshot it accepts
// encodes to a text that decodes to the same snapshot again.

#include <cstdlib>

#include "FuzzSupport.h"
#include "store/ReadingStore.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = ReadingStore::decodeSnapshot(fuzz::text(data, size));
    if (!decoded) return 0;
    std::string encoded = ReadingStore::encodeSnapshot(*decoded);
    auto again = ReadingStore::decodeSnapshot(encoded);
    if (!again) std::abort();
    // Texts that were not UTF-8 come back replaced: the second round must be stable.
    if (ReadingStore::encodeSnapshot(*again) != encoded) std::abort();
    return 0;
}
