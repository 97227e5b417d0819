#include "launch/game_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "common/thread.hpp"
#include "logger/logger.hpp"
#include "platform/process_control.hpp"
#include "platform/spawn.hpp"
#include "servers/server_address.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Command line

namespace {

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

std::string bare_uuid(std::string_view uuid) {
    std::string bare;
    for (char c : uuid) {
        if (c != '-')
            bare += c;
    }
    return bare;
}

std::vector<std::string> build_game_arguments(const GameCommand& c) {
    std::vector<std::string> args;
    args.push_back(c.java);
    const int32_t ram = c.settings.maxRam;
    args.push_back(ram % 1024 == 0 ? fmt::format("-Xmx{}G", ram / 1024) : fmt::format("-Xmx{}M", ram));
    std::vector<std::string> jvm = split_words(c.settings.jvmArgs);
    if (jvm.empty())
        jvm = {"-XX:+UseZGC", "-XX:MaxGCPauseMillis=50", "-XX:+UseCompactObjectHeaders"};
    args.insert(args.end(), jvm.begin(), jvm.end());
    args.push_back("--enable-native-access=ALL-UNNAMED");
    args.push_back("--sun-misc-unsafe-memory-access=allow");
    args.push_back("-Dfabric.gameVersion=1.8.9");
    if (c.block_multiplayer)
        args.push_back("-Dkestrune.block.multiplayer=true");
    if (c.block_friends)
        args.push_back("-Dkestrune.block.friends=true");
    if (c.block_chat)
        args.push_back("-Dkestrune.block.chat=true");
    if (c.block_reason)
        args.push_back("-Dkestrune.block.reason=" + *c.block_reason);
    if (!c.settings.enableReplayMod)
        args.push_back("-Dkestrune.disableReplayMod=true");
    if (c.is_beta) {
        args.push_back("-Dkestrune.channel=beta");
        args.push_back("-Dkestrune.tester.uuid=" + bare_uuid(c.session.uuid));
    }
    args.insert(args.end(), {"-cp", c.class_path});
    args.push_back("-Djava.library.path=" + c.natives_folder.string());
    args.emplace_back(GAME_MAIN_CLASS);
    args.insert(args.end(), {"--username", c.session.name});
    args.insert(args.end(), {"--version", "1.8.9"});
    args.insert(args.end(), {"--gameDir", c.data_folder.string()});
    args.insert(args.end(), {"--assetsDir", c.assets_folder.string()});
    args.insert(args.end(), {"--assetIndex", "1.8"});
    args.insert(args.end(), {"--uuid", c.session.uuid});
    args.insert(args.end(), {std::string(ACCESS_TOKEN_FLAG), c.session.access_token});
    args.insert(args.end(), {"--userProperties", "{}"});
    args.insert(args.end(), {"--userType", "msa"});
    if (!c.settings.enableReplayMod)
        args.push_back("--disable-replaymod");
    if (c.server) {
        // A refused address (a host the game would read as an option) adds
        // nothing; the launch itself refuses it before this point.
        auto address = checked_server_address(*c.server);
        if (address && !address->host.empty())
            args.insert(args.end(), {"--server", address->host, "--port", std::to_string(address->port)});
    }
    return args;
}

std::string masked_launch_command(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        bool secret = i > 0 && arguments[i - 1] == ACCESS_TOKEN_FLAG;
        line += secret ? std::string(REDACTED) : arguments[i];
    }
    return line;
}

void log_launch_command(const std::vector<std::string>& arguments) {
    log("DEBUG", "[Engine] Launch Command: " + masked_launch_command(arguments));
}

// ---------------------------------------------------------------------------
// Argument file

namespace {

// What the reader splits at, starts a comment with, or takes as a quote.
bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\r\f#\"'") != std::string_view::npos;
}

}  // namespace

