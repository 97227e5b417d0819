// The sign-in, policy, beta-warning, ReplayMod and crash cards, drawn
// headless from a state: what each shows, and the one message a press sends
// (or none).
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_world.hpp"
#include "support/temp_env.hpp"
#include "ui/kit/harness.hpp"
#include "ui/views/modals.hpp"

namespace kestrune {
namespace {

using ui::DrawnItem;
using ViewFn = Element (*)(const LauncherApp&, bool);

// A state with services whose web site is a loopback address written with a
// trailing slash, so the joined page addresses show their base.
struct ModalFixture {
    testing::TempDir dir;
    LauncherApp app;

    ModalFixture() {
        net::Endpoints endpoints = fakes::nowhere_endpoints();
        endpoints.kestrune_site = "http://127.0.0.1:9/";
        app.services = std::make_shared<Services>(endpoints, dir.path());
    }

    // Draws `view` of the state (dark unless `light`) and returns the harness.
    std::unique_ptr<ui::kit::Harness<AppMessage>> draw(ViewFn view, bool light = false) {
        // The lambda captures this, so every render of the 900 by 600 harness reads the fixture's
        // current app. The fixture must outlive the harness, and state changed after draw shows on
        // the next render.
        auto h =
            std::make_unique<ui::kit::Harness<AppMessage>>(900, 600, [this, view, light] { return view(app, light); });
        // Rendered once before returning, so find, find_text and click have drawn items to work
        // on.
        h->render();
        return h;
    }
};

// The messages one click on `id` sends.
std::vector<AppMessage> click(ui::kit::Harness<AppMessage>& h, const std::string& id) {
    // Drains whatever is already queued, so the vector returned below holds only what this one
    // click sends.
    h.take_messages();
    // An id that is not drawn fails the test here, and the function goes on to return whatever is
    // queued, normally nothing.
    EXPECT_TRUE(h.click(id)) << id << " is not drawn";
    return h.take_messages();
}

template <class M>
const M& only(const std::vector<AppMessage>& messages) {
    // Static, so the reference returned on failure stays valid after the call; M must be
    // default-constructible.
    static const M none{};
    EXPECT_EQ(messages.size(), 1u);
    if (messages.size() != 1 || !holds_alternative<M>(messages[0])) {
        ADD_FAILURE() << "not the expected message";
        return none;
    }
    return get<M>(messages[0]);
}

// y grows downward, so the space between two stacked items is next->rect.y - bottom(prev). For
// example, a title at y 100 with h 30 ends at 130.
float bottom(const DrawnItem* item) {
    return item->rect.y + item->rect.h;
}

// ---------------------------------------------------------------------------
// sign-in

TEST(SigninModals, LoginMethodButtonsSendTheirMethodOrCancel) {
    ModalFixture f;
    f.app.login_modal_open = true;
    auto h = f.draw(views::view_login_method_modal);
    ASSERT_NE(h->find("modal:login"), nullptr);
    // The device-code button's id uses a hyphen, but the method it sends is "device_code" with an
    // underscore.
    EXPECT_EQ(only<msg::LoginMethodChosen>(click(*h, "login:web")).method, "web");
    EXPECT_EQ(only<msg::LoginMethodChosen>(click(*h, "login:device-code")).method, "device_code");
    only<msg::CancelLogin>(click(*h, "login:cancel"));
}

TEST(SigninModals, StatusLineOnlyWhenThereIsOneAndDrawnAsGiven) {
    struct Row {
        std::string status;
        bool shown;
    };
    // An empty status must draw no line at all. A status full of format markers must come out
    // exactly as written, so the view may not pass it through any formatter.
    for (const Row& row : {Row{"", false}, Row{"Login error: {} %s {0}", true}}) {
        SCOPED_TRACE(row.status);
        ModalFixture f;
        f.app.login_modal_open = true;
        f.app.status_text = row.status;
        auto h = f.draw(views::view_login_method_modal);
        const DrawnItem* title = h->find_text(tr(f.app, "login_method_title"));
        const DrawnItem* web = h->find("login:web");
        ASSERT_TRUE(title && web);
        if (!row.shown) {
            EXPECT_EQ(h->find("login:status"), nullptr);
            EXPECT_FLOAT_EQ(web->rect.y - bottom(title), 20);  // the space before the buttons, nothing more
        } else {
            const DrawnItem* status = h->find("login:status");
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->text, row.status);
            // With a status, the title-to-buttons distance is 10, plus the status height, plus 20.
            // Without one, only the 20 remains.
            EXPECT_FLOAT_EQ(status->rect.y - bottom(title), 10);
            EXPECT_FLOAT_EQ(web->rect.y - bottom(status), 20);
        }
    }
}

TEST(SigninModals, DeviceCodeWithoutQrHasNoImageAndNoGap) {
    for (bool with_qr : {true, false}) {
        SCOPED_TRACE(with_qr);
        ModalFixture f;
        f.app.device_code = DeviceCodeInfo{"dev", "AB12-CD34", "https://www.microsoft.com/link", 5};
        if (with_qr)
            f.app.device_code_qr = ui::kit::ImageHandle::from_pixels({4, 4, std::vector<std::uint8_t>(64, 255)});
        auto h = f.draw(views::view_device_code_panel);
        ASSERT_NE(h->find("modal:device-code"), nullptr);
        const DrawnItem* link = h->find("device-code:link");
        const DrawnItem* enter = h->find_text(tr(f.app, "enter_code"));
        ASSERT_TRUE(link && enter);
        const DrawnItem* qr = h->find("device-code:qr");
        EXPECT_EQ(qr != nullptr, with_qr);
        // With a QR, the gap under the link is its top margin, the 200-pixel image and its bottom
        // margin, 15 + 200 + 15 = 230. Without it, a single 15 is left, not 30.
        EXPECT_FLOAT_EQ(enter->rect.y - bottom(link), with_qr ? 15 + 200 + 15 : 15);
        if (qr) {
            EXPECT_FLOAT_EQ(qr->rect.w, 200);
            EXPECT_FLOAT_EQ(qr->rect.h, 200);
        }
    }
}

TEST(SigninModals, DeviceCodeControlsSendTheTextsAsReceived) {
    ModalFixture f;
    // Blanks, lower case and a scheme the desktop must refuse: the view
    // passes all of it on unchanged, the handlers decide.
    f.app.device_code = DeviceCodeInfo{"dev", " ab-Cd 12 ", "file:///etc/passwd", 5};
    auto h = f.draw(views::view_device_code_panel);
    // The code is drawn with its blanks and case untouched. The copy message below carries the
    // same untrimmed text.
    EXPECT_EQ(h->find("device-code:code")->text, " ab-Cd 12 ");
    EXPECT_EQ(only<msg::CopyDeviceCode>(click(*h, "device-code:copy")).user_code, " ab-Cd 12 ");
    EXPECT_EQ(only<msg::OpenUrl>(click(*h, "device-code:link")).url, "file:///etc/passwd");
    only<msg::CancelLogin>(click(*h, "device-code:cancel"));
}

// ---------------------------------------------------------------------------
// policy, beta warning, ReplayMod

TEST(PolicyModals, EachButtonSendsItsOneMessage) {
    // Each row gives the state to set, the view to draw, the card id that must be drawn, the
    // control to click and the check on what that click sends.
    struct Row {
        const char* name;
        std::function<void(LauncherApp&)> setup;
        ViewFn view;
        const char* card;
        const char* control;
        std::function<void(const std::vector<AppMessage>&)> expect;
    };
    // Builds a check that the click sent one OpenUrl with exactly this address. The url is
    // captured by value, so the check stays usable after the call.
    auto opens = [](std::string url) {
        return [url](const std::vector<AppMessage>& m) { EXPECT_EQ(only<msg::OpenUrl>(m).url, url); };
    };
    auto privacy = [](LauncherApp& a) { a.privacy_modal_open = true; };
    // With both policies pending, the "both" row expects the privacy card and AcceptPrivacy, so
    // privacy is asked before terms.
    auto both = [](LauncherApp& a) { a.privacy_modal_open = a.tos_modal_open = true; };
    auto terms = [](LauncherApp& a) { a.tos_modal_open = true; };
    auto beta = [](LauncherApp& a) { a.beta_warning_open = true; };
    auto replaymod = [](LauncherApp& a) { a.replaymod_info_open = true; };
    const std::vector<Row> rows{
        {"privacy page", privacy, views::view_policy_update_modal, "modal:privacy", "policy:document",
         opens("http://127.0.0.1:9/privacy")},
        {"privacy accept", privacy, views::view_policy_update_modal, "modal:privacy", "policy:agree",
         [](auto& m) { only<msg::AcceptPrivacy>(m); }},
        {"both: privacy first", both, views::view_policy_update_modal, "modal:privacy", "policy:agree",
         [](auto& m) { only<msg::AcceptPrivacy>(m); }},
        {"terms page", terms, views::view_policy_update_modal, "modal:terms", "policy:document",
         opens("http://127.0.0.1:9/terms")},
        {"terms accept", terms, views::view_policy_update_modal, "modal:terms", "policy:agree",
         [](auto& m) { only<msg::AcceptTos>(m); }},
        {"beta cancel", beta, views::view_beta_warning_modal, "modal:beta-warning", "beta-warning:cancel",
         [](auto& m) { only<msg::BetaWarningCancel>(m); }},
        {"beta continue", beta, views::view_beta_warning_modal, "modal:beta-warning", "beta-warning:continue",
         [](auto& m) { only<msg::BetaWarningContinue>(m); }},
        {"replaymod project", replaymod, views::view_replaymod_info_modal, "modal:replaymod", "replaymod:project",
         opens("http://127.0.0.1:9/replaymod")},
        {"replaymod source", replaymod, views::view_replaymod_info_modal, "modal:replaymod", "replaymod:source",
         opens("http://127.0.0.1:9/replaymod/source")},
        // Close sends false, never a toggle of the open flag.
        {"replaymod close", replaymod, views::view_replaymod_info_modal, "modal:replaymod", "replaymod:close",
         [](auto& m) { EXPECT_FALSE(only<msg::ReplayModInfoToggled>(m).open); }},
    };
    // Every row runs in both themes, with a fresh fixture each time, so each draw starts from the
    // row's setup alone.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool light : {false, true}) {
            ModalFixture f;
            row.setup(f.app);
            auto h = f.draw(row.view, light);
            EXPECT_NE(h->find(row.card), nullptr);
            row.expect(click(*h, row.control));
        }
    }
}

