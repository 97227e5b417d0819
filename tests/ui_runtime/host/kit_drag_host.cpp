// The kit's controls that follow a held pointer, in the runtime's own window:
// a slider whose every step is one pixel of its travel (the value it shows
// is the text "value"), and a list of 200 rows of 30 px ("row:N") with its
// scroll bar ("rows:thumb"). What it draws goes to the drawn-elements file
// that KESTRUNE_UI_DUMP names.
#include <string>
#include <variant>

#include "host_window.hpp"
#include "ui/kit/element.hpp"
#include "ui/runtime/runtime.hpp"
#include "ui/style/styles.hpp"

namespace {

using namespace kestrune::ui;
using K = kit::Kit<double>;

constexpr float SLIDER_WIDTH = 380;
constexpr std::size_t ROWS = 200;
constexpr float ROW = 30;

struct State {
    double value = 0;
};

kit::Element<double> view(const State& state) {
    const float travel = SLIDER_WIDTH - 2 * accent_slider_style(SliderStatus::Active).handle_radius;
    auto row = [](std::size_t i) -> kit::Element<double> {
        return K::container(kit::text("row " + std::to_string(i)))
            .width(kit::FILL)
            .height(ROW)
            .test_id("row:" + std::to_string(i));
    };
    return K::column({K::slider(0, travel, 1, state.value)
                          .on_change([](double v) { return v; })
                          .width(SLIDER_WIDTH)
                          .height(20)
                          .test_id("slider"),
                      kit::text("value " + std::to_string(static_cast<long>(state.value))).test_id("value"),
                      K::list(ROWS, row, [](std::size_t i) { return static_cast<std::uint64_t>(i); })
                          .item_estimate(ROW)
                          .scrollbar_width(10)
                          .width(kit::FILL)
                          .height(kit::FILL)
                          .key("rows")
                          .test_id("rows")})
        .spacing(6)
        .padding(10)
        .width(kit::FILL)
        .height(kit::FILL);
}

}  // namespace

int main() {
    Program<State, double> program;
    program.init = [] { return std::pair<State, Task<double>>{State{}, Task<double>::none()}; };
    program.update = [](State& state, double value) {
        state.value = value;
        return Task<double>::none();
    };
    program.subscriptions = [](const State&) { return Subscriptions<double>(); };
    program.view = [](const State& state) -> Element<double> { return view(state); };
    return run_test_window(std::move(program), "Kestrune Kit Drag Test");
}
