// Index:
//   wake-up        the SDL user event that other threads post
//   WindowHost     what runtime actions do to the real window
//   dump           the drawn elements, written for tests when asked
//   frames         drawing a frame without stand-in text; what waits for the first frame
//   run_window     the event loop: sleep until an event or a timer, draw only after a change;
//                  a hang-up quits as SIGTERM does
//   requests       show/hide from any thread; the exit, once a write of ours under way has landed
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "backends/imgui_impl_sdl.h"
#include "common/console.hpp"
#include "common/thread.hpp"
#include "common/window_thread_watch.hpp"
#include "logger/logger.hpp"
#include "platform/process_control.hpp"
#include "platform/window.hpp"
#include "ui/runtime/canvas.hpp"
#include "ui/runtime/input_feed.hpp"
#include "ui/runtime/main_window.hpp"
#include "ui/runtime/root_pointer.hpp"
#include "ui/runtime/runtime.hpp"
#include "ui/runtime/ui_dump.hpp"

namespace kestrune::ui {

// ---------------------------------------------------------------------------
// wake-up

namespace {

enum WakeCode : Sint32 { WAKE = 0, SHOW = 1, HIDE = 2, ICON = 3 };

std::atomic<Uint32> g_wake_event{0};  // 0 while no window runs
std::atomic<bool> g_wake_pending{false};

void post(WakeCode code) {
    Uint32 type = g_wake_event.load();
    if (type == 0)
        return;
    SDL_Event event{};
    event.type = type;
    event.user.code = code;
    SDL_PushEvent(&event);
}

// Many workers may finish at once; one pending wake-up is enough because the
// loop drains everything when it wakes.
void wake_loop() {
    if (!g_wake_pending.exchange(true))
        post(WAKE);
}

WindowEvent::Kind window_event_kind(Uint8 event) {
    switch (event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            return WindowEvent::Kind::FocusGained;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            return WindowEvent::Kind::FocusLost;
        case SDL_WINDOWEVENT_SHOWN:
            return WindowEvent::Kind::Shown;
        case SDL_WINDOWEVENT_HIDDEN:
            return WindowEvent::Kind::Hidden;
        case SDL_WINDOWEVENT_EXPOSED:
            return WindowEvent::Kind::Exposed;
        case SDL_WINDOWEVENT_MOVED:
            return WindowEvent::Kind::Moved;
        case SDL_WINDOWEVENT_MINIMIZED:
            return WindowEvent::Kind::Minimized;
        case SDL_WINDOWEVENT_RESTORED:
            return WindowEvent::Kind::Restored;
        case SDL_WINDOWEVENT_ENTER:
            return WindowEvent::Kind::Enter;
        case SDL_WINDOWEVENT_LEAVE:
            return WindowEvent::Kind::Leave;
        default:
            return WindowEvent::Kind::Other;
    }
}

bool is_input_event(Uint32 type) {
    switch (type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
            return true;
        default:
            return false;
    }
}

// Pointer and key events go to the feed in the order they came, the rest
// (the wheel) to the backend: ImGui adds up the wheel's turns until a frame
// reads them.
void feed_input(const SDL_Event& event, InputFeed& input) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            input.key(event.key.keysym.scancode, event.type == SDL_KEYDOWN, event.key.repeat != 0,
                      event.key.keysym.mod);
            return;
        case SDL_TEXTINPUT:
            // Exact UTF-8, emoji included: ImGui's own reading of it keeps 16 bits.
            input.text(event.text.text);
            return;
        case SDL_MOUSEMOTION:
            input.move(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // A press may come where no motion said the pointer was.
            input.move(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            const int index = event.button.button == SDL_BUTTON_LEFT     ? 0
                              : event.button.button == SDL_BUTTON_RIGHT  ? 1
                              : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                         : -1;
            input.button(index, event.type == SDL_MOUSEBUTTONDOWN);
            return;
        }
        default:
            ImGui_ImplSDL2_ProcessEvent(&event);
    }
}

// The icon's pixels in a surface of their own, or nothing when the bytes are
// no image (the window then stays without an icon).
SDL_Surface* decode_icon(const std::vector<std::uint8_t>& png) {
    if (png.empty())
        return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!pixels)
        return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface) {
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch,
                        pixels + static_cast<std::size_t>(y) * w * 4, static_cast<std::size_t>(w) * 4);
    }
    stbi_image_free(pixels);
    return surface;
}

