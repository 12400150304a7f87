#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "providers/antigravity/AntigravityLanguageServerLocating.h"
#include "providers/antigravity/ListeningPortReading.h"

namespace tallywick {

// Where the system tools live; each list is tried in order until one starts.
struct AntigravitySystemCommands {
    std::vector<std::string> ps{"/bin/ps", "/usr/bin/ps"};
    std::vector<std::string> lsof{"/usr/sbin/lsof", "/usr/bin/lsof"};
};

// Finds the language server in the process list, takes the CSRF token and the extension-
// server port from its command line and asks which TCP ports it listens on: lsof when it is
// installed, the proc file system otherwise. Its own ports come first, the extension-server
// port last. Command failures are absorbed (no handle, or fewer ports); only a cancellation
// of the calling thread passes through.
class ProcessAntigravityLanguageServerLocator final : public AntigravityLanguageServerLocating {
public:
    // (executable path, arguments) -> standard output; throws when the command cannot run.
    using CommandRunner =
        std::function<std::string(const std::string& executable, const std::vector<std::string>& arguments)>;

    // Runs the executable directly (no shell) with a bounded time-out and returns its
    // standard output as UTF-8, invalid sequences replaced by U+FFFD. The exit status is not
    // examined (lsof exits 1 when it finds nothing).
    static std::string defaultRunner(const std::string& executable, const std::vector<std::string>& arguments);

    // The /proc reader answers when no lsof can be run; none leaves only the extension port.
    explicit ProcessAntigravityLanguageServerLocator(
        CommandRunner runCommand, AntigravitySystemCommands commands = {},
        std::shared_ptr<const ListeningPortReading> fallbackPorts = nullptr);

    std::optional<AntigravityServerHandle> locate() const override;

private:
    // Output of the first of `candidates` that runs; none when none does.
    std::optional<std::string> runFirst(const std::vector<std::string>& candidates,
                                        const std::vector<std::string>& arguments) const;
    std::vector<int> listeningPorts(std::int32_t pid) const;

    CommandRunner runCommand_;
    AntigravitySystemCommands commands_;
    std::shared_ptr<const ListeningPortReading> fallbackPorts_;
};

}  // namespace tallywick
