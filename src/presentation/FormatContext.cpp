/*
 * Tracks each thread's innermost scoped context and falls back to an empty default, which means
 * the user's own settings.
 */
#include "presentation/FormatContext.h"

#include <utility>

namespace tallywick {

namespace {
thread_local const FormatContext* threadContext = nullptr;
const FormatContext userDefaults{};
}  // namespace

const FormatContext& FormatContext::current() { return threadContext ? *threadContext : userDefaults; }

ScopedFormatContext::ScopedFormatContext(FormatContext context)
    : context_(std::move(context)), previous_(threadContext) {
    threadContext = &context_;
}

// Restoring the saved pointer undoes nesting, so scopes must end in reverse order of creation.
ScopedFormatContext::~ScopedFormatContext() { threadContext = previous_; }

}  // namespace tallywick
