// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
#include "site/book_page_filter.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "html/numeric_references.h"
#include "html/tree_queries.h"

namespace audiolist {

bool BookPageFilter::keeps(std::string_view element, std::string_view attribute) const {
  return attribute == "class" || (element == "img" && attribute == "alt");
}

void BookPageFilter::started(const xmlNode* element) {
  const std::string_view name = name_of(element);
  const bool sought = name == "img" || name == "span";
  open_.push_back({element, sought});
  if (!span_found_ && name == "span" && is_list_title(element)) {
    span_found_ = true;
    span_parent_ = element->parent;
  }
}

void BookPageFilter::ended(xmlNode* element) {
  // Elements close in the reverse order of their start; one that was never
  // seen starting is left whole.
  const auto at = std::find_if(open_.rbegin(), open_.rend(),
                               [&](const Open& open) { return open.element == element; });
  if (at == open_.rend()) return;
  bool holds_sought = false;
  for (auto it = open_.rbegin(); it != std::next(at); ++it) {
    holds_sought = holds_sought || it->holds_sought;
  }
  open_.erase(std::prev(at.base()), open_.end());
  if (!open_.empty()) open_.back().holds_sought = open_.back().holds_sought || holds_sought;
  if (!holds_sought && !is_counted(element)) drop_children(element);
}

// The class words as read_book will see them, once references are settled.
bool BookPageFilter::is_list_title(const xmlNode* span) {
  const auto cls = attribute(span, "class");
  if (!cls) return false;
  const std::string value = attribute_as_settled(*cls);
  const auto words = split_words(value);
  return std::find(words.begin(), words.end(), "gaosuxiazai") != words.end();
}

// The list and its first child, whose children read_book counts.
bool BookPageFilter::is_counted(const xmlNode* element) const {
  const xmlNode* list = span_parent_ != nullptr ? span_parent_->next : nullptr;
  return list != nullptr && (element == list || element == list->children);
}

}  // namespace audiolist
