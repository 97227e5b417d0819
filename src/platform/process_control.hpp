// Finding, watching and stopping the game process, and giving memory back to
// the system while the window sits in the tray.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The game gets its arguments through a file on its standard input, so its
// command line shows none of them. It is known instead by this variable,
// which the launcher puts in its environment with the data folder as value:
// nothing else sets it, and it names which launcher's game it is (a second
// data folder, a test's own one, has games of its own). Another user's
// environment is not readable, so their processes never match.
inline constexpr const char* GAME_MARKER_VARIABLE = "KESTRUNE_GAME_DIR";

struct ProcessEntry {
    uint32_t pid = 0;
    // The executable's file name.
    std::string name;
    // The arguments joined with single blanks; empty when unreadable.
    std::string command_line;
    // The value of GAME_MARKER_VARIABLE in its environment, when it has one.
    std::optional<std::string> game_marker;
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
// from cmdline, the marker from environ. With a name filter, only the
// processes whose name it accepts get the rest read (the others keep an empty
// command line and no marker): the game watch scans every second, and most
// processes are not Java.
class SystemProcessTable final : public ProcessTable {
  public:
    explicit SystemProcessTable(std::function<bool(std::string_view name)> wants_details = {})
        : wants_details_(std::move(wants_details)) {}
    std::vector<ProcessEntry> list() const override;

  private:
    std::function<bool(std::string_view)> wants_details_;
};

// The executable's name contains "java", in any letter case.
bool is_java_name(std::string_view name);

// A Java process that the launcher of `data_dir` started as its game.
bool is_game_process(const ProcessEntry& entry, const std::filesystem::path& data_dir);

// The ids whose end files (common/game_end.hpp) a game of `data_dir` may
// still need: each of its games that still runs (a launcher started again
// beside its game must leave them), and each game whose crash agent still
// runs (it reads the exit file once its game has ended). Sorted.
std::vector<uint32_t> game_ids_in_play(const ProcessTable& table, const std::filesystem::path& data_dir);
// The name filter for a SystemProcessTable that game_ids_in_play reads:
// Java and the crash agent.
bool wants_game_end_details(std::string_view name);

// The first game process of `data_dir` in the table's order.
std::optional<uint32_t> find_running_game_pid(const ProcessTable& table, const std::filesystem::path& data_dir);
// ... of this launcher's data folder.
std::optional<uint32_t> find_running_game_pid();

// True while a process with this id exists and has not ended (an ended child
// that nobody has reaped yet counts as ended).
bool is_process_alive(uint32_t pid);

// SIGKILL to a live process. False when there is none or the kill failed.
bool kill_process(uint32_t pid);

// kill_process, but only while `pid` is still a game process of `data_dir`:
// a game that ended may have handed its id to anything else by the time the
// user asks. The check and the signal reach the same process, however fast
// ids are reused in between. The stop is noted in `data_dir` first
// (note_stop_request), so that the game's end is not reported as a crash.
// True once the game has been killed.
bool kill_game_process(uint32_t pid, const std::filesystem::path& data_dir);
// ... of this launcher's data folder.
bool kill_game_process(uint32_t pid);

// Hands free heap pages back to the system.
void trim_working_set();

}  // namespace kestrune
