/*
 * Calls mallopt with a limit of two arenas, only on glibc builds that define M_ARENA_MAX and only
 * when the environment has not set MALLOC_ARENA_MAX.
 */
#include "platform/MallocArenas.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tallywick {

void limitMallocArenasForLongRun() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace tallywick
