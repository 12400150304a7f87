#include "platform/Cancellation.h"

namespace tallywick {

namespace {
thread_local std::stop_token currentToken;
}

std::stop_token Cancellation::current() { return currentToken; }

void Cancellation::throwIfRequested() {
    if (requested()) throw CancelledError();
}

Cancellation::Scope::Scope(std::stop_token token) : previous_(currentToken) { currentToken = std::move(token); }

Cancellation::Scope::~Scope() { currentToken = std::move(previous_); }

}  // namespace tallywick
