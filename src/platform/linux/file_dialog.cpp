/*
 * Shows an open or save file dialog and returns the chosen path, a cancel (an empty path) or an
 * error. show_file_dialog first asks the desktop portal's FileChooser over a private session-bus
 * connection, and runs a private main context on the calling thread until a Response signal
 * arrives, the portal drops its bus name, or the bus closes. Only when the portal yields nothing
 * usable are zenity and then kdialog run, with argv built from the same request and their printed
 * path parsed. The portal and zenity get case-blind globs; kdialog gets plain ones.
 */
#include "platform/file_dialog.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "logger/logger.hpp"
#include "platform/spawn.hpp"

namespace kestrune {

// Index
//   Patterns        extensions as case-blind globs and the helpers' filter texts
//   Portal          org.freedesktop.portal.FileChooser on the session bus
//   Helpers         zenity and kdialog by argv
//   Entry points

namespace fs = std::filesystem;

namespace {

// A dialog waits for the user, not for a service: only a dialog left open
// for a whole day is given up.
constexpr std::chrono::hours HELPER_WAIT{24};

// ---------------------------------------------------------------------------
// Patterns

// "*.[jJ][sS][oO][nN]": GTK's globs are case-sensitive, and a "SKIN.PNG"
// must show up all the same.
std::string case_blind_glob(const std::string& extension) {
    // ANY_EXTENSION becomes "*", which matches every file whatever its name.
    if (extension == ANY_EXTENSION)
        return "*";
    std::string glob = "*.";
    for (unsigned char c : extension) {
        // Letters become bracket pairs and other bytes stay as they are. For example, "mp3"
        // becomes "*.[mM][pP]3". The unsigned char keeps isalpha defined for bytes above 127.
        if (std::isalpha(c))
            glob += fmt::format("[{}{}]", static_cast<char>(std::tolower(c)), static_cast<char>(std::toupper(c)));
        else
            glob += static_cast<char>(c);
    }
    return glob;
}

// The suggested file in the user's home folder.
fs::path suggested_path(const FileDialogRequest& request) {
    fs::path home = home_dir();
    // With no home folder the bare name is returned, a path relative to the working folder.
    return home.empty() ? fs::path(request.suggested_name) : home / request.suggested_name;
}

// ---------------------------------------------------------------------------
// Portal

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

// Where one dialog's answer arrives.
struct PortalWait {
    bool done = false;
    bool gone = false;  // the portal or the bus went away
    // 2 is the portal's "other" ending, so a wait that ends without a Response reads as a failure,
    // not a pick.
    guint32 response = 2;
    // Set by on_response with a reference of its own; portal_dialog unrefs it.
    GVariant* results = nullptr;
};

void on_response(GDBusConnection*,
                 const gchar*,
                 const gchar*,
                 const gchar*,
                 const gchar*,
                 GVariant* parameters,
                 gpointer data) {
    auto* wait = static_cast<PortalWait*>(data);
    // Only the first well-typed Response counts, so a second one cannot overwrite and leak
    // `results`.
    if (wait->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    g_variant_get(parameters, "(u@a{sv})", &wait->response, &wait->results);
    wait->done = true;
}

void on_owner_changed(GDBusConnection*,
                      const gchar*,
                      const gchar*,
                      const gchar*,
                      const gchar*,
                      GVariant* parameters,
                      gpointer data) {
    const gchar* name = nullptr;
    const gchar* new_owner = nullptr;
    // NameOwnerChanged carries (name, old owner, new owner). The subscription matches arg0 against
    // PORTAL_NAME, and an empty new owner means the portal left the bus.
    g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &new_owner);
    if (new_owner && *new_owner == '\0') {
        auto* wait = static_cast<PortalWait*>(data);
        wait->gone = wait->done = true;
    }
}

// The connection's "closed" signal. No answer can come any more, so the wait ends as gone.
void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto* wait = static_cast<PortalWait*>(data);
    wait->gone = wait->done = true;
}

GVariant* portal_filter(const FileFilter& filter) {
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (const auto& extension : filter.extensions)
        g_variant_builder_add(&patterns, "(us)", 0u, case_blind_glob(extension).c_str());
    // The floating result is sunk by whichever builder or variant takes it.
    return g_variant_new("(s@a(us))", filter.name.c_str(), g_variant_builder_end(&patterns));
}

GVariant* portal_options(const FileDialogRequest& request, const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // handle_token fixes the last part of the request's object path; expected_handle relies on it.
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!request.filters.empty()) {
        GVariantBuilder filters;
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        for (const auto& filter : request.filters)
            g_variant_builder_add_value(&filters, portal_filter(filter));
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
        // The first filter starts out selected.
        g_variant_builder_add(&options, "{sv}", "current_filter", portal_filter(request.filters.front()));
    }
    // current_name suggests a file name and is sent only for a save.
    if (request.save && !request.suggested_name.empty())
        g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.suggested_name.c_str()));
    return g_variant_builder_end(&options);
}