std::string quote_java_argument(std::string_view argument) {
    if (!needs_quotes(argument))
        return std::string(argument);
    std::string quoted = "\"";
    for (char c : argument) {
        switch (c) {
            case '\\':
                quoted += "\\\\";
                break;
            case '"':
                quoted += "\\\"";
                break;
            // A raw line break ends an argument even inside quotes.
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string java_argument_file(const std::vector<std::string>& arguments) {
    std::string file;
    for (const auto& argument : arguments) {
        file += quote_java_argument(argument);
        // Also after the last one: the reader drops an empty argument ("") at
        // the very end of the file.
        file += '\n';
    }
    return file;
}

// ---------------------------------------------------------------------------
// Output files

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// A new, empty file at `path`, put in place by rename: whoever still holds
// the earlier file there (the crash agent of the game before, which reads it
// for its report once it has the game's status) keeps that game's output,
// and a game still writing to it never writes into this one.
int replace_with_new_file(const fs::path& path) {
    const fs::path temporary = temp_path_beside(path);
    // The game's output can carry its session details: owner only.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<OutputFile> open_game_output_file(const fs::path& data_folder,
                                                const std::string& name,
                                                const std::string& fallback) {
    const fs::path main = data_folder / name;
    int fd = replace_with_new_file(main);
    // A folder that takes no new file may still let the file itself be written.
    if (fd < 0)
        fd = ::open(main.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        fd = replace_with_new_file(data_folder / fallback);
    if (fd < 0)
        return std::nullopt;
    // A launcher started with a standard stream closed would hand out that
    // number here, and the game's argument pipe would take its place in the
    // child: keep the file above the three standard numbers.
    if (fd <= STDERR_FILENO) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        if (moved < 0)
            return std::nullopt;
        fd = moved;
    }
    return OutputFile(fd);
}

// ---------------------------------------------------------------------------
// Processes

CompanionLocation default_companion_location() {
    CompanionLocation location;
    if (auto exe = current_executable_path()) {
        location.folder = exe->parent_path();
        location.launcher_executable = *exe;
    }
    return location;
}

namespace {

// The crash agent cannot collect the exit status of a process that is not
// its child, so the launcher's own wait leaves it in a small file, named for
// this game by its start. A game the user asked to stop ended as asked,
// whatever signal ended it.
void leave_exit_status_for_agent(std::shared_ptr<ChildProcess> child,
                                 fs::path game_dir,
                                 std::optional<std::uint64_t> game_start) {
    try {
        spawn_detached("game-watch", [child = std::move(child), game_dir = std::move(game_dir), game_start] {
            ExitStatus status = child->wait();
            std::string end;
            if (stop_requested(game_dir, child->pid(), game_start))
                end = "stopped";
            else if (status.signal != 0)
                end = fmt::format("signal {}", status.signal);
            else
                end = fmt::format("exit {}", status.code);
            // Over a folder planted at the name too: the end it carries is not
            // lost. On a full disk the agent finds it in the runtime folder.
            const std::string record = game_end_record(end, game_start);
            if (!write_file_atomic_over_folder(game_exit_status_path(game_dir, child->pid()), record))
                if (auto fallback = game_exit_status_fallback_path(game_dir, child->pid()))
                    (void)write_file_atomic(*fallback, record);
        });
    } catch (const std::exception& e) {
        console_error_line(fmt::format("Cannot watch the game process: {}", e.what()));
    }
}

// A pipe that already holds the whole argument file, its write end closed:
// the read end, for the game's standard input. The file is written before the
// game starts, so the pipe is made large enough to hold it.
Result<int> argument_file_pipe(const std::string& content) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return make_error(std::strerror(errno));
    auto fail = [&](std::string text) -> Result<int> {
        ::close(fds[0]);
        ::close(fds[1]);
        return make_error(std::move(text));
    };
    int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
    if (capacity >= 0 && static_cast<size_t>(capacity) < content.size() && content.size() <= INT_MAX)
        capacity = ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(content.size()));
    if (capacity < 0 || static_cast<size_t>(capacity) < content.size())
        return fail(fmt::format("the game's command line is too long ({} bytes)", content.size()));
    size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fds[1], content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(std::strerror(errno));
        written += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    return fds[0];
}

std::int64_t seconds_since_epoch() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return seconds > 0 ? seconds : 0;
}

}  // namespace

