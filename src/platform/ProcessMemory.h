#pragma once

namespace velkor {

// The allocator's settings for the whole process; called first thing in main, before any thread.
// glibc gives every thread that allocates an arena of its own, up to eight per core, and memory
// freed in an arena stays with it: each session's worker thread kept about two megabytes that way
// once its output had streamed. Two arenas, the UI thread's and one the workers share, keep
// that memory in use; fixed trim thresholds would too, at twice the CPU per streamed megabyte.
void configureProcessMemory();

} // namespace velkor
