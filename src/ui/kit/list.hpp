// Lists that build only what is in view: the heights of a list's items as
// they were measured, kept between frames under the list's key, and where
// each line of items lies in its content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/kit/element.hpp"

namespace kestrune::ui::kit {

// Items are laid in lines of `columns` cells (one item a line for a plain list).
struct ListGeometry {
    int columns = 1;
    float item_width = 0;         // the width each item is laid out in
    std::vector<float> line_top;  // content y of each line (padding included)
    std::vector<float> line_height;
    float content_height = 0;  // padding included

    std::size_t lines() const { return line_top.size(); }
    // The line at content y (the last one below the content's end).
    std::size_t line_at(float y) const;
};

class ListMemory {
  public:
    // One per key, for the life of the process: a list shown again finds
    // the heights it measured.
    static ListMemory& of(const std::string& key);

    // Where the lines of `list`'s items lie when it is `inner_width` wide
    // (within its padding and scroll bar). Asks every item's id, or, for a
    // list with edits, those of the items its edits since the last call
    // inserted or changed; an item whose id or width changed counts as not
    // measured.
    const ListGeometry& geometry(const Node& list, float inner_width);
    // After measuring (see measured): the lines again, with the ids asked
    // for by the last geometry().
    const ListGeometry& relayout(const Node& list);
    // The height a list that shrinks to its items takes at `inner_width`.
    // Layout asks at every width it tries (a column measures its children
    // unbounded first): only the width the items were measured at, or the
    // first, is remembered; any other is answered from the estimate, so that
    // trying it does not forget what was measured.
    float content_height(const Node& list, float inner_width);

    bool known(std::size_t item) const;
    float height(std::size_t item) const { return heights_[item]; }
    // Item `item` (of the last geometry()) is `height` tall at its width.
    void measured(std::size_t item, float height);

    // Item ids asked of the lists kept under this key so far.
    std::uint64_t ids_asked() const { return ids_asked_; }

  private:
    // What the lines were last laid out from, besides the ids and heights.
    struct Shape {
        std::size_t count = 0;
        int columns = 0;
        float item_width = 0, spacing = 0, top = 0, bottom = 0, estimate = 0;
        bool operator==(const Shape&) const = default;
    };

    void forget_heights();
    void ask_every_id(const Node& list);
    bool follow_edits(const Node& list);
    Shape shape_of(const Node& list) const;

    float width_ = -1;
    std::unordered_map<std::uint64_t, float> measured_;  // by item id, at width_
    double measured_sum_ = 0;
    std::vector<std::uint64_t> ids_;
    std::vector<float> heights_;  // NaN: not measured
    ListGeometry geometry_;
    // For a list with edits: the version of its edits that ids_ are of.
    std::optional<std::uint64_t> edits_version_;
    // geometry_ as the ids, heights and this shape make it.
    std::optional<Shape> laid_;
    std::uint64_t ids_asked_ = 0;
};

}  // namespace kestrune::ui::kit