// ---------------------------------------------------------------------------
// WindowHost

class WindowHost final : public Host {
  public:
    // `shown` tells the application that the window shows (again): a window
    // shown on request need not gain the focus, nor send an event of its own
    // when it was never really hidden.
    WindowHost(SDL_Window* window,
               std::function<void(const std::function<void()>&)> to_tray,
               std::function<void()> shown)
        : window_(window), to_tray_(std::move(to_tray)), shown_(std::move(shown)) {}

    void wake() override { wake_loop(); }
    void write_clipboard(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }

    // SDL has no way to hand a drag to the window manager, so the loop moves
    // the window itself while the left button stays down. The action comes
    // a frame or two after the press, with the pointer perhaps moved on:
    // the window, still where it was, first catches up with the hand.
    void begin_drag() override {
        if (!left_down_ || dragging_)
            return;
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window_, &wx, &wy);
        dragging_ = true;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        SDL_CaptureMouse(SDL_TRUE);
        SDL_SetWindowPosition(window_, wx + pointer_x_ - press_x_, wy + pointer_y_ - press_y_);
    }

    // Called for every pointer event and every window-system event; true
    // when the drag took it. While the drag lasts the window follows the
    // screen positions of the window system's own motion events (see
    // root_pointer.hpp): SDL's, in coordinates of a window that moves under
    // them, are dropped.
    bool follow_drag(const SDL_Event& event) {
        switch (event.type) {
            case SDL_MOUSEMOTION:
                pointer_x_ = event.motion.x;
                pointer_y_ = event.motion.y;
                return dragging_;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                pointer_x_ = event.button.x;
                pointer_y_ = event.button.y;
                if (event.button.button != SDL_BUTTON_LEFT)
                    return false;
                left_down_ = event.type == SDL_MOUSEBUTTONDOWN;
                if (left_down_) {
                    press_x_ = pointer_x_;
                    press_y_ = pointer_y_;
                } else {
                    end_drag();
                }
                return false;
            case SDL_SYSWMEVENT:
                if (auto root = root_pointer(event); root && dragging_) {
                    if (root->left_down) {
                        SDL_SetWindowPosition(window_, root->x - press_x_, root->y - press_y_);
                    } else {
                        // Released where no release reached the window.
                        left_down_ = false;
                        end_drag();
                    }
                }
                return true;
            default:
                return false;
        }
    }

    std::optional<std::uint32_t> window_id() const override {
        Uint32 id = SDL_GetWindowID(window_);
        if (id == 0)
            return std::nullopt;
        return id;
    }

    void show_window() override {
        SDL_ShowWindow(window_);
        SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
        visible_ = true;
        hide_check_.reset();
        if (shown_)
            shown_();
    }

    void hide_window() override {
        SDL_HideWindow(window_);
        visible_ = false;
    }

    // Minimised where there is no tray to come back from; the window shows
    // again (and is drawn) through show_window or its restore event. Whether
    // it went away shows only later: a window manager may refuse to minimise,
    // and without one nothing minimises at all (see check_hide_took_effect).
    void hide_to_tray() override {
        auto minimise = [this] { SDL_MinimizeWindow(window_); };
        if (to_tray_)
            to_tray_(minimise);
        else
            minimise();
        trim_working_set();
        hide_check_ = Clock::now() + HIDE_ANSWER_TIME;
    }

    std::optional<Clock::time_point> hide_check() const { return hide_check_; }

    // Once the window had its time to hide: a window still on screen is
    // reported shown, so that the application draws it again instead of
    // leaving it blank for good.
    void check_hide_took_effect(Clock::time_point now) {
        if (!hide_check_ || now < *hide_check_)
            return;
        hide_check_.reset();
        if (showing() && shown_)
            shown_();
    }

    // Mapped and not minimised: what the user sees.
    bool showing() const { return visible_ && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED); }

    void exit(int code) override { exit_at_once(code); }

  private:
    void end_drag() {
        if (!std::exchange(dragging_, false))
            return;
        SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
        SDL_CaptureMouse(SDL_FALSE);
    }

    SDL_Window* window_;
    // A window manager answers a minimise within a few frames.
    static constexpr std::chrono::milliseconds HIDE_ANSWER_TIME{500};

    std::function<void(const std::function<void()>&)> to_tray_;
    std::function<void()> shown_;
    std::optional<Clock::time_point> hide_check_;
    // The pointer in window coordinates as its events said, and where the
    // left button went down: the window's point that a drag holds.
    int pointer_x_ = 0, pointer_y_ = 0;
    int press_x_ = 0, press_y_ = 0;
    bool left_down_ = false;
    bool dragging_ = false;
    bool visible_ = true;
};

