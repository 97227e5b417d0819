// Writes of the launcher's own files that the end of the process waits for.
//
// Every way out ends the process with end_process from whichever thread asked
// (the window's, the tray's), and any other thread may be writing a file of
// ours at that moment: a settings save, the account store, a refresh token
// the sign-in service has just rotated. Cut there, the write is lost with no
// word (a temporary left beside the old file), and a lost rotated token costs
// the user a sign-in. Such a write holds an OwnedWrite while it runs; the end
// first stops new ones from starting, then waits for those under way, within
// a bound. Downloads and sign-ins hold none: they end with the process.
#pragma once

#include <chrono>

namespace kestrune {

// How long the end of the process waits for writes under way: a save to a
// slow disk (a network or USB home) lands, a disk that never answers does
// not keep the process.
inline constexpr std::chrono::milliseconds OWNED_WRITE_END_WAIT{4000};

// One write (or read-change-write) of a file of ours, from start to end. A
// thread that already holds one may take more inside it (a store's cycle and
// the file write within it), even once the end has begun, so the cycle ends
// whole; any other hold asked once the end has begun is refused, and its
// write must not start.
class OwnedWrite {
  public:
    OwnedWrite();
    ~OwnedWrite();
    OwnedWrite(const OwnedWrite&) = delete;
    OwnedWrite& operator=(const OwnedWrite&) = delete;

    // False when the process is ending: leave the file as it is.
    explicit operator bool() const { return held_; }

  private:
    bool held_;
};

// The end's half: no new write starts from now on; waits until no thread but
// the caller holds an OwnedWrite, at most `limit`. False at the limit.
bool finish_owned_writes(std::chrono::milliseconds limit);

}  // namespace kestrune
