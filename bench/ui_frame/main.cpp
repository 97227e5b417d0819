// Frame times of the software renderer at 900x600: an empty frame (the
// baseline), the sample screen unchanged between frames (what a redraw after
// hover costs), and the sample screen animating (pulse and spinner change
// every frame, so the background gradient is redrawn each time), and a chat
// page of 200 lines in mixed scripts whose 50 avatars are made from their
// bytes on every frame, as the social page does (its lines hold emoji,
// sequences and a flag among them); then the real screens through the
// launcher's root view, from busy states (screens.hpp). Last, what a new
// emoji costs (the atlas is rebuilt with it before the frame shows it), and
// the first frame of the social page after a long message arrives (1 and
// 16 MiB, and one cluster of 4 MiB), and after 40 friends' heads arrive
// (every other one of 4096 x 4096, beside the same page with ordinary heads).
// A frame = view + layout + draw pass + ImGui render + SDL software render.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sample_view.hpp"
#include "screens.hpp"
#include "strings/utf8.hpp"
#include "support/temp_env.hpp"
#include "ui/kit/harness.hpp"
#include "ui/style/styles.hpp"
#include "ui/style/theme.hpp"

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;

struct Stats {
    double median_ms;
    double p95_ms;
    double mean_ms;
};

template <class Msg>
Stats measure(ui::kit::HarnessCore& core, const std::function<ui::kit::Element<Msg>(int)>& view, int frames) {
    for (int i = 0; i < 20; ++i)
        core.frame(*view(i).node());  // fonts, textures, ImGui state settle
    std::vector<double> ms;
    ms.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        // Every frame is rasterised, as after a hover: an unchanged frame
        // would otherwise be recognised and not drawn again.
        core.canvas().repaint();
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

int main(int argc, char** argv) {
    using K = ui::kit::Kit<int>;
    using View = std::function<ui::kit::Element<int>(int)>;
    // `bench_ui_frame social` times the baseline and the rows whose name
    // holds "social" only.
    const std::string only = argc > 1 ? argv[1] : "";
    // The screens' state reads and writes only a private data folder.
    testing::ScopedHome home;
    ui::set_accent_color("pink");
    ui::kit::HarnessCore core(900, 600);
    const int frames = 300;

    std::vector<std::pair<std::string, Stats>> rows;
    auto time_row = [&](const std::string& name, const View& view) {
        if (rows.empty() || name.find(only) != std::string::npos)
            rows.emplace_back(name, measure<int>(core, view, frames));
    };
    time_row("empty frame (baseline)", [](int) { return K::column({}).width(ui::kit::FILL).height(ui::kit::FILL); });
    gallery::SampleState still;
    time_row("sample screen", [&](int) { return gallery::sample_screen(still); });
    time_row("sample screen, animating", [&](int i) {
        gallery::SampleState s;
        s.pulse = static_cast<float>(i % 60) / 60.0f;
        s.spinner_angle = static_cast<float>(i * 6 % 360);
        return gallery::sample_screen(s);
    });
    gallery::ChatSample chat = gallery::make_chat_sample(200, 50);
    time_row("chat, 200 lines with emoji, 50 avatars", [&](int) { return gallery::chat_page(chat); });

    for (const auto& row : bench::screen_rows()) {
        if (row.name.find(only) == std::string::npos)
            continue;
        LauncherApp app = bench::fresh_state(home.data_dir());
        row.setup(app);
        // The styles read the process-wide theme and accent, as at start.
        ui::set_theme_mode(app.settings.themeMode);
        ui::set_accent_color(app.settings.accentColor);
        rows.emplace_back(row.name, measure<AppMessage>(
                                        core,
                                        [&](int i) {
                                            if (row.step)
                                                row.step(app, i);
                                            return view(app);
                                        },
                                        frames));
    }

    // A new emoji each frame at the end of the chat, as when one arrives.
    std::vector<double> new_emoji_frame_ms, new_emoji_build_ms;
    if (only.empty() || std::string("chat, new emoji").find(only) != std::string::npos) {
        gallery::ChatSample growing = gallery::make_chat_sample(200, 50);
        core.frame(*gallery::chat_page(growing).node());
        for (char32_t c = 0x1F600; c < 0x1F640; ++c) {
            auto line = growing.lines.back();
            line.text = "and now ";
            append_utf8(line.text, c);
            growing.lines.push_back(std::move(line));
            const auto builds = core.canvas().stats().atlas_builds;
            auto start = Clock::now();
            core.frame(*gallery::chat_page(growing).node());
            new_emoji_frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (core.canvas().stats().atlas_builds != builds)
                new_emoji_build_ms.push_back(core.canvas().stats().last_build_ms);
        }
    }

    // The frame that first shows a message of 1 MiB: it is wrapped then.
    std::vector<std::pair<std::string, double>> arrivals;
    for (const auto& row : bench::arrival_rows()) {
        if (!only.empty() && row.name.find(only) == std::string::npos)
            continue;
        LauncherApp app = bench::fresh_state(home.data_dir());
        row.setup(app);
        ui::set_theme_mode(app.settings.themeMode);
        ui::set_accent_color(app.settings.accentColor);
        for (int i = 0; i < 20; ++i)
            core.frame(*view(app).node());
        row.arrive(app);
        core.canvas().repaint();
        auto start = Clock::now();
        core.frame(*view(app).node());
        arrivals.emplace_back(row.name, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::printf("%-36s %10s %10s %10s\n", "900x600 frame, software renderer", "median ms", "p95 ms", "mean ms");
    for (const auto& [name, s] : rows)
        std::printf("%-36s %10.2f %10.2f %10.2f\n", name.c_str(), s.median_ms, s.p95_ms, s.mean_ms);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    if (!new_emoji_frame_ms.empty())
        std::printf("chat, new emoji: frame %.2f ms median (atlas rebuilt %zu of %zu times, %.2f ms median)\n",
                    median(new_emoji_frame_ms), new_emoji_build_ms.size(), new_emoji_frame_ms.size(),
                    median(new_emoji_build_ms));
    for (const auto& [name, ms] : arrivals)
        std::printf("social, %s: its first frame %.2f ms\n", name.c_str(), ms);
    auto st = core.canvas().stats();
    std::printf("atlas %dx%d after %llu builds, %zu characters baked on demand, %zu units as stand-ins\n",
                st.atlas_width, st.atlas_height, static_cast<unsigned long long>(st.atlas_builds), st.extra_glyphs,
                st.stand_ins);
    return 0;
}
