// How the items of a list changed, one edit at a time: a list of thousands
// whose items change a few at a time asks again for the ids of those alone
// (see Node::item_edits), where it would otherwise ask for every id on every
// frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/change_journal.hpp"

namespace kestrune::ui::kit {

struct ListEdit {
    enum class Kind : std::uint8_t {
        Insert,  // an item came in at `at`; those from there on moved one down
        Erase,   // the item at `at` went; those after it moved one up
        Change,  // the item at `at` may show something else
    };
    Kind kind;
    std::size_t at;  // the place when the edit was made
};

using ListJournal = ChangeJournal<ListEdit>;

}  // namespace kestrune::ui::kit
