/*
 * Holds two process-wide values, the theme name and the current accent pair, each in a
 * function-local static behind a reader-writer lock. Accent names resolve through a fixed table,
 * and any unknown name gives the default blue pair. Setters copy the resolved value in under the
 * exclusive lock. Getters read under a shared lock and return the defaults once a write has
 * thrown.
 */
#include "ui/style/theme.hpp"

#include <mutex>
#include <shared_mutex>

namespace kestrune::ui {

namespace {

// A value behind a reader-writer lock that turns "broken" when a writer fails
// while holding it: readers then fall back and writers change nothing.
template <class T>
class Guarded {
  public:
    explicit Guarded(T initial) : value_(std::move(initial)) {}

    template <class F>
    auto read(F&& f, decltype(f(std::declval<const T&>())) fallback) const {
        std::shared_lock lock(mutex_);
        if (broken_)
            return fallback;
        return f(value_);
    }

    template <class F>
    void write(F&& f) {
        std::unique_lock lock(mutex_);
        if (broken_)
            return;
        try {
            f(value_);
        } catch (...) {
            // Nothing clears this, so every later read returns its fallback and every later write
            // is skipped.
            broken_ = true;
        }
    }

  private:
    mutable std::shared_mutex mutex_;
    bool broken_ = false;
    T value_;
};

struct AccentPair {
    Color primary;
    Color secondary;
};

struct AccentRow {
    std::string_view name;
    AccentPair pair;
};

constexpr AccentRow ACCENTS[] = {
    {"pink", {rgb(0.91f, 0.27f, 0.38f), rgb(1.0f, 0.38f, 0.49f)}},
    {"amber", {rgb(0.95f, 0.58f, 0.15f), rgb(1.0f, 0.68f, 0.25f)}},
    {"purple", {rgb(0.6f, 0.25f, 0.95f), rgb(0.72f, 0.38f, 1.0f)}},
    {"emerald", {rgb(0.2f, 0.78f, 0.45f), rgb(0.32f, 0.88f, 0.55f)}},
};

AccentPair accent_pair(std::string_view name) {
    for (const auto& row : ACCENTS) {
        if (row.name == name)
            return row.pair;
    }
    // For example, "Pink" does not match "pink", so it yields this default pair.
    return {DEFAULT_ACCENT, DEFAULT_ACCENT_SECONDARY};
}

Guarded<std::string>& theme_lock() {
    // The name starts empty, so is_light_theme stays false until set_theme_mode("light") runs.
    static Guarded<std::string> lock{std::string()};
    return lock;
}

Guarded<AccentPair>& accent_lock() {
    static Guarded<AccentPair> lock{AccentPair{DEFAULT_ACCENT, DEFAULT_ACCENT_SECONDARY}};
    return lock;
}

}  // namespace

bool is_light_theme() {
    return theme_lock().read([](const std::string& mode) { return mode == "light"; }, false);
}

void set_theme_mode(std::string_view mode) {
    theme_lock().write([&](std::string& value) { value.assign(mode); });
}

Color accent_color_by_name(std::string_view name) {
    return accent_pair(name).primary;
}

Color accent_secondary_by_name(std::string_view name) {
    return accent_pair(name).secondary;
}

void set_accent_color(std::string_view name) {
    // The table lookup runs before the lock is taken, so the exclusive lock covers only the copy.
    AccentPair pair = accent_pair(name);
    accent_lock().write([&](AccentPair& value) { value = pair; });
}

Color current_accent_color() {
    return accent_lock().read([](const AccentPair& p) { return p.primary; }, DEFAULT_ACCENT);
}

Color current_accent_secondary() {
    return accent_lock().read([](const AccentPair& p) { return p.secondary; }, DEFAULT_ACCENT_SECONDARY);
}

}  // namespace kestrune::ui