// Only the real window systems. Without a display SDL would otherwise settle
// on its offscreen driver: a window nobody can see, and a launcher that holds
// its lock with nothing to show. SDL_VIDEODRIVER may still choose the order.
std::string window_system_drivers() {
    std::string chosen;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    std::string_view rest = asked ? asked : "";
    while (!rest.empty()) {
        std::string_view name = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        if ((name == "x11" || name == "wayland") && chosen.find(name) == std::string::npos)
            chosen += (chosen.empty() ? "" : ",") + std::string(name);
    }
    return chosen.empty() ? "x11,wayland" : chosen;
}

struct SdlSession {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ~SdlSession() {
        g_wake_event.store(0);
        set_main_window_hooks({});
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// ---------------------------------------------------------------------------
// dump

// Recording what is drawn costs a little per element, so the canvas records
// only when a dump file is asked for.
std::optional<UiDumpWriter> start_ui_dump(Canvas& canvas) {
    auto writer = UiDumpWriter::from_environment();
    canvas.record_drawn(writer.has_value());
    return writer;
}

void write_ui_dump(std::optional<UiDumpWriter>& writer, Canvas& canvas) {
    if (!writer)
        return;
    if (auto st = writer->write(canvas.drawn()); !st) {
        // Said once; the tests that asked for the file will notice it missing.
        log("DEBUG",
            fmt::format("[UI] The drawn-elements file {} cannot be written: {}", writer->path().string(), st.error()));
        writer.reset();
        canvas.record_drawn(false);
    }
}

// ---------------------------------------------------------------------------
// frames

// Draws one frame, never with stand-in text (see Canvas::draw_frame), and
// shows it when the window shows. Keys, typed text and the pointer come from
// the window's own events through the input feed, in the order they came
// (see InputFeed), not from the backend: its global mouse state is refreshed
// on X11 by raw input events only, which some servers (Xvfb, remote
// displays) never send, and it sets which keys are down as events come, so
// a key pressed and let go between two frames never acted, and a click and
// the text typed before it reached ImGui in one frame, in no order.
void draw_frame(SDL_Window* window,
                SDL_Renderer* renderer,
                Canvas& canvas,
                Driver& driver,
                InputFeed& input,
                bool shown) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    canvas.set_size(ImVec2(static_cast<float>(w), static_cast<float>(h)));
    bool first_drawing = true;
    canvas.draw_frame(
        [&] {
            ImGui_ImplSDL2_NewFrame();
            if (std::exchange(first_drawing, false))
                input.apply(ImGui::GetIO(), [&canvas](std::string_view text) { canvas.add_typed_text(text); });
            else
                input.hold(ImGui::GetIO());
        },
        [&] { driver.draw(canvas); });
    if (canvas.frame_rendered() && shown)
        SDL_RenderPresent(renderer);
}

// The start-up benchmark's hook: the monotonic time (ns) of the first
// presented frame goes to KESTRUNE_FIRST_FRAME_FILE.
void note_first_frame() {
    timespec now{};
    const char* file = std::getenv("KESTRUNE_FIRST_FRAME_FILE");
    FILE* out = file && ::clock_gettime(CLOCK_MONOTONIC, &now) == 0 ? std::fopen(file, "we") : nullptr;
    if (out) {
        std::fprintf(out, "%lld\n", now.tv_sec * 1'000'000'000LL + now.tv_nsec);
        std::fclose(out);
    }
}

// What the window does not need before its first frame is shown. The icon
// is chosen and decoded on a thread of its own (choosing may run a program)
// and handed to the loop, which sets it.
void after_first_frame(const WindowOptions& options) {
    note_first_frame();
    if (!options.icon)
        return;
    spawn_detached("kestrune-icon", [icon = options.icon] {
        SDL_Surface* surface = decode_icon(icon());
        if (!surface)
            return;
        SDL_Event event{};
        event.type = g_wake_event.load();
        event.user.code = ICON;
        event.user.data1 = surface;
        if (event.type == 0 || SDL_PushEvent(&event) != 1)
            SDL_FreeSurface(surface);
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// run_window

namespace {

// A closed terminal (SIGHUP) ends the launcher as SIGTERM does, through the
// same quit on the window's thread, so that a save under way lands first.
// SDL's own handler turns only SIGINT and SIGTERM into a quit: the hang-up is
// passed on as SIGTERM, to the window's thread, whose wait it wakes. A
// hang-up ignored from the start (nohup) stays ignored.
pthread_t g_window_thread;

void on_hang_up(int) {
    const int saved = errno;
    ::pthread_kill(g_window_thread, SIGTERM);
    errno = saved;
}

void end_on_hang_up() {
    struct sigaction current {};
    if (::sigaction(SIGHUP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return;
    g_window_thread = ::pthread_self();
    struct sigaction action {};
    action.sa_handler = &on_hang_up;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

Status run_window(const WindowOptions& options, Driver& driver) {
    mark_window_thread();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Present through the X server's own image path. Otherwise SDL tries an
    // OpenGL-backed framebuffer first, loading a GL driver and recreating the
    // window (other programs would briefly see two windows with our title).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Keep a desktop compositor running; the launcher draws little and rarely.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, window_system_drivers().c_str(), SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return make_error(fmt::format("the window system could not start ({}): a display is needed (X11 or Wayland)",
                                      SDL_GetError()));
    end_on_hang_up();

    SdlSession sdl;
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (!options.decorated)
        flags |= SDL_WINDOW_BORDERLESS;
    if (options.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    sdl.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  options.width, options.height, flags);
    if (!sdl.window)
        return make_error(fmt::format("the window could not be created: {}", SDL_GetError()));
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl.renderer)
        return make_error(fmt::format("the software renderer could not start: {}", SDL_GetError()));

    Uint32 wake_type = SDL_RegisterEvents(1);
    if (wake_type == static_cast<Uint32>(-1))
        return make_error("the window's event queue is full");
    g_wake_event.store(wake_type);
    set_main_window_hooks(MainWindowHooks{request_hide_window, request_show_window});

    Canvas canvas(sdl.renderer, ImVec2(static_cast<float>(options.width), static_cast<float>(options.height)));
    ImGui_ImplSDL2_InitForSDLRenderer(sdl.window);
    struct PlatformBackend {
        ~PlatformBackend() { ImGui_ImplSDL2_Shutdown(); }
    } platform_backend;
    std::optional<UiDumpWriter> dump = start_ui_dump(canvas);

    WindowHost host(sdl.window, options.hide_to_tray, [&driver, &sdl] {
        driver.window_event(WindowEvent{WindowEvent::Kind::Shown, SDL_GetWindowID(sdl.window)});
    });
    InputFeed input;
    driver.start(host);

    // Hover and press states lag one frame behind the input that caused
    // them, so input earns two frames, and frames go on while changes wait
    // for theirs; a state change earns one.
    int frames_due = 2;
    bool first_frame = true;
    // Memory freed by the start or by an atlas build goes back to the system
    // once the loop has nothing left to draw, not at every frame.
    bool memory_settled = false;
    auto showing = [&] { return host.showing(); };
    for (;;) {
        SDL_Event event;
        bool have_event;
        // A canvas that wants a frame waits for the window to show again.
        if (frames_due > 0 || (canvas.wants_redraw() && showing())) {
            have_event = SDL_PollEvent(&event);
        } else {
            if (!memory_settled) {
                trim_working_set();
                memory_settled = true;
            }
            std::optional<Clock::time_point> deadline = driver.next_deadline();
            if (auto hide_check = host.hide_check(); hide_check && (!deadline || *hide_check < *deadline))
                deadline = hide_check;
            if (deadline) {
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                wait = std::clamp<long long>(wait, 0, INT_MAX);
                have_event = SDL_WaitEventTimeout(&event, static_cast<int>(wait));
            } else {
                have_event = SDL_WaitEvent(&event);
            }
        }

        for (; have_event; have_event = SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                // A close request from the system (Alt+F4) ends the application.
                exit_at_once(0);
            } else if (event.type == wake_type) {
                g_wake_pending.store(false);
                if (event.user.code == SHOW) {
                    host.show_window();
                    canvas.repaint();
                    frames_due = 2;
                } else if (event.user.code == HIDE) {
                    host.hide_window();
                } else if (event.user.code == ICON) {
                    auto* icon = static_cast<SDL_Surface*>(event.user.data1);
                    SDL_SetWindowIcon(sdl.window, icon);
                    SDL_FreeSurface(icon);
                }
            } else if (event.type == SDL_WINDOWEVENT) {
                // Exposed, resized, restored: what was shown may be gone.
                canvas.repaint();
                // Not through the backend: all it does with window events is
                // tell ImGui of a focus loss, and ImGui would let every key go
                // at its next frame, with the press the feed puts into that
                // frame. The feed lets them go itself, in their turn.
                if (event.window.event == SDL_WINDOWEVENT_LEAVE)
                    input.leave();
                else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                    input.focus_lost();
                driver.window_event(WindowEvent{window_event_kind(event.window.event), event.window.windowID});
                frames_due = 2;
            } else if (event.type == SDL_SYSWMEVENT) {
                host.follow_drag(event);
            } else if (is_input_event(event.type)) {
                if (host.follow_drag(event))
                    continue;
                feed_input(event, input);
                frames_due = 2;
            }
        }
        host.check_hide_took_effect(Clock::now());
        // What was typed or clicked before the window went away (to the
        // tray, by a click or a key among them) still acts, in its turn:
        // frames are drawn for it, unseen.
        const bool input_waits = input.pending() > 0;
        if (input_waits)
            frames_due = std::max(frames_due, 2);

        if (driver.process(Clock::now()))
            frames_due = std::max(frames_due, 1);

        const std::uint64_t builds = canvas.stats().atlas_builds;
        if (canvas.rebuild_fonts_if_needed())
            frames_due = std::max(frames_due, 1);
        const bool shown = showing();
        if (!shown && !input_waits) {
            frames_due = 0;
            continue;
        }
        if (frames_due > 0) {
            draw_frame(sdl.window, sdl.renderer, canvas, driver, input, shown);
            write_ui_dump(dump, canvas);
            if (first_frame && shown) {
                first_frame = false;
                after_first_frame(options);
                driver.window_event(WindowEvent{WindowEvent::Kind::FirstFrame, SDL_GetWindowID(sdl.window)});
            }
            --frames_due;
        }
        if (canvas.stats().atlas_builds != builds)
            memory_settled = false;
    }
}

// ---------------------------------------------------------------------------
// requests

void request_show_window() {
    post(SHOW);
}

void request_hide_window() {
    post(HIDE);
}

void exit_at_once(int code) {
    // From any thread (the tray's Quit comes on the tray's): a write of a
    // file of ours under way, here or on another thread, lands first, within
    // a bound; downloads and sign-ins end with the process. The log writes
    // each line straight to its file; the console's reader may never read.
    end_process(code);
}

}  // namespace kestrune::ui
