// A process of its own that binds an abstract socket name and listens on it,
// as any local program, of any user, may do with a name it knows ahead.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

namespace kestrune::testing {

class NameSquatter {
  public:
    // Binds "@<name>" as the user `as_user` (the tests' own when none);
    // bound() tells whether it got the name.
    explicit NameSquatter(const std::string& name, std::optional<uid_t> as_user = std::nullopt) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), std::min(name.size(), sizeof addr.sun_path - 1));
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here: the test may run threads.
            ::close(ready[0]);
            if (as_user && ::setresuid(*as_user, *as_user, *as_user) != 0)
                ::_exit(1);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "b", 1);
            while (true)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        bound_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~NameSquatter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    NameSquatter(const NameSquatter&) = delete;
    NameSquatter& operator=(const NameSquatter&) = delete;

    bool bound() const { return bound_; }

  private:
    pid_t pid_ = -1;
    bool bound_ = false;
};

}  // namespace kestrune::testing
