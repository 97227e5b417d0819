// Staff alerts, the force-close modal, the account card and modal, and the
// legacy layout squeezed into a small window.
#include <fstream>
#include <iterator>

#include "ui/kit/image.hpp"
#include "view_fixture.hpp"

namespace kestrune::testing {
namespace {

// The content holds format markers so the tests can check it is drawn verbatim.
GlobalAlert alert(std::string id, bool dismissible) {
    GlobalAlert a;
    a.id = std::move(id);
    a.content = "Restart %s at {}";
    a.dismissible = dismissible;
    return a;
}

TEST(Alerts, DismissButtonByFlagAndStaffName) {
    struct Case {
        const char* name;
        bool dismissible;
        std::optional<std::string> account_name;
        bool button;
    };
    // The staff match is exact: a different case or a trailing blank gives a non-dismissible alert
    // no button. A dismissible alert has one even when signed out.
    const std::vector<Case> cases{
        {"dismissible, signed out", true, std::nullopt, true},
        {"fixed, signed out", false, std::nullopt, false},
        {"fixed, staff", false, "_Halvo", true},
        {"fixed, staff in other case", false, "_halvo", false},
        {"fixed, staff with trailing blank", false, "_Halvo ", false},
        {"fixed, someone else", false, "Steve", false},
    };
    // One fixture is reused. Each case resets app from f.base.app(), so an account or alerts from
    // the previous case cannot leak in.
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : " (modern)"));
            f.app = f.base.app();
            f.app.settings.legacyUi = legacy;
            if (c.account_name)
                f.app.current_account = account("u1", *c.account_name);
            f.app.alerts = {alert("id-1", c.dismissible)};
            f.draw();
            ASSERT_TRUE(f.shown("alert:id-1"));
            // The content is shown as sent, never formatted.
            EXPECT_TRUE(f.h.find_text("Restart %s at {}"));
            EXPECT_EQ(f.h.find("alert-dismiss:id-1") != nullptr, c.button);
            if (c.button) {
                auto m = f.click("alert-dismiss:id-1");
                ASSERT_TRUE(sends_only<msg::DismissAlertPressed>(m));
                // The message names the alert by the id it was built with.
                EXPECT_EQ(std::get<msg::DismissAlertPressed>(m[0]).alert_id, "id-1");
            }
        }
}

TEST(Alerts, ThreeBannersInListOrder) {
    ViewFixture f;
    f.app.alerts = {alert("a", true), alert("b", false), alert("c", true)};
    f.draw();
    // Banners stack downward in the order of app.alerts, so their top edges increase a < b < c.
    const float a = f.h.find("alert:a")->rect.y, b = f.h.find("alert:b")->rect.y, c = f.h.find("alert:c")->rect.y;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST(ForceClose, ButtonsSendTheirMessages) {
    ViewFixture f;
    // The fixture is not reset between layouts; force_close_open is set again each pass before
    // drawing.
    for (bool legacy : {true, false}) {
        f.app.settings.legacyUi = legacy;
        f.app.force_close_open = true;  // shown even when no game runs
        f.draw();
        ASSERT_TRUE(f.shown("modal:force-close"));
        EXPECT_TRUE(sends_only<msg::CancelForceClose>(f.click("force-close:cancel")));
        EXPECT_TRUE(sends_only<msg::ConfirmForceClose>(f.click("force-close:confirm")));
    }
}

// A real 32-pixel head from the image fixtures.
std::vector<std::uint8_t> png_fixture() {
    // Reads the file as raw bytes from under the directory named by KESTRUNE_SOURCE_DIR.
    std::ifstream in(std::string(std::getenv("KESTRUNE_SOURCE_DIR")) + "/assets/icons/account.png", std::ios::binary);
    // istreambuf_iterator copies every byte, whitespace included. A stream that failed to open
    // yields an empty vector, which the avatar test asserts against.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AccountCard, NamesAreCutByCharactersPast13) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The cut counts characters, not bytes. Thirteen characters fit; fourteen become twelve plus
    // an ellipsis, as in Abcdefghijklmn to Abcdefghijkl…. The accented rows give the same results
    // with one more byte.
    const std::vector<Case> cases{
        {"Abcdefghijklm", "Abcdefghijklm"},                 // 13: whole
        {"Abcdefghijklmn", "Abcdefghijkl\u2026"},            // 14: 12 and the ellipsis
        {"\u00c9bcdefghijklm", "\u00c9bcdefghijklm"},        // 13 characters, 14 bytes
        {"\u00c9bcdefghijklmn", "\u00c9bcdefghijkl\u2026"},  // 14 characters
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.app.current_account = account("u1", c.name);
        f.app.accounts = {*f.app.current_account};
        f.draw();
        ASSERT_TRUE(f.h.find("account-card:name"));
        EXPECT_EQ(f.h.find("account-card:name")->text, c.shown);
    }
}

TEST(AccountModal, RowsMarkTheActiveAccountAndSendUuids) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app = f.base.app();
        f.app.settings.legacyUi = legacy;
        f.app.accounts = {account("u1", "Alex"), account("u2", "Steve")};
        // Not an image: the row falls back to the account icon and still draws.
        f.app.accounts[1].avatar = std::vector<std::uint8_t>{'n', 'o', 'p', 'e'};
        f.app.current_account = f.app.accounts[0];
        f.app.account_modal_open = true;
        f.draw();
        ASSERT_TRUE(f.shown("modal:account"));
        EXPECT_TRUE(f.h.find_text(tr(f.app, "active_account")));
        // The active account gets no switch button, only the other row does.
        EXPECT_FALSE(f.h.find("account-switch:u1"));
        auto m = f.click("account-switch:u2");
        ASSERT_TRUE(sends_only<msg::SwitchAccount>(m));
        EXPECT_EQ(std::get<msg::SwitchAccount>(m[0]).uuid, "u2");
        m = f.click("account-logout:u1");
        ASSERT_TRUE(sends_only<msg::Logout>(m));
        EXPECT_EQ(std::get<msg::Logout>(m[0]).uuid, "u1");
        EXPECT_TRUE(sends_only<msg::AddAccount>(f.click("account:add")));
        EXPECT_TRUE(sends_only<msg::OpenSkins>(f.click("account:change-skin")));
    }
    // Signed out: nothing is marked and every row can be switched to.
    f.app.current_account.reset();
    // app still holds the last loop pass (modern layout, two accounts, modal open), only now with
    // no current account.
    f.draw();
    EXPECT_TRUE(f.h.find("account-switch:u1"));
    EXPECT_FALSE(f.h.find_text(tr(f.app, "active_account")));
}

