// A process that sends chat notifications the way the launcher's window
// does, for the notification test: bursts given on the command line, each
// "<messages>:<sender>[:<sender>...]" (that many messages of each sender,
// taken in turn), the next burst once the notifications of the last have
// settled. It prints on stdout each line it sends to stderr ("error: ..."),
// then the most threads it ever had ("peak-threads <n>") and "done".
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/console.hpp"
#include "ui/tray/tray.hpp"

namespace {

void say(const std::string& line) {
    std::string text = line + "\n";
    (void)::write(STDOUT_FILENO, text.data(), text.size());
}

int thread_count() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos; text.remove_prefix(colon + 1))
        parts.emplace_back(text.substr(0, colon));
    parts.emplace_back(text);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrune;
    set_console_writer(ConsoleStream::Error, [](std::string_view line) { say("error: " + std::string(line)); });
    int peak = thread_count();
    for (int a = 1; a < argc; ++a) {
        const std::vector<std::string> burst = split(argv[a]);
        const int messages = std::atoi(burst[0].c_str());
        for (int i = 0; i < messages; ++i) {
            for (std::size_t s = 1; s < burst.size(); ++s) {
                const std::string& sender = burst[s];
                ui::show_notification(
                    {"uuid-" + sender, "Message from " + sender, sender + " " + std::to_string(i), "English"});
            }
            if (i % 50 == 0)
                peak = std::max(peak, thread_count());
        }
        while (!ui::notifications_settled()) {
            peak = std::max(peak, thread_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    say("peak-threads " + std::to_string(std::max(peak, thread_count())));
    say("done");
    std::_Exit(0);
}
