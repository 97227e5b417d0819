// What anyone who can write a folder may put at the name of a file the
// launcher reads, and a guard that turns a reader stuck on one into a failed
// test instead of a test that never ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::testing {

enum class Planted {
    Fifo,           // no writer: a blocking open waits for good
    Folder,         // holding a file, so that it cannot simply be removed
    LinkToDevZero,  // endless, and its size says 0
    Huge,           // 1 GiB, sparse: it takes no disk
    Garbage,        // a small regular file that is not what the name promises
};

struct PlantedCase {
    const char* what;
    Planted kind;
};

inline constexpr PlantedCase PLANTED_FILES[] = {
    {"a FIFO", Planted::Fifo},       {"a folder", Planted::Folder}, {"a link to /dev/zero", Planted::LinkToDevZero},
    {"a 1 GiB file", Planted::Huge}, {"garbage", Planted::Garbage},
};

// True for what no bounded reader reads: everything but the garbage.
inline bool unreadable(Planted kind) {
    return kind != Planted::Garbage;
}

inline void plant(const std::filesystem::path& path, Planted kind) {
    std::filesystem::create_directories(path.parent_path());
    switch (kind) {
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
            break;
        case Planted::Folder:
            std::filesystem::create_directories(path);
            {
                const int fd = ::open((path / "kept").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                ::close(fd);
            }
            break;
        case Planted::LinkToDevZero:
            std::filesystem::create_symlink("/dev/zero", path);
            break;
        case Planted::Huge: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
            ::close(fd);
            break;
        }
        case Planted::Garbage: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const char bytes[] = "\x1f\x8b\x00\xff{\"not\": [what it should be\x80\xfe";
            ASSERT_EQ(::write(fd, bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
            ::close(fd);
            break;
        }
    }
}

// Whether what stands at `path` is still what plant() put there, with what it
// held (a link is looked at, not followed): true for a planted file moved
// aside whole, false once it was replaced or taken away.
inline bool still_planted(const std::filesystem::path& path, Planted kind) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    switch (kind) {
        case Planted::Fifo:
            return S_ISFIFO(st.st_mode);
        case Planted::Folder:
            return S_ISDIR(st.st_mode) && ::lstat((path / "kept").c_str(), &st) == 0;
        case Planted::LinkToDevZero:
            return S_ISLNK(st.st_mode);
        case Planted::Huge:
            return S_ISREG(st.st_mode) && st.st_size == (off_t{1} << 30);
        case Planted::Garbage:
            return S_ISREG(st.st_mode) && st.st_size < 64;
    }
    return false;
}

// Ends the test program, saying what it waited on, when it is not destroyed
// within `seconds`: a reader blocked in open() on a FIFO cannot be
// interrupted any other way.
class HangGuard {
  public:
    HangGuard(const char* what, unsigned seconds) {
        what_ = what;
        struct sigaction action {};
        action.sa_handler = [](int) {
            static const char prefix[] = "\nHangGuard: still waiting on ";
            (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
            (void)!::write(STDERR_FILENO, what_, std::strlen(what_));
            (void)!::write(STDERR_FILENO, "\n", 1);
            ::_exit(3);
        };
        ::sigaction(SIGALRM, &action, nullptr);
        ::alarm(seconds);
    }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

  private:
    static inline const char* what_ = "";
};

// The copies of `name` that the launcher moved aside whole in `folder`
// ("<name>.unreadable-<pid>-<n>").
inline std::vector<std::filesystem::path> kept_aside(const std::filesystem::path& folder, const std::string& name) {
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(name + ".unreadable-"))
            kept.push_back(entry.path());
    return kept;
}

// A thing put at a file's name and how to tell it is still that thing
// (kept whole where it was moved): the planted kinds, to which a test adds
// texts of its own that its reader refuses.
struct UnreadableCase {
    std::string what;
    std::function<void(const std::filesystem::path&)> plant;
    std::function<bool(const std::filesystem::path&)> kept_whole;
};

inline std::vector<UnreadableCase> planted_cases() {
    std::vector<UnreadableCase> cases;
    for (const auto& planted : PLANTED_FILES)
        cases.push_back({planted.what, [kind = planted.kind](const std::filesystem::path& at) { plant(at, kind); },
                         [kind = planted.kind](const std::filesystem::path& at) { return still_planted(at, kind); }});
    return cases;
}

}  // namespace kestrune::testing