// The request object the portal will create for `token`: known before the
// call, so that no answer can slip by between the call and the subscription.
std::string expected_handle(GDBusConnection* bus, const std::string& token) {
    // For example, unique name ":1.42" and token "kestrune4711_0" give
    // "/org/freedesktop/portal/desktop/request/1_42/kestrune4711_0".
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    return fmt::format("{}/request/{}/{}", PORTAL_PATH, sender, token);
}

guint subscribe_response(GDBusConnection* bus, const std::string& handle, PortalWait& wait) {
    return g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, "org.freedesktop.portal.Request", "Response",
                                              handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait,
                                              nullptr);
}

// What the portal's answer means; an "other" ending lets the next dialog try.
std::optional<PickedFile> portal_answer(const PortalWait& wait) {
    // A vanished portal counts as no answer, so that a helper program is tried.
    if (wait.gone)
        return std::nullopt;
    // 1 means the user cancelled: an empty pick, not a failure.
    if (wait.response == 1)
        return PickedFile(std::optional<fs::path>{});
    if (wait.response != 0 || !wait.results)
        return std::nullopt;
    GVariant* uris = g_variant_lookup_value(wait.results, "uris", G_VARIANT_TYPE_STRING_ARRAY);
    // A success with no uris is taken as nothing chosen.
    if (!uris)
        return PickedFile(std::optional<fs::path>{});
    gsize count = 0;
    // The strings belong to `uris`; only the array itself is freed, with g_free below.
    const gchar** list = g_variant_get_strv(uris, &count);
    std::optional<PickedFile> picked;
    if (count == 0) {
        picked = PickedFile(std::optional<fs::path>{});
    } else {
        // Only the first URI is used. A URI that is not a local file gives null here.
        gchar* file = g_filename_from_uri(list[0], nullptr, nullptr);
        if (file)
            picked = PickedFile(std::optional<fs::path>{fs::path(file)});
        else
            picked = PickedFile(make_error(fmt::format("The chosen file is not on this computer: {}", list[0])));
        g_free(file);
    }
    g_free(list);
    g_variant_unref(uris);
    return picked;
}

// The portal's dialog; nothing when there is no portal to ask (`why` says
// what failed), so that a helper program can be tried.
std::optional<PickedFile> portal_dialog(const FileDialogRequest& request, std::string& why) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        why = error ? error->message : "no session bus";
        g_clear_error(&error);
        return std::nullopt;
    }
    // A private connection and main context: the answer is dispatched here,
    // on this job's thread, and nothing is shared with the tray's GTK thread.
    GMainContext* context = g_main_context_new();
    // Signal subscriptions made while this context is the thread default are dispatched only in
    // it.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    std::optional<PickedFile> picked;
    if (!bus) {
        why = error ? error->message : "cannot connect to the session bus";
        g_clear_error(&error);
    } else {
        static std::atomic<unsigned> counter{0};
        // The pid and a per-process counter keep tokens apart across processes and concurrent
        // dialogs, for example "kestrune4711_0", then "kestrune4711_1".
        const std::string token = fmt::format("kestrune{}_{}", ::getpid(), counter++);
        PortalWait wait;
        std::string handle = expected_handle(bus, token);
        // Subscribing before the call means a Response sent right after the reply is still caught.
        guint response_id = subscribe_response(bus, handle, wait);
        guint owner_id = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                            "NameOwnerChanged", "/org/freedesktop/DBus", PORTAL_NAME,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &wait, nullptr);
        gulong closed_id = g_signal_connect(bus, "closed", G_CALLBACK(on_closed), &wait);

        // The call returns the request's handle at once. The dialog's outcome comes later as the
        // Response signal. Timeout -1 is GDBus's default.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.portal.FileChooser", request.save ? "SaveFile" : "OpenFile",
            g_variant_new("(ss@a{sv})", "", request.title.c_str(), portal_options(request, token)),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            why = error ? error->message : "the file chooser did not answer";
            g_clear_error(&error);
        } else {
            const gchar* returned = nullptr;
            g_variant_get(reply, "(&o)", &returned);
            // Portals older than the handle_token rule pick their own path.
            if (returned && handle != returned) {
                g_dbus_connection_signal_unsubscribe(bus, response_id);
                handle = returned;
                response_id = subscribe_response(bus, handle, wait);
            }
            g_variant_unref(reply);
            // Blocks until on_response, on_owner_changed or on_closed sets done.
            while (!wait.done)
                g_main_context_iteration(context, TRUE);
            picked = portal_answer(wait);
            if (!picked)
                why = wait.gone ? "the desktop portal went away" : "the desktop portal's chooser failed";
        }
        if (wait.results)
            g_variant_unref(wait.results);
        // Every handler that points at `wait` is removed before `wait` leaves scope.
        g_signal_handler_disconnect(bus, closed_id);
        g_dbus_connection_signal_unsubscribe(bus, owner_id);
        g_dbus_connection_signal_unsubscribe(bus, response_id);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // Callbacks still queued here refer to `wait`: drain them before it goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return picked;
}

