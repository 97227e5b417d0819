// What the runtime's test windows share: a 400 x 300 window with `title`
// running `program` until the process exits.
#pragma once

#include <cstdio>
#include <string>

#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {

// Returns only when the window cannot start (status 1, the reason on stderr).
template <class State, class Msg>
int run_test_window(Program<State, Msg> program, std::string title) {
    Runtime<State, Msg> runtime(std::move(program), 1);
    WindowOptions options;
    options.title = std::move(title);
    options.width = 400;
    options.height = 300;
    auto status = run_window(options, runtime);
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
}

}  // namespace kestrune::ui
