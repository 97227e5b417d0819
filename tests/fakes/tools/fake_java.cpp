// fake-java: the game of the fake world as a real program, so that it looks
// to the launcher like a Java runtime does (its process is named after its
// file, "java"; no shell stands in between). Installed as bin/java of a fake
// runtime:
//   java -version        prints a Java 25 banner on standard error
//   java ANYTHING        plays the game: reads its argument file from
//                        standard input when asked to, then runs until
//                        SIGTERM/SIGINT (exit 0), until the file
//                        "fake-game-crash" appears in its working folder,
//                        which it removes before it crashes (exit 1), or
//                        until that folder is removed (exit 2): a test
//                        whose folders are gone never leaves it running
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "fakes/game_fixture.hpp"

namespace {

volatile sig_atomic_t g_stop = 0;

// A removed folder keeps no name: its link count drops to nought, even for
// a process that still has it as its working folder.
bool working_folder_removed() {
    struct stat folder {};
    return ::stat(".", &folder) != 0 || folder.st_nlink == 0;
}

void on_stop(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-version" || first == "--version") {
        std::fputs(kestrune::fakes::java_banner("25.0.1").c_str(), stderr);
        return 0;
    }
    // The launcher hands the arguments over as "@/proc/self/fd/0".
    if (first == "@/proc/self/fd/0")
        std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::printf("fake game running (pid %d)\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    std::error_code ec;
    while (!g_stop) {
        if (std::filesystem::exists("fake-game-crash", ec)) {
            std::filesystem::remove("fake-game-crash", ec);
            std::fputs("Exception in thread \"Client thread\" java.lang.OutOfMemoryError: synthetic crash\n", stderr);
            return 1;
        }
        if (working_folder_removed()) {
            std::fputs("fake game: its working folder was removed\n", stderr);
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}
