#include "ui/kit/list.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "ui/kit/layout.hpp"

namespace kestrune::ui::kit {

namespace {

constexpr float NOT_MEASURED = std::numeric_limits<float>::quiet_NaN();

}  // namespace

std::size_t ListGeometry::line_at(float y) const {
    if (line_top.empty())
        return 0;
    auto it = std::upper_bound(line_top.begin(), line_top.end(), y);
    return it == line_top.begin() ? 0 : static_cast<std::size_t>(it - line_top.begin()) - 1;
}

ListMemory& ListMemory::of(const std::string& key) {
    // Only the window's thread lays out and draws.
    static std::unordered_map<std::string, std::unique_ptr<ListMemory>> memories;
    auto& memory = memories[key];
    if (!memory)
        memory = std::make_unique<ListMemory>();
    return *memory;
}

void ListMemory::forget_heights() {
    measured_.clear();
    measured_sum_ = 0;
    laid_.reset();
}

ListMemory::Shape ListMemory::shape_of(const Node& list) const {
    const float estimate = measured_.empty()
                               ? list.item_estimate
                               : static_cast<float>(measured_sum_ / static_cast<double>(measured_.size()));
    return Shape{heights_.size(),     geometry_.columns, geometry_.item_width, list.spacing, list.padding.top,
                 list.padding.bottom, estimate};
}

const ListGeometry& ListMemory::geometry(const Node& list, float inner_width) {
    ListGeometry& g = geometry_;
    if (list.cell_width > 0) {
        g.columns = grid_columns(inner_width, list.cell_width, list.spacing, list.min_columns, list.max_columns);
        g.item_width = list.cell_width;
    } else {
        g.columns = 1;
        g.item_width = inner_width;
    }
    // Heights hold at one width; ids of items long gone are dropped now and
    // then, so a list whose items change often does not grow its memory.
    if (g.item_width != width_ || measured_.size() > 4 * list.item_count + 1024) {
        forget_heights();
        width_ = g.item_width;
        std::fill(heights_.begin(), heights_.end(), NOT_MEASURED);
    }
    if (!follow_edits(list))
        ask_every_id(list);
    edits_version_.reset();
    if (list.item_edits)
        edits_version_ = list.item_edits->version();
    if (laid_ && *laid_ == shape_of(list))
        return g;
    return relayout(list);
}

void ListMemory::ask_every_id(const Node& list) {
    const std::size_t count = list.item_count;
    // Most frames show the items of the last at the same places: those keep
    // their heights without a look-up.
    const std::size_t kept = std::min(count, ids_.size());
    ids_.resize(count);
    heights_.resize(count, NOT_MEASURED);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t id = list.item_id ? list.item_id(i) : static_cast<std::uint64_t>(i);
        if (i < kept && ids_[i] == id && !std::isnan(heights_[i]))
            continue;
        ids_[i] = id;
        auto it = measured_.find(id);
        heights_[i] = it == measured_.end() ? NOT_MEASURED : it->second;
    }
    ids_asked_ += count;
    laid_.reset();
}

// The edits since the ids were last asked, played on the ids and heights
// kept: the items after an edit move with their heights, and only the ids
// of the items inserted or changed are asked. False when the edits do not
// reach back that far or say something of another list; an edit played
// before that moved an id with its height, which the full walk then keeps
// or asks again.
bool ListMemory::follow_edits(const Node& list) {
    if (!list.item_edits || !list.item_id || !edits_version_)
        return false;
    const ListJournal& edits = *list.item_edits;
    if (!edits.reaches(*edits_version_))
        return false;
    // Each edit moves what comes after it: past a share of the list, asking
    // every id again costs less.
    if (edits.count_since(*edits_version_) > std::max<std::size_t>(64, ids_.size() / 64))
        return false;
    std::vector<std::size_t> asked;
    bool fits = true;
    edits.since(*edits_version_, [&](const ListEdit& edit) {
        const std::size_t at = edit.at;
        if (!fits || at > ids_.size() || (at == ids_.size() && edit.kind != ListEdit::Kind::Insert)) {
            fits = false;
            return;
        }
        const auto offset = static_cast<std::ptrdiff_t>(at);
        switch (edit.kind) {
            case ListEdit::Kind::Insert:
                ids_.insert(ids_.begin() + offset, 0);
                heights_.insert(heights_.begin() + offset, NOT_MEASURED);
                for (auto& place : asked)
                    place += place >= at ? 1 : 0;
                asked.push_back(at);
                break;
            case ListEdit::Kind::Erase:
                ids_.erase(ids_.begin() + offset);
                heights_.erase(heights_.begin() + offset);
                std::erase(asked, at);
                for (auto& place : asked)
                    place -= place > at ? 1 : 0;
                break;
            case ListEdit::Kind::Change:
                if (std::find(asked.begin(), asked.end(), at) == asked.end())
                    asked.push_back(at);
                break;
        }
        laid_.reset();
    });
    if (!fits || ids_.size() != list.item_count)
        return false;
    for (const std::size_t at : asked) {
        const std::uint64_t id = list.item_id(at);
        ++ids_asked_;
        if (ids_[at] == id && !std::isnan(heights_[at]))
            continue;
        ids_[at] = id;
        auto it = measured_.find(id);
        heights_[at] = it == measured_.end() ? NOT_MEASURED : it->second;
        laid_.reset();
    }
    return true;
}

const ListGeometry& ListMemory::relayout(const Node& list) {
    ListGeometry& g = geometry_;
    const float estimate = measured_.empty()
                               ? list.item_estimate
                               : static_cast<float>(measured_sum_ / static_cast<double>(measured_.size()));
    const std::size_t count = heights_.size();
    const std::size_t columns = static_cast<std::size_t>(std::max(1, g.columns));
    const std::size_t lines = (count + columns - 1) / columns;
    g.line_top.resize(lines);
    g.line_height.resize(lines);
    float y = list.padding.top;
    for (std::size_t l = 0; l < lines; ++l) {
        float h = 0;
        for (std::size_t i = l * columns; i < std::min(count, (l + 1) * columns); ++i)
            h = std::max(h, std::isnan(heights_[i]) ? estimate : heights_[i]);
        g.line_top[l] = y;
        g.line_height[l] = h;
        y += h + (l + 1 < lines ? list.spacing : 0.0f);
    }
    g.content_height = y + list.padding.bottom;
    laid_ = shape_of(list);
    return g;
}

float ListMemory::content_height(const Node& list, float inner_width) {
    if (list.cell_width > 0 || width_ < 0)
        return geometry(list, inner_width).content_height;
    // Drawn at whole pixels (a width laid out at a fraction is the same one),
    // and measured within the scroll bar's strip when the items overflow.
    for (const float drawn : {inner_width, inner_width - list.scrollbar_width})
        if (std::fabs(drawn - width_) < 1.0f)
            return geometry(list, width_).content_height;
    const float count = static_cast<float>(list.item_count);
    return list.padding.vertical() + count * list.item_estimate + std::max(0.0f, count - 1) * list.spacing;
}

bool ListMemory::known(std::size_t item) const {
    return item < heights_.size() && !std::isnan(heights_[item]);
}

void ListMemory::measured(std::size_t item, float height) {
    if (item >= heights_.size())
        return;
    laid_.reset();
    auto [it, added] = measured_.try_emplace(ids_[item], height);
    if (!added)
        measured_sum_ -= it->second;
    it->second = height;
    measured_sum_ += height;
    heights_[item] = height;
}

}  // namespace kestrune::ui::kit
