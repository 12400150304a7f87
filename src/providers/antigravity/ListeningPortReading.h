#pragma once

#include <cstdint>
#include <vector>

namespace tallywick {

// The TCP ports on which one process listens, read without lsof.
class ListeningPortReading {
public:
    virtual ~ListeningPortReading() = default;
    // In the order of the process's file descriptors (as lsof lists them); empty when the
    // process is gone or its descriptors cannot be read.
    virtual std::vector<int> listeningPorts(std::int32_t pid) const = 0;
};

}  // namespace tallywick