// ---------------------------------------------------------------------------
// crash

struct CrashState {
    // Each field describes what the crash card must show for one upload state set up by setup.
    const char* name;
    std::function<void(LauncherApp&)> setup;
    std::optional<const char*> upload_label;  // nothing: the link row instead
    // Whether a click on crash:upload sends UploadCrashLog (true) or nothing (false, while an
    // upload runs).
    bool upload_pressable;
    // Whether the crash:upload-failed line must be drawn.
    bool failed_line;
};

TEST(CrashModal, ThreeStatesOfTheUploadPart) {
    // The rows set crash_upload_error, crash_uploading or crash_link on top of an open card with a
    // non-blank log. Only the uploaded row swaps the upload button for the link row.
    const std::vector<CrashState> states{
        {"before any upload", [](LauncherApp&) {}, "crash_upload_mclogs", true, false},
        {"after a failed upload", [](LauncherApp& a) { a.crash_upload_error = "HTTP 500"; }, "crash_upload_mclogs",
         true, true},
        {"uploading", [](LauncherApp& a) { a.crash_uploading = true; }, "crash_uploading", false, false},
        {"uploaded", [](LauncherApp& a) { a.crash_link = "https://paste.example/x"; }, std::nullopt, false, false},
    };
    for (const CrashState& s : states) {
        SCOPED_TRACE(s.name);
        ModalFixture f;
        f.app.crash_modal_open = true;
        f.app.crash_log = "boom";
        s.setup(f.app);
        auto h = f.draw(views::view_crash_modal);
        ASSERT_NE(h->find("modal:crash"), nullptr);
        EXPECT_EQ(h->find("crash:upload-failed") != nullptr, s.failed_line);
        if (s.upload_label) {
            ASSERT_NE(h->find("crash:upload"), nullptr);
            // The label is looked up through tr by its key, so the check holds in whichever
            // language the fixture uses.
            EXPECT_NE(h->find_text(tr(f.app, *s.upload_label)), nullptr);
            EXPECT_EQ(h->find("crash:link"), nullptr);
            auto sent = click(*h, "crash:upload");
            if (s.upload_pressable)
                only<msg::UploadCrashLog>(sent);
            else
                EXPECT_TRUE(sent.empty()) << "an upload is running: nothing to send";
        } else {
            EXPECT_EQ(h->find("crash:upload"), nullptr);
            EXPECT_EQ(h->find("crash:link")->text, "https://paste.example/x");
            EXPECT_EQ(only<msg::OpenUrl>(click(*h, "crash:open-link")).url, "https://paste.example/x");
            only<msg::CopyCrashLink>(click(*h, "crash:copy-link"));
        }
        // In every state, the copy-logs button and both close buttons (bottom and top bar) are
        // drawn. Both close buttons send the same CloseCrashModal.
        only<msg::CopyCrashLogs>(click(*h, "crash:copy-logs"));
        only<msg::CloseCrashModal>(click(*h, "crash:close"));
        only<msg::CloseCrashModal>(click(*h, "crash:close-top"));
    }
}

