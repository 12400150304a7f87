#pragma once

#include <filesystem>

#include "providers/antigravity/ListeningPortReading.h"

namespace tallywick {

// Listening ports from the proc file system: the socket inodes among <root>/<pid>/fd matched
// against the rows of <root>/net/tcp and <root>/net/tcp6 in state 0A (LISTEN). The root is
// /proc except in tests, which feed a tree of their own.
class ProcListeningPortReader final : public ListeningPortReading {
public:
    explicit ProcListeningPortReader(std::filesystem::path procRoot = "/proc");

    std::vector<int> listeningPorts(std::int32_t pid) const override;

private:
    std::filesystem::path procRoot_;
};

}  // namespace tallywick