bool spawn_crash_agent(std::uint32_t pid,
                       const fs::path& game_dir,
                       const CompanionLocation& companions,
                       std::string_view session_token,
                       std::optional<std::uint64_t> game_start) {
    const std::int64_t start_time = seconds_since_epoch();
    if (companions.folder.empty())
        return false;
    const fs::path agent = companions.folder / CRASH_AGENT_PROGRAM;
    std::error_code ec;
    if (!fs::exists(agent, ec))
        return false;
    log("DEBUG", fmt::format("[Engine] Spawning crash agent from: {}", agent.string()));
    SpawnOptions options;
    options.argv = {agent.string(),    "--pid",        std::to_string(pid),       "--game-dir",
                    game_dir.string(), "--start-time", std::to_string(start_time)};
    if (game_start)
        options.argv.insert(options.argv.end(), {"--game-start", std::to_string(*game_start)});
    if (companions.launcher_executable)
        options.argv.insert(options.argv.end(), {"--launcher", companions.launcher_executable->string()});
    // Its own session, like the game: closing the launcher's terminal ends neither.
    options.new_session = true;
    std::optional<int> secrets;
    if (!session_token.empty()) {
        auto pipe = argument_file_pipe(std::string(session_token) + "\n");
        if (!pipe) {
            log("DEBUG", fmt::format("[Engine] Failed to spawn crash agent: {}", pipe.error()));
            return false;
        }
        secrets = *pipe;
        options.argv.insert(options.argv.end(), {"--secrets", "stdin"});
        options.stdin_fd = *pipe;
    }
    auto started = start_process(options);
    if (secrets)
        ::close(*secrets);
    if (!started) {
        log("DEBUG", fmt::format("[Engine] Failed to spawn crash agent: {}", started.error()));
        return false;
    }
    return true;
}

Result<std::uint32_t> start_game_process(const std::vector<std::string>& arguments,
                                         const fs::path& data_folder,
                                         const std::optional<OutputFile>& stdout_file,
                                         const std::optional<OutputFile>& stderr_file,
                                         const CompanionLocation& companions,
                                         std::string_view session_token) {
    log("DEBUG", "[Engine] Spawning Minecraft process...");
    Result<std::shared_ptr<ChildProcess>> started = make_error("no program to start");
    if (!arguments.empty()) {
        auto pipe = argument_file_pipe(java_argument_file({arguments.begin() + 1, arguments.end()}));
        if (!pipe) {
            started = make_error(pipe.error());
        } else {
            SpawnOptions options;
            options.argv = {arguments[0], std::string(JAVA_ARGUMENT_FILE_REFERENCE)};
            options.working_dir = data_folder;
            options.new_session = true;
            options.remove_env = launcher_render_env_names();
            // How the watch and Force Close know this game: its command line
            // shows nothing but the argument file.
            options.set_env = {{GAME_MARKER_VARIABLE, data_folder.string()}};
            options.stdin_fd = *pipe;
            options.stdout_fd = stdout_file ? stdout_file->fd() : -1;
            options.stderr_fd = stderr_file ? stderr_file->fd() : -1;
            started = start_process(options);
            ::close(*pipe);
        }
    }
    if (!started) {
        log("DEBUG", fmt::format("[Engine] Failed to launch game: {}", started.error()));
        return make_error(fmt::format("Failed to launch game: {}", started.error()));
    }
    std::shared_ptr<ChildProcess> child = *started;
    const std::uint32_t pid = child->pid();
    log("DEBUG", fmt::format("[Engine] Minecraft spawned successfully with PID: {}", pid));
    // What an earlier game with this id left (a stop asked for it, an end
    // its agent never read) is not this game's. Read before the watch can
    // reap the game: its start names it in both end files.
    forget_earlier_game_end(data_folder, pid);
    const std::optional<std::uint64_t> game_start = process_start_ticks(pid);
    if (spawn_crash_agent(pid, data_folder, companions, session_token, game_start))
        leave_exit_status_for_agent(std::move(child), data_folder, game_start);
    return pid;
}

}  // namespace kestrune