// Open that could not open the link says why under it; the link and its
// copy button stay. Without a link there is nothing to say it about.
TEST(CrashModal, AnOpenThatFailedSaysWhyAndTheLinkStays) {
    ModalFixture f;
    f.app.crash_modal_open = true;
    f.app.crash_log = "boom";
    f.app.crash_link = "https://paste.example/x";
    f.app.crash_open_error = "No program can open links here (xdg-open is not installed). Copy the link instead.";
    auto h = f.draw(views::view_crash_modal);
    ASSERT_NE(h->find("crash:open-failed"), nullptr);
    EXPECT_EQ(h->find("crash:open-failed")->text, *f.app.crash_open_error);
    EXPECT_EQ(h->find("crash:link")->text, "https://paste.example/x");
    only<msg::CopyCrashLink>(click(*h, "crash:copy-link"));
    // Only the message type is checked here; the address itself is covered by the uploaded row
    // above.
    only<msg::OpenUrl>(click(*h, "crash:open-link"));

    f.app.crash_link.reset();
    h.reset();  // one harness at a time
    h = f.draw(views::view_crash_modal);
    // crash_open_error is still set in the state, but with no link it must not be drawn.
    EXPECT_EQ(h->find("crash:open-failed"), nullptr);
}

TEST(CrashModal, BlankLogShowsTheFixedTextAndAnyOtherLogIsShownWhole) {
    struct Row {
        std::string log;
        std::string shown;
    };
    const std::string fixed = "No crash log content available.";
    // The first three logs hold only blanks and show the fixed text. The last has content, so it
    // is shown whole: its leading and trailing blanks and format markers are neither trimmed nor
    // formatted.
    const std::vector<Row> rows{
        {"", fixed},
        {"  \n\t\r\n \n", fixed},
        {"\xC2\xA0\xE3\x80\x80\n", fixed},  // no-break and ideographic spaces are blanks too
        {"\n  at {} %s x\n  ", "\n  at {} %s x\n  "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log);
        ModalFixture f;
        f.app.crash_modal_open = true;
        f.app.crash_log = row.log;
        auto h = f.draw(views::view_crash_modal);
        ASSERT_NE(h->find("crash:log"), nullptr);
        EXPECT_EQ(h->find("crash:log")->text, row.shown);
    }
}

