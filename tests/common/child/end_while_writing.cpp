// A process that ends through end_process while another of its threads
// writes a file of ours, as the launcher's ways out do. Told by its
// environment (tests/common/end_process_test.cpp starts it):
//   KESTRUNE_END_CASE    "in-flight", "after-the-end-began" or "never-ends"
//   KESTRUNE_END_FOLDER  where its files go; "writing" appears there once
//                        the write is under way, and the process then ends
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "common/owned_write.hpp"
#include "common/thread.hpp"

namespace {

using namespace kestrune;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Outside the writes under test, which the end would wait for or refuse.
void note(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// Half the contents, the mark, `pause`, then the rest.
Status slow_write(const fs::path& path, const fs::path& mark, std::chrono::seconds pause) {
    return write_file_atomic_by(path, [&](const PieceWriter& write) {
        if (!write("first half\n"))
            return false;
        note(mark, "");
        std::this_thread::sleep_for(pause);
        return write("second half\n");
    });
}

}  // namespace

int main() {
    const char* which = std::getenv("KESTRUNE_END_CASE");
    const char* folder_name = std::getenv("KESTRUNE_END_FOLDER");
    if (!which || !folder_name)
        return 2;
    const std::string_view name = which;
    const fs::path folder = folder_name;
    const fs::path mark = folder / "writing";

    if (name == "in-flight") {
        spawn_detached("writer", [=] { (void)slow_write(folder / "settings", mark, 2s); });
    } else if (name == "never-ends") {
        spawn_detached("writer", [=] { (void)slow_write(folder / "settings", mark, 600s); });
    } else if (name == "after-the-end-began") {
        // A store's cycle: its hold is taken, the end begins, and the file
        // write inside the cycle still lands; a write asked by another thread
        // once the end has begun does not start.
        static std::atomic<bool> late_asked{false};
        spawn_detached("late-writer", [=] {
            for (;;) {
                const OwnedWrite probe;
                if (!probe)
                    break;
            }
            const Status late = write_file_atomic(folder / "late", "late\n");
            note(folder / "late-refused", late ? "written" : late.error());
            late_asked = true;
        });
        spawn_detached("writer", [=] {
            const OwnedWrite cycle;
            note(mark, "");
            while (!late_asked)
                std::this_thread::sleep_for(1ms);
            (void)write_file_atomic(folder / "settings", "within the cycle\n");
        });
    } else {
        return 2;
    }
    while (!fs::exists(mark))
        std::this_thread::sleep_for(1ms);
    end_process(0);
}
