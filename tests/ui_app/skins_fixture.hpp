// What the skins page tests share: a signed-in app over the fake profile
// service, the jobs of a task run and their answers handled, and the file
// chooser's answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/profile_fakes.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune::skins_fixture {

using testing::AppFixture;
using testing::as;
using Names = std::vector<std::string>;

inline const std::string ALEX = "aaaaaaaa-0000-4000-8000-000000000001";

inline std::vector<AppMessage> run_jobs(const Task& task) {
    std::vector<AppMessage> out;
    for (const auto& job : task.jobs())
        out.push_back(job.run());
    return out;
}

// Every answer of the task's jobs, handled.
inline void finish(LauncherApp& app, const Task& task) {
    for (auto& answer : run_jobs(task))
        update_app(app, std::move(answer));
}

struct SkinsFixture {
    fakes::ProfileFakes players;
    AppFixture f;
    LauncherApp app;

    SkinsFixture() {
        players.add_player(ALEX, "Alex");
        players.add_player("bbbbbbbb-0000-4000-8000-000000000002", "Steve");
        app = f.start({"kestrune"}, 8ULL << 30, players.endpoints(fakes::nowhere_endpoints())).first;
        app.current_account = Account{ALEX, "Alex", "r", std::nullopt};
        app.session = AuthResult{ALEX, "Alex", fakes::PROFILE_TOKEN, "r"};
    }

    // Browse..., the user picks `path`, and the dialog's job (which reads the
    // file) answers.
    void choose(const std::filesystem::path& path) {
        f.log->dialog_answers.push_back(std::optional<std::filesystem::path>(path));
        finish(app, update_app(app, msg::SelectSkinFile{}));
    }
};

}  // namespace kestrune::skins_fixture
