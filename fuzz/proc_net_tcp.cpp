// /proc/net/tcp lines: the input is the table, read for a process whose descriptors 3 to 8 are
// sockets (the fixture's inodes among them); every port found must be a port.

#include <unistd.h>

#include "FuzzSupport.h"
#include "providers/antigravity/ProcListeningPortReader.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto root = [] {
        const auto proc = fuzz::scratchDirectory() / "proc";
        std::filesystem::create_directories(proc / "4242" / "fd");
        std::filesystem::create_directories(proc / "net");
        const char* inodes[] = {"1", "2", "1001", "1002", "123456", "4294967296"};
        int descriptor = 3;
        for (const char* inode : inodes) {
            std::filesystem::create_symlink(std::string("socket:[") + inode + "]",
                                            proc / "4242" / "fd" / std::to_string(descriptor++));
        }
        fuzz::writeFile(proc / "net" / "tcp6", "");
        return proc;
    }();
    fuzz::writeFile(root / "net" / "tcp", fuzz::text(data, size));
    for (int port : ProcListeningPortReader(root).listeningPorts(4242)) {
        if (port <= 0 || port > 65535) std::abort();
    }
    return 0;
}
