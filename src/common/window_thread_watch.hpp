// The window's thread must never wait on the network, whatever the
// time-outs are. The test build (the sanitizer build that `make test` runs)
// knows that thread and counts each network request and file read made on
// it; the end-to-end tests fail on any request, and on any read of a file
// that is not the launcher's own. A release build has none of it: the calls
// below are empty inline functions there (GCC defines __SANITIZE_ADDRESS__
// in the sanitizer build only), so no build option has to be kept in step.
//
// With KESTRUNE_WINDOW_THREAD_REPORT naming a file, marking the thread
// creates that file and each call counted adds a line to it:
// "<what> <detail>" (the function, then the address or path it was given).
#pragma once

#include <string_view>

#if defined(__SANITIZE_ADDRESS__) && !defined(KESTRUNE_WINDOW_THREAD_WATCH)
#define KESTRUNE_WINDOW_THREAD_WATCH 1
#endif

namespace kestrune {

#if defined(KESTRUNE_WINDOW_THREAD_WATCH)

// The calling thread is the window's from now on.
void mark_window_thread();
// A call that may wait: counted and reported when made on the window's thread.
void watch_window_thread(std::string_view what, std::string_view detail);
// The calls counted so far.
long window_thread_waits();

#else

inline void mark_window_thread() {}
inline void watch_window_thread(std::string_view, std::string_view) {}
inline long window_thread_waits() {
    return 0;
}

#endif

}  // namespace kestrune
