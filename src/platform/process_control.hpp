// Finding, watching and stopping the game process, and giving memory back to
// the system while the window sits in the tray.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct ProcessEntry {
    uint32_t pid = 0;
    // The executable's file name.
    std::string name;
    // The arguments joined with single blanks; empty when unreadable.
    std::string command_line;
};

// The system's processes, behind an interface so the matcher can be run over
// a made-up table.
class ProcessTable {
  public:
    virtual ~ProcessTable() = default;
    // Every process, in the table's own order.
    virtual std::vector<ProcessEntry> list() const = 0;
};

// /proc: the name from the executable's link (else comm), the command line
// from cmdline. With a name filter, only the processes whose name it accepts
// get their command line read (the others keep an empty one): the game watch
// scans every second, and most processes are not Java.
class SystemProcessTable final : public ProcessTable {
  public:
    explicit SystemProcessTable(std::function<bool(std::string_view name)> wants_command_line = {})
        : wants_command_line_(std::move(wants_command_line)) {}
    std::vector<ProcessEntry> list() const override;

  private:
    std::function<bool(std::string_view)> wants_command_line_;
};

// The executable's name contains "java", in any letter case.
bool is_java_name(std::string_view name);

// A Java process whose command line carries one of the client's marks.
bool is_game_process(const ProcessEntry& entry);

// The first game process in the table's order.
std::optional<uint32_t> find_running_game_pid(const ProcessTable& table);
std::optional<uint32_t> find_running_game_pid();

// True while a process with this id exists and has not ended (an ended child
// that nobody has reaped yet counts as ended).
bool is_process_alive(uint32_t pid);

// SIGKILL to a live process. False when there is none or the kill failed.
bool kill_process(uint32_t pid);

// Hands free heap pages back to the system.
void trim_working_set();

}  // namespace kestrune
