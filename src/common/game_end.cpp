#include "common/game_end.hpp"

#include <system_error>

#include <fmt/format.h>

#include "common/fs.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path game_exit_status_path(const fs::path& game_dir, std::uint32_t pid) {
    return game_dir / fmt::format(".game-exit-{}", pid);
}

fs::path game_stop_request_path(const fs::path& game_dir, std::uint32_t pid) {
    return game_dir / fmt::format(".game-stop-{}", pid);
}

Status note_stop_request(const fs::path& game_dir, std::uint32_t pid) {
    return write_file_atomic(game_stop_request_path(game_dir, pid), "stop\n");
}

bool stop_requested(const fs::path& game_dir, std::uint32_t pid) {
    std::error_code ec;
    return fs::exists(game_stop_request_path(game_dir, pid), ec);
}

void forget_stop_request(const fs::path& game_dir, std::uint32_t pid) {
    std::error_code ec;
    fs::remove(game_stop_request_path(game_dir, pid), ec);
}

}  // namespace kestrune
