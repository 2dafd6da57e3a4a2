// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/blank_text.h"

#include <algorithm>
#include <string_view>

#include "html/tree_queries.h"
#include "html/tree_walk.h"

namespace audiolist {
namespace {

bool keeps_white_space(const xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE) return false;
  auto name = name_of(node);
  return name == "pre" || name == "textarea";
}

bool is_ascii_space(char c) { return AsciiSpace.find(c) != std::string_view::npos; }

}  // namespace

void reduce_blank_text(xmlNode* top, bool kept) {
  if (kept) return;
  // Counts the open pre and textarea elements instead of flagging one: with a textarea inside a
  // pre, the inner end only takes the count from 2 to 1, so later text in the pre still keeps its
  // white space.
  int keeping = 0;
  walk_tree(
      top,
      [&](xmlNode* node) {
        if (keeps_white_space(node)) ++keeping;
        const bool is_text = node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
        if (!is_text || keeping > 0 || node->content == nullptr) return;
        const std::string_view text(reinterpret_cast<const char*>(node->content));
        // all_of holds for an empty range, so without the first test an empty node would become a
        // blank. Three blanks become one; a blank, a line feed and a blank become the line feed
        // alone.
        if (!text.empty() && std::all_of(text.begin(), text.end(), is_ascii_space)) {
          const char* reduced = text.find('\n') != std::string_view::npos ? "\n" : " ";
          if (text != reduced) xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(reduced));
        }
      },
      [&](xmlNode* element) {
        if (keeps_white_space(element)) --keeping;
      });
}

}  // namespace audiolist
