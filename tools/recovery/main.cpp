// KestruneRecovery: the launcher starts it, without arguments, after writing
// launcher_crash.txt. It shows that text and can start the launcher again.
#include <cstdio>
#include <string>

#include "common/fs.hpp"
#include "platform/spawn.hpp"
#include "recovery/recovery.hpp"

int main() {
    using namespace kestrune;
    recovery::RecoveryApp app;
    app.crash_text = recovery::read_crash_text(app_data_dir(APP_DIR_NAME));
    if (auto self = current_executable_path())
        app.program_dir = self->parent_path();
    const std::string crash_text = app.crash_text;

    ui::Runtime<recovery::RecoveryApp, recovery::RecoveryMessage> runtime(recovery::recovery_program(std::move(app)),
                                                                          1);
    Status run = ui::run_window(recovery::recovery_window_options(), runtime);
    // No window (no display): the text is not lost, it goes where a terminal can show it.
    std::fprintf(stderr, "KestruneRecovery: %s\n%s\n", run.error().c_str(), crash_text.c_str());
    return 1;
}
