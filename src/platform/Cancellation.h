#pragma once

#include <stop_token>

#include "model/TallywickError.h"
#include "model/Translation.h"

namespace tallywick {

// Cancellation travels with the thread that does the work: the store installs a stop token
// for each fetch it runs, and blocking operations (HTTP transfers, child processes, waits)
// check the token of their thread. Provider signatures therefore stay free of it.
class Cancellation {
public:
    // The token installed for the calling thread; a token that never stops when none is.
    static std::stop_token current();
    static bool requested() { return current().stop_requested(); }
    // Throws CancelledError when the calling thread's work has been cancelled.
    static void throwIfRequested();

    // Installs a token for the calling thread for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(std::stop_token token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::stop_token previous_;
    };
};

class CancelledError : public TallywickError {
public:
    CancelledError() : TallywickError(tr("The operation was cancelled")) {}
};

}  // namespace tallywick
