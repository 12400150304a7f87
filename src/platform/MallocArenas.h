#pragma once

namespace tallywick {

// Caps glibc's malloc arenas for a long-running process (watch, the status-bar feeds, the
// tray). Every refresh fetches on short-lived threads; with one arena per thread the memory
// each of them freed stays resident in its own arena, and the process grows for minutes
// before it levels off. Two arenas are plenty for threads that mostly wait on the network.
// Call first thing in main(), before any thread starts. A no-op beyond glibc, and when the
// user has set MALLOC_ARENA_MAX.
void limitMallocArenasForLongRun();

}  // namespace tallywick
