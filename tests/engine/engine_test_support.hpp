// Shared set-up of the engine tests: a private home, the fixture and its fakes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "config/settings.hpp"
#include "engine/game_files.hpp"
#include "fakes/game_fakes.hpp"
#include "fakes/game_fixture.hpp"
#include "support/temp_env.hpp"

namespace kestrune::testing {

// A small asset set: tests need the shape, the bench the size.
inline const fakes::GameFixture& small_fixture() {
    static const fakes::GameFixture fixture = fakes::GameFixture::make(40, 64);
    return fixture;
}

// Progress reports, recorded in order.
struct ProgressLog {
    std::mutex lock;
    std::vector<std::pair<std::string, double>> reports;
    ProgressCallback callback() {
        return [this](const std::string& text, double fraction) {
            std::lock_guard<std::mutex> guard(lock);
            reports.emplace_back(text, fraction);
        };
    }
};

// Everything a game-file test needs; each test gets fresh fakes and folders.
class GameFilesTest : public ::testing::Test {
  protected:
    ScopedHome home;
    const fakes::GameFixture& fixture = small_fixture();
    fakes::GameServices services{fixture};
    net::Endpoints endpoints = services.endpoints();
    GameFilePins pins = fixture.pins();
    LauncherSettings settings;
    std::filesystem::path data = home.data_dir();
    std::filesystem::path game = app_data_dir("minecraft");
    std::filesystem::path mods = data / "mods";

    GameFilesTest() { std::filesystem::create_directories(data); }
    // The asset flush runs in the background: it must be over before the
    // temporary home goes.
    ~GameFilesTest() override { wait_for_asset_flush(); }

    Result<std::string> prepare(bool is_beta = false, const ProgressCallback& progress = {}) {
        return prepare_game_files(data, is_beta, settings, progress, endpoints, pins);
    }
};

}  // namespace kestrune::testing
