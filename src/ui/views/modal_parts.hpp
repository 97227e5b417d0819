// Pieces the sign-in, policy, beta-warning and ReplayMod cards share: the
// modal card itself, its centring in the page area, and a button holding one
// label. Styles capture values only, never the state: a tree may outlive the
// state it was built from.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ui/app/app.hpp"
#include "ui/kit/element.hpp"
#include "ui/style/styles.hpp"

namespace kestrune::views::parts {

using K = ui::kit::Kit<AppMessage>;

// `content` in a modal card (shadow while animations are on), carrying the
// card's test id.
inline Element modal_card(const LauncherApp& app, bool light, Element content, float padding, std::string test_id) {
    return K::container(std::move(content))
        .padding(ui::kit::Padding(padding))
        .style([shadow = app.settings.enableAnimations, light] { return ui::modal_card_style(shadow, light); })
        .test_id(std::move(test_id));
}

// The card centred in all the room it is given (the page area).
inline Element centred(Element card) {
    return K::container(K::column({std::move(card)})).width(ui::kit::FILL).height(ui::kit::FILL).center();
}

// A button holding `label` at `size`. With a width the label is centred in
// it; without one the button is as wide as its label.
inline Element label_button(std::string label, float size, std::optional<float> width = std::nullopt) {
    namespace kit = ui::kit;
    kit::Leaf text = kit::text(std::move(label)).size(size);
    if (!width)
        return K::button(std::move(text));
    return K::button(std::move(text.width(kit::FILL).text_align(kit::Align::Center))).width(*width);
}

}  // namespace kestrune::views::parts