TEST(Avatars, OneDecodedImagePerDistinctBytes) {
    ViewFixture f;
    auto head = png_fixture();
    ASSERT_FALSE(head.empty());
    f.app.current_account = account("u1", "Alex");
    f.app.current_account->avatar = head;
    f.app.accounts = {*f.app.current_account};
    f.app.account_modal_open = true;
    f.draw();
    // The cache size after the first draw. Five more draws with equal bytes in new vectors must
    // not add entries, so the cache is expected to go by the bytes, not by the vector they sit in.
    const std::size_t entries = ui::kit::image_cache_entries();
    for (int i = 0; i < 5; ++i) {
        // A fresh copy of the same bytes each frame, as a state copy gives.
        f.app.current_account->avatar = std::vector<std::uint8_t>(head);
        f.draw();
    }
    EXPECT_EQ(ui::kit::image_cache_entries(), entries);
}

TEST(LegacyFit, NavigationBarStaysInASmallWindow) {
    ViewFixture f(900, 600);
    f.app.settings.legacyUi = true;
    f.app.update_version = "9.0.0";
    f.app.alerts = {alert("a", true), alert("b", true), alert("c", true)};
    f.app.accounts = {account("u1", "Alex"), account("u2", "Steve"), account("u3", "Kai")};
    f.app.current_account = f.app.accounts[0];
    f.app.account_modal_open = true;
    f.draw();
    const auto* nav = f.h.find("nav:settings");
    ASSERT_TRUE(nav);
    // The bottom edge of the settings entry must be within the 600-pixel window height.
    EXPECT_LE(nav->rect.y + nav->rect.h, 600.0f);
    const auto* modal = f.h.find("modal:account");
    ASSERT_TRUE(modal);
    // The card gave up height rather than push the bar out, and its buttons
    // are still inside it.
    EXPECT_LT(modal->rect.h, 500.0f);
    const auto* add = f.h.find("account:add");
    ASSERT_TRUE(add);
    EXPECT_LE(add->rect.y + add->rect.h, modal->rect.y + modal->rect.h);
    EXPECT_TRUE(sends_only<msg::OpenSettings>(f.click("nav:settings")));
    EXPECT_TRUE(sends_only<msg::AddAccount>(f.click("account:add")));
}

TEST(Theme, NavIconsAreDarkOnTheLightTheme) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app.settings.legacyUi = legacy;
        f.app.settings.themeMode = "light";
        f.app.servers_open = false;
        f.draw();
        const auto* entry = f.h.find("nav:servers");
        ASSERT_TRUE(entry);
        // Legacy squares centre the icon; modern rows start with it.
        const float x = legacy ? entry->rect.x + entry->rect.w / 2 : entry->rect.x + 10 + 8;
        const float y = entry->rect.y + entry->rect.h / 2;
        int dark = 0;
        // Counts the pixels in the 13 by 13 square around the icon's centre whose three channels
        // are all below 90. More than 5 such pixels counts as a dark icon.
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                auto p = f.h.pixel(static_cast<int>(x) + dx, static_cast<int>(y) + dy);
                dark += p[0] < 90 && p[1] < 90 && p[2] < 90;
            }
        EXPECT_GT(dark, 5);
        // The window itself is light.
        auto bg = f.h.pixel(450, 300);
        // The three channels must sum above 540, that is an average above 180 per channel.
        EXPECT_GT(bg[0] + bg[1] + bg[2], 3 * 180);
    }
    // The theme mode is global UI state, so it is set back to dark for the tests that run after
    // this one.
    ui::set_theme_mode("dark");
}

}  // namespace
}  // namespace kestrune::testing
