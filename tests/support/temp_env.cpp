/*
 * Builds private surroundings for tests. TempDir makes a unique folder and deletes it with its
 * contents. ScopedHome keeps one such folder and points HOME, APPDATA and the XDG variables at
 * subfolders of it. ScopedEnv swaps a single variable, and OfflineHome stacks a ScopedEnv for
 * KESTRUNE_ENDPOINTS on top of a ScopedHome. Each records the earlier environment in its
 * constructor and puts it back in its destructor, so nested objects must end in reverse order of
 * creation for the first values to return.
 */
#include "support/temp_env.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrune::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrune-test-XXXXXX").string();
    // mkdtemp rewrites the six X's in place, so it needs the writable buffer of pattern; on
    // success pattern holds the name of the folder it created.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {
const char* const kVars[] = {"HOME",          "APPDATA",         "LOCALAPPDATA",   "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR"};
}

ScopedHome::ScopedHome() {
    // Each value is copied into a string before any setenv below, since setenv may invalidate what
    // getenv returned. An absent variable goes to unset_, so that the destructor unsets it rather
    // than setting it empty.
    for (const char* var : kVars) {
        if (const char* old = std::getenv(var))
            saved_.emplace_back(var, old);
        else
            unset_.emplace_back(var);
    }
    fs::path root = dir_.path();
    fs::create_directories(root / "home");
    fs::create_directories(root / "appdata");
    fs::create_directories(root / "localappdata");
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    fs::create_directories(root / "cache");
    fs::create_directories(root / "runtime");
    // The XDG base directory rules ask for a runtime folder with mode 0700; replace sets exactly
    // that, whatever the umask gave.
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("APPDATA", (root / "appdata").c_str(), 1);
    setenv("LOCALAPPDATA", (root / "localappdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
}

ScopedHome::~ScopedHome() {
    // Between them saved_ and unset_ hold all seven variables, so each goes back to its state
    // before construction.
    for (auto& [name, value] : saved_)
        setenv(name.c_str(), value.c_str(), 1);
    for (auto& name : unset_)
        unsetenv(name.c_str());
}

fs::path ScopedHome::data_dir() const {
    return dir_.path() / "appdata" / ".kestrune";
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    // Copied at once, before the setenv or unsetenv below can invalidate the pointer. A null value
    // unsets the variable for the object's life.
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
        had_old_ = true;
    }
    if (value)
        setenv(name_.c_str(), value, 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had_old_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void write_text(const fs::path& path, const std::string& text) {
    // A bare file name has no parent path and is written in the current folder; trunc drops any
    // earlier contents.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text(const fs::path& path) {
    // A missing or unreadable file yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

fs::path build_dir() {
    const char* dir = std::getenv("KESTRUNE_BUILD_DIR");
    // Without the variable, both this and source_dir fall back to the current folder.
    return dir ? fs::path(dir) : fs::current_path();
}

fs::path source_dir() {
    const char* dir = std::getenv("KESTRUNE_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::current_path();
}

namespace {

// Every outside service of the launcher at a closed loopback port.
fs::path write_offline_endpoints(const fs::path& file) {
    const char* keys[] = {"microsoft_login",
                          "microsoft_device_page",
                          "xbox_user_auth",
                          "xsts",
                          "game_services",
                          "session_server",
                          "name_lookup",
                          "textures",
                          "avatars",
                          "vendor_objects",
                          "vendor_metadata",
                          "vendor_assets",
                          "vendor_libraries_repo",
                          "library_mirrors",
                          "ornithe_repo",
                          "fabric_repo",
                          "modrinth_api",
                          "modrinth_cdn",
                          "github_api",
                          "github_downloads",
                          "adoptium_api",
                          "kestrune_api",
                          "kestrune_cdn",
                          "kestrune_site",
                          "server_mappings",
                          "paste_api"};
    std::string text;
    for (const char* k : keys)
        text += std::string(k) + "=http://127.0.0.1:9\n";
    text += "kestrune_websocket=ws://127.0.0.1:9/ws\n";
    write_text(file, text);
    return file;
}

}  // namespace

// home_ is declared before endpoints_, so it is built first and the file lands in its folder. The
// temporary path lives until the end of the full expression, long enough for ScopedEnv to set it.
// On destruction the variable is restored before home_ removes the folder.
OfflineHome::OfflineHome()
    : endpoints_("KESTRUNE_ENDPOINTS", write_offline_endpoints(home_.root() / "endpoints.properties").c_str()) {}

}  // namespace kestrune::testing
