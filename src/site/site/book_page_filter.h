// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// The slim tree of a book page: what read_book looks at, and no more.
#pragma once

#include <string_view>
#include <vector>

#include "html/html.h"

namespace audiolist {

// What read_book looks at: the first img.imgd and its alt, the first
// span.gaosuxiazai, the node after the span's parent (the list) and the
// children of the list's first child, which it counts. Below every other
// closed element, whatever holds no img or span is dropped as the parser goes,
// so that a list of thousands of chapter links does not stay in memory.
class BookPageFilter final : public TreeFilter {
 public:
  bool keeps(std::string_view element, std::string_view attribute) const override;
  void started(const xmlNode* element) override;
  void ended(xmlNode* element) override;

 private:
  struct Open {
    const xmlNode* element;
    bool holds_sought;  // an img or a span in its subtree, itself included
  };

  static bool is_list_title(const xmlNode* span);
  bool is_counted(const xmlNode* element) const;

  std::vector<Open> open_;
  bool span_found_ = false;
  const xmlNode* span_parent_ = nullptr;
};

}  // namespace audiolist
