// Every file write of this process fails while one exists, as on a full or
// read-only disk. The tests run as root, which folder modes do not stop; a
// file-size limit of zero does (and SIGXFSZ is ignored so the write fails
// with EFBIG instead of ending the process).
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace kestrune::testing {

class NoWrites {
  public:
    NoWrites() {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit none{0, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoWrites() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    NoWrites(const NoWrites&) = delete;
    NoWrites& operator=(const NoWrites&) = delete;

  private:
    rlimit saved_{};
};

}  // namespace kestrune::testing