// The text of the crash card's line `id` as drawn from the fixture's state;
// nothing when the card has no such line.
std::optional<std::string> crash_card_line(ModalFixture& f, const char* id) {
    // Opens the card itself, so callers set only the fields under test. The harness is dropped on
    // return, and only the line's text is kept.
    f.app.crash_modal_open = true;
    auto h = f.draw(views::view_crash_modal);
    const DrawnItem* line = h->find(id);
    return line ? std::optional<std::string>(line->text) : std::nullopt;
}

// With two reports about, each card says which game it speaks of (when it
// started) and how many more wait; a report that says neither adds no line.
TEST(CrashModal, SaysWhichGameItSpeaksOfAndHowManyMoreWait) {
    // Locals are destroyed in reverse order: zone restores TZ first, then this destructor runs
    // tzset so the C library rereads the restored variable.
    struct ReadZone {
        ~ReadZone() { ::tzset(); }
    } read_zone_back;                        // once the variable is back
    testing::ScopedEnv zone("TZ", "CET-1");  // UTC+1, no summer time
    ::tzset();
    // The timestamp 1700000000 is expected to read 23:13:20 in the fixed UTC+1 zone. When both
    // parts are present they are joined with a middle dot, and either part alone stands by itself.
    struct Row {
        const char* name;
        std::optional<std::int64_t> started;
        std::size_t waiting;
        const char* language;
        std::optional<std::string> line;
    } rows[] = {
        {"neither", std::nullopt, 0, "English", std::nullopt},
        {"its start", 1700000000, 0, "English", "Game started at 23:13:20"},
        {"its start and one more", 1700000000, 1, "English",
         "Game started at 23:13:20 \u00b7 1 more crash report waiting"},
        {"more, no start", std::nullopt, 3, "English", "3 more crash reports waiting"},
        {"French", 1700000000, 2, "French",
         "Partie lanc\u00e9e \u00e0 23:13:20 \u00b7 2 autres rapports de plantage en attente"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModalFixture f;
        f.app.settings.language = row.language;
        f.app.crash_started = row.started;
        // Fills waiting_crashes with `waiting` default entries. The expected line reports their
        // count, so the entries' contents play no part.
        f.app.waiting_crashes.resize(row.waiting);
        EXPECT_EQ(crash_card_line(f, "crash:whose"), row.line);
    }
}

// A report that could not be kept on disk lives only in the window: the card
// says so, and why, in the user's language; one kept on disk says nothing.
TEST(CrashModal, SaysWhenTheReportCouldNotBeKeptOnDisk) {
    const struct {
        const char* language;
        std::optional<std::string> not_kept;
        std::optional<std::string> line;
    } rows[] = {
        {"English", std::nullopt, std::nullopt},
        {"English", "No space left on device",
         "This report could not be kept on disk and is lost when the launcher closes: upload or copy it first. (No "
         "space left on device)"},
        {"French", "No space left on device",
         "Ce rapport n'a pas pu \u00eatre conserv\u00e9 sur le disque et sera perdu \u00e0 la fermeture du lanceur : "
         "envoyez-le ou copiez-le d'abord. (No space left on device)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        ModalFixture f;
        f.app.settings.language = row.language;
        // The reason is expected at the end in parentheses exactly as given, untranslated even in
        // the French row.
        f.app.crash_not_kept = row.not_kept;
        EXPECT_EQ(crash_card_line(f, "crash:not-kept"), row.line);
    }
}

TEST(CrashModal, LinkFromThePasteServiceIsEmittedAsReceived) {
    ModalFixture f;
    f.app.crash_modal_open = true;
    f.app.crash_link = "file:///home/user/.ssh/id_ed25519";
    // Drawn in the light theme, so this path is covered there as well.
    auto h = f.draw(views::view_crash_modal, true);
    // open_url refuses what is not http/https; the view does not rewrite it.
    EXPECT_EQ(only<msg::OpenUrl>(click(*h, "crash:open-link")).url, "file:///home/user/.ssh/id_ed25519");
}

}  // namespace
}  // namespace kestrune
