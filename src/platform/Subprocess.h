#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallywick {

// Runs one child process to its end: posix_spawn (no shell), standard output and standard
// error read together with poll so that neither pipe can fill up and stall the child, an
// optional time-out, and the child is always reaped. The child runs in a process group of
// its own, so terminating it also ends what it started (a shell script's `sleep`), which
// would otherwise hold our pipes open. Blocking; safe to call from several threads at once.
class Subprocess {
public:
    struct Options {
        std::vector<std::string> arguments;  // argv[1...]; argv[0] is the executable's path
        // The child's whole environment; the parent's is inherited when absent.
        std::optional<std::map<std::string, std::string>> environment;
        // Written to the child's standard input, which is then closed; the null device when absent.
        std::optional<std::string> standardInput;
        // After this the child's process group gets SIGTERM, then SIGKILL after terminationGrace.
        std::optional<std::chrono::milliseconds> timeout;
        std::chrono::milliseconds terminationGrace = std::chrono::seconds(1);
    };

    struct Result {
        std::optional<int> exitStatus;         // when the child exited
        std::optional<int> terminatingSignal;  // when a signal ended it
        bool timedOut = false;                 // we ended it at the time-out
        std::string standardOutput;
        std::string standardError;

        bool succeeded() const { return exitStatus == 0; }
    };

    // Throws TallywickError (Chinese, naming the executable) when the child cannot be started,
    // and CancelledError, after ending and reaping the child, when Cancellation::current() of
    // the calling thread is stopped. A path without '/' is looked up on the parent's PATH.
    static Result run(const std::filesystem::path& executable, const Options& options);
    static Result run(const std::filesystem::path& executable, std::vector<std::string> arguments = {});
};

}  // namespace tallywick
