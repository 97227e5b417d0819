/*
 * Names each element Kind for dumps and tests, and builds the message-free leaves. Each builder
 * makes a fresh node of one kind, fills the fields that kind reads through edit(), and returns it
 * by value. The caller can then chain Builder setters onto it.
 */
#include "ui/kit/element.hpp"

namespace kestrune::ui::kit {

// Every enumerator has a case. The empty string after the switch is reached only for a value
// outside the enum.
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Space:
            return "space";
        case Kind::Text:
            return "text";
        case Kind::Image:
            return "image";
        case Kind::Row:
            return "row";
        case Kind::Column:
            return "column";
        case Kind::Container:
            return "container";
        case Kind::Button:
            return "button";
        case Kind::MouseArea:
            return "mouse_area";
        case Kind::Scrollable:
            return "scrollable";
        case Kind::TextInput:
            return "text_input";
        case Kind::PickList:
            return "pick_list";
        case Kind::Toggler:
            return "toggler";
        case Kind::Slider:
            return "slider";
        case Kind::ProgressBar:
            return "progress_bar";
        case Kind::Canvas:
            return "canvas";
        case Kind::Grid:
            return "grid";
        case Kind::List:
            return "list";
    }
    return "";
}

Leaf text(std::string content) {
    Leaf l(Kind::Text);
    // A freshly made leaf holds the only reference to its node, so edit() here never copies it.
    l.edit().text = std::move(content);
    return l;
}

Leaf space(Length width, Length height) {
    Leaf l(Kind::Space);
    l.width(width).height(height);
    return l;
}

Leaf image(ImageHandle handle) {
    Leaf l(Kind::Image);
    l.edit().image = std::move(handle);
    return l;
}

Leaf progress_bar(double min, double max, double value) {
    Leaf l(Kind::ProgressBar);
    Node& n = l.edit();
    n.range_min = min;
    n.range_max = max;
    n.value = value;
    // The range is set first, then the width. The bar fills its row unless the caller chains
    // width() again.
    l.width(FILL);
    return l;
}

Leaf canvas(std::function<void(const Painter&)> paint) {
    Leaf l(Kind::Canvas);
    l.edit().paint = std::move(paint);
    return l;
}

}  // namespace kestrune::ui::kit
