#include "ui/kit/element.hpp"

namespace kestrune::ui::kit {

Leaf text(std::string content) {
    Leaf l(Kind::Text);
    l.node()->text = std::move(content);
    return l;
}

Leaf space(Length width, Length height) {
    Leaf l(Kind::Space);
    l.width(width).height(height);
    return l;
}

Leaf image(ImageHandle handle) {
    Leaf l(Kind::Image);
    l.node()->image = std::move(handle);
    return l;
}

Leaf progress_bar(double min, double max, double value) {
    Leaf l(Kind::ProgressBar);
    Node& n = *l.node();
    n.range_min = min;
    n.range_max = max;
    n.value = value;
    l.width(FILL);
    return l;
}

Leaf canvas(std::function<void(const Painter&)> paint) {
    Leaf l(Kind::Canvas);
    l.node()->paint = std::move(paint);
    return l;
}

}  // namespace kestrune::ui::kit
