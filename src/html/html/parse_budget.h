// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// What one parse has spent of its page's limits (parse_limits.h), charged as
// the parser goes.
//
// What an end tag (or a body start tag) costs is the number of elements open
// when the parser reads it, which the hooks see only for the tags that close
// something. So each is charged the most elements open from the hand-over of
// its piece of text (the parser cannot read it before) until the parser's
// line has passed the piece's end (it has surely read it then): never less
// than the search it caused, whatever the parser holds ahead. The charge is
// checked whenever it grows.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

#include "html/parse_limits.h"

namespace audiolist {

class ParseBudget {
 public:
  explicit ParseBudget(const ParseLimits& limits) : limits_(limits) {}

  // `more` items (elements, attributes, text, comments, references) are read.
  void count(std::size_t more);

  // The bytes of `text` from `from` on, `size` of them, are handed to the
  // parser; a tag cut by the piece's end is seen in the whole text.
  void handed_over(std::string_view text, std::size_t from, std::size_t size);

  // An element opens while the parser is on `parser_line`.
  void opened(std::size_t parser_line);
  void closed() noexcept {
    if (depth_ > 0) --depth_;
  }

  std::size_t depth() const noexcept { return depth_; }
  // Sets the depth back after a text read in an element's place.
  void set_depth(std::size_t depth) noexcept { depth_ = depth; }

 private:
  // A piece of text with end tags or body start tags, not yet surely read.
  // most_open only grows, and is never larger for a later piece.
  struct Piece {
    std::size_t searches;   // end tags and body start tags in it
    std::size_t end_line;   // the line its end is on
    std::size_t most_open;  // the most elements open since it was handed over
  };

  void charge(std::size_t more);
  // The parser is on `parser_line`, so every piece ending on an earlier line is read.
  void read_up_to(std::size_t parser_line);

  ParseLimits limits_;
  std::size_t items_ = 0;
  std::size_t depth_ = 0;
  std::deque<Piece> unread_;
  // Line breaks are counted at every line feed and every carriage return, so
  // a line here never starts after the parser's line of that number.
  std::size_t line_ = 1;  // of the next byte handed over
  std::size_t charged_ = 0;
};

}  // namespace audiolist
