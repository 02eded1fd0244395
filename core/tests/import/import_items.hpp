#pragma once
// The import tests' lists of items, written as the items in order.

#include <utility>
#include <vector>

#include "import/import_item.hpp"

namespace tarnwick::testing {

template <class... Items>
std::vector<imports::ImportItem> items_of(Items... items)
{
    std::vector<imports::ImportItem> list;
    (list.push_back(std::move(items)), ...);
    return list;
}

}  // namespace tarnwick::testing
