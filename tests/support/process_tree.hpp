// The processes a test (or a whole test run) started, found through /proc
// and ended by pid: the launcher starts its game and the game's crash agent
// in sessions of their own, so neither a process group nor the launcher's
// end takes them along.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::testing {

// Orphans of this process's descendants become its children instead of
// init's, so that they can still be found (and reaped) by the parent chain.
// False where the kernel refuses.
bool become_subreaper();

// Every live descendant of `root` (not `root` itself), parents before their
// children. Ended processes waiting to be reaped are not counted.
std::vector<int> live_descendants(int root);

// Every live process whose environment holds `name`=`value`.
std::vector<int> processes_with_env(const std::string& name, const std::string& value);

// Its arguments joined by blanks; "[name]" for a process without any (a
// kernel thread, or one that is ending).
std::string command_line(int pid);

bool is_alive(int pid);

// A file of /proc, read with plain calls: the process may end between the
// open and the read. Empty when it could not be read.
std::string read_proc(const std::string& path);

// Ends the processes `find` names (asked again and again, since a process
// may start another until it is stopped): all are stopped first, so that
// none reacts to another's end (a crash agent would report its game's) or
// starts something new, then sent SIGTERM and let go on; what is left after
// `grace` gets SIGKILL. Those that are this process's children are reaped.
// Returns "pid N: command line" of each one found.
std::vector<std::string> end_processes(const std::function<std::vector<int>()>& find, std::chrono::milliseconds grace);

}  // namespace kestrune::testing