// ---------------------------------------------------------------------------
// Helpers

std::vector<std::string> zenity_argv(const fs::path& program, const FileDialogRequest& request) {
    // Each option is one argv element, so the title needs no quoting.
    std::vector<std::string> argv = {program.string(), "--file-selection", "--title=" + request.title};
    if (request.save) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
        if (!request.suggested_name.empty())
            argv.push_back("--filename=" + suggested_path(request).string());
    }
    for (const auto& filter : request.filters) {
        // zenity splits "name | patterns" at the bar.
        std::string name = filter.name;
        // The bar is removed from the name. For example, a filter "Images | PNG" with "png" gives
        // "Images  PNG | *.[pP][nN][gG]".
        std::erase(name, '|');
        std::string text = name + " |";
        for (const auto& extension : filter.extensions)
            text += " " + case_blind_glob(extension);
        argv.push_back("--file-filter=" + text);
    }
    return argv;
}

std::vector<std::string> kdialog_argv(const fs::path& program, const FileDialogRequest& request) {
    // KDE's filter text: "*.json|JSON" lines.
    std::string filters;
    for (const auto& filter : request.filters) {
        if (!filters.empty())
            filters += "\n";
        std::string patterns;
        for (const auto& extension : filter.extensions)
            patterns += (patterns.empty() ? "" : " ") + (extension == ANY_EXTENSION ? "*" : "*." + extension);
        std::string name = filter.name;
        std::erase(name, '\n');
        filters += patterns + "|" + name;
    }
    // An open starts in the home folder and a save at the suggested file. "." stands in when no
    // path is known.
    fs::path start = request.save ? suggested_path(request) : home_dir();
    std::vector<std::string> argv = {program.string(), "--title", request.title,
                                     request.save ? "--getsavefilename" : "--getopenfilename",
                                     start.empty() ? "." : start.string()};
    if (!filters.empty())
        argv.push_back(filters);
    return argv;
}

// Both helpers print the chosen path and a line break, and end with 1 when the user cancels.
PickedFile run_helper(const std::vector<std::string>& argv) {
    const std::string program = fs::path(argv.front()).filename().string();
    CaptureOptions capture;
    capture.remove_env = launcher_render_env_names();
    auto ran = capture_output(argv, HELPER_WAIT, capture);
    if (!ran)
        return make_error(fmt::format("The file dialog ({}) could not be shown: {}", program, ran.error()));
    // A plain exit with code 1 is a cancel. A death by signal never is.
    if (ran->status.signal == 0 && ran->status.code == 1)
        return std::optional<fs::path>{};
    if (!ran->status.success())
        return make_error(fmt::format("The file dialog ({}) failed with status {}", program,
                                      ran->status.signal ? -ran->status.signal : ran->status.code));
    std::string out = std::move(ran->out);
    // Only one final line break is removed, so a name ending in spaces is kept.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    if (out.empty())
        return std::optional<fs::path>{};
    fs::path chosen(out);
    // A relative answer cannot be tied to a folder and is refused.
    if (!chosen.is_absolute())
        return make_error(fmt::format("The file dialog ({}) gave no usable path: {}", program, out));
    return std::optional<fs::path>{std::move(chosen)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

PickedFile show_file_dialog(const FileDialogRequest& request) {
    std::string why;
    // A cancel or an error from the portal is final. Only a missing answer falls through to the
    // helpers.
    if (auto picked = portal_dialog(request, why))
        return std::move(*picked);
    log("DEBUG", fmt::format("[Platform] No portal file chooser ({}); trying zenity and kdialog", why));
    // When zenity exists its result is returned even if it fails; kdialog is tried only when
    // zenity is not found.
    if (auto zenity = find_program("zenity"))
        return run_helper(zenity_argv(*zenity, request));
    if (auto kdialog = find_program("kdialog"))
        return run_helper(kdialog_argv(*kdialog, request));
    return make_error(fmt::format(
        "{}: the desktop portal cannot be used ({}) and neither zenity nor kdialog is installed", NO_FILE_DIALOG, why));
}

PickedFile pick_open_file(const std::string& title, const std::vector<FileFilter>& filters) {
    // The fields are, in order: save, title, filters and suggested name. An open suggests no name.
    return show_file_dialog(FileDialogRequest{false, title, filters, {}});
}

PickedFile pick_save_file(const std::string& title,
                          const std::vector<FileFilter>& filters,
                          const std::string& suggested_name) {
    return show_file_dialog(FileDialogRequest{true, title, filters, suggested_name});
}

}  // namespace kestrune
