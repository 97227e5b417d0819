// Frame times of the software renderer at 900x600: an empty frame (the
// baseline), the sample screen unchanged between frames (what a redraw after
// hover costs), and the sample screen animating (pulse and spinner change
// every frame, so the background gradient is redrawn each time), and a chat
// page of 200 lines in mixed scripts whose 50 avatars are made from their
// bytes on every frame, as the social page does.
// A frame = view + layout + draw pass + ImGui render + SDL software render.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "sample_view.hpp"
#include "ui/kit/harness.hpp"
#include "ui/style/styles.hpp"

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;

struct Stats {
    double median_ms;
    double p95_ms;
    double mean_ms;
};

Stats measure(ui::kit::HarnessCore& core, const std::function<ui::kit::Element<int>(int)>& view, int frames) {
    for (int i = 0; i < 20; ++i)
        core.frame(*view(i).node());  // fonts, textures, ImGui state settle
    std::vector<double> ms;
    ms.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        auto start = Clock::now();
        auto root = view(i);
        core.frame(*root.node());
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    return Stats{sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100], sum / static_cast<double>(ms.size())};
}

}  // namespace

int main() {
    using K = ui::kit::Kit<int>;
    ui::set_accent_color("pink");
    ui::kit::HarnessCore core(900, 600);
    const int frames = 300;

    Stats empty = measure(
        core, [](int) { return K::column({}).width(ui::kit::FILL).height(ui::kit::FILL); }, frames);
    gallery::SampleState still;
    Stats sample = measure(
        core, [&](int) { return gallery::sample_screen(still); }, frames);
    Stats animated = measure(
        core,
        [&](int i) {
            gallery::SampleState s;
            s.pulse = static_cast<float>(i % 60) / 60.0f;
            s.spinner_angle = static_cast<float>(i * 6 % 360);
            return gallery::sample_screen(s);
        },
        frames);

    gallery::ChatSample chat = gallery::make_chat_sample(200, 50);
    Stats chat_page = measure(
        core, [&](int) { return gallery::chat_page(chat); }, frames);

    std::printf("%-34s %10s %10s %10s\n", "900x600 frame, software renderer", "median ms", "p95 ms", "mean ms");
    auto row = [](const char* name, const Stats& s) {
        std::printf("%-34s %10.2f %10.2f %10.2f\n", name, s.median_ms, s.p95_ms, s.mean_ms);
    };
    row("empty frame (baseline)", empty);
    row("sample screen", sample);
    row("sample screen, animating", animated);
    row("chat, 200 lines, 50 avatars", chat_page);
    auto st = core.canvas().stats();
    std::printf("atlas %dx%d after %llu builds, %zu characters baked on demand\n", st.atlas_width, st.atlas_height,
                static_cast<unsigned long long>(st.atlas_builds), st.extra_glyphs);
    return 0;
}
