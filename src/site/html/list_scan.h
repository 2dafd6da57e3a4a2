// Finds, in a page's UTF-8 text, a long run of list items written alike: a
// reader that only counts them need not have the parser build each one.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace audiolist {

// A ul or ol element whose content starts with `items` list items written
// alike: each "<li>", then text and a few inline elements, then "</li>", with
// the same elements and attribute names in the same order and text in the
// same places, and nothing between two items. Offsets are into the text.
//
// The scan only says where such items stand. Whether the parser reads the
// first of them as an item of that list is for the parse to check; items
// alike that follow it in the same place are then read just as it is.
struct ItemRun {
  std::string_view list;         // "ul" or "ol"
  std::size_t list_tag_end = 0;  // the '>' that ends the list's start tag
  std::size_t first_end = 0;     // just past the first item's end tag
  std::size_t end = 0;           // just past the last item's end tag
  std::size_t items = 0;         // two or more
  // The most attributes in one start tag of an item. Every tag of the items
  // ends within them, and no "<" there stands in an attribute value.
  std::size_t most_attributes = 0;
};

// The run of the most items in the text (the first of the longest), or
// nothing where no list starts with two items alike.
std::optional<ItemRun> longest_item_run(std::string_view utf8);

}  // namespace audiolist
