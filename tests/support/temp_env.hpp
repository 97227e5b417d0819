// Temporary folders and a private environment for tests: nothing a test does
// may reach the real home folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testing {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points HOME, APPDATA and the XDG folders into a temporary folder for the
// life of the object and restores the previous values afterwards.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::filesystem::path& root() const { return dir_.path(); }
    // Where the launcher's data folder lands: $APPDATA/.kestrune.
    std::filesystem::path data_dir() const;

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<std::string> unset_;
};

// Sets one variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
    bool had_old_ = false;
};

// A private home (ScopedHome) for a real launcher, with KESTRUNE_ENDPOINTS
// naming a file there that puts every outside service at a closed loopback
// port: whatever the launcher starts fails at once and reaches nothing.
class OfflineHome {
public:
    OfflineHome();
    const std::filesystem::path& root() const { return home_.root(); }
    std::filesystem::path data_dir() const { return home_.data_dir(); }

private:
    ScopedHome home_;
    ScopedEnv endpoints_;
};

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// The CMake build folder (programs built beside the tests live there).
std::filesystem::path build_dir();
std::filesystem::path source_dir();

}  // namespace kestrune::testing
