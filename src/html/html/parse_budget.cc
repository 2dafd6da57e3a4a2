// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/parse_budget.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace audiolist {
namespace {

// End tags and body start tags among the "<"s from `from` to `to`, looked at
// in the whole text, so that one cut by the end of a piece is still seen.
std::size_t searches_in(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (std::size_t at = text.find('<', from); at < to; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at + 1, 4);
    if (!rest.empty() && rest[0] == '/') {
      ++n;
    } else if (starts_with_ascii_word(rest, "body")) {
      ++n;
    }
  }
  return n;
}

}  // namespace

void ParseBudget::count(std::size_t more) {
  items_ += more;
  if (items_ > limits_.items) {
    throw PageRefused("元素、属性、文字片段、注释与引用合计多于 " + std::to_string(limits_.items) +
                      " 个");
  }
}

void ParseBudget::charge(std::size_t more) {
  charged_ += more;
  if (charged_ > limits_.stray_search) {
    throw PageRefused("结束标签过多：为它们查找的打开元素合计可能多于 " +
                      std::to_string(limits_.stray_search));
  }
}

void ParseBudget::read_up_to(std::size_t parser_line) {
  while (!unread_.empty() && unread_.front().end_line < parser_line) unread_.pop_front();
}

void ParseBudget::handed_over(std::string_view text, std::size_t from, std::size_t size) {
  const std::string_view piece = text.substr(from, size);
  line_ += static_cast<std::size_t>(
      std::count_if(piece.begin(), piece.end(), [](char c) { return c == '\n' || c == '\r'; }));
  const std::size_t searches = searches_in(text, from, from + size);
  if (searches == 0) return;
  unread_.push_back({searches, line_, depth_});
  charge(searches * depth_);
}

void ParseBudget::opened(std::size_t parser_line) {
  ++depth_;
  if (depth_ > limits_.depth) {
    throw PageRefused("元素嵌套多于 " + std::to_string(limits_.depth) + " 层");
  }
  read_up_to(parser_line);
  for (auto piece = unread_.rbegin(); piece != unread_.rend() && piece->most_open < depth_;
       ++piece) {
    const std::size_t more = piece->searches * (depth_ - piece->most_open);
    piece->most_open = depth_;
    charge(more);
  }
}

}  // namespace audiolist
