// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// What one parse holds between libxml2's calls into the program: the text it
// is handed, whether it is stopped and why, and what the hooks
// (parse_hooks.h) decide by. Within the HTML layer only.
//
// The text goes to the parser through a read callback, as a file would, in
// the pieces it asks for. The callback is where a parse is stopped: once a
// hook has had enough, the hooks hand nothing more to the tree builder and
// the callback says the text has ended. The parser then reads out what it
// holds already and returns by itself; no field of its is touched, and
// nothing is freed under it.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "html/carriage_returns.h"
#include "html/html.h"
#include "html/parse_budget.h"

namespace audiolist {

class ParseState {
 public:
  // What reaches libxml2's tree builder.
  enum class Tree : unsigned char {
    whole,           // every event
    before_element,  // only a prefixed tag, until the first element named stop_after starts
    from_element,    // that element has started: every event
  };
  // What becomes of a frame whose content the parser gives as raw text.
  enum class Frames : unsigned char {
    read_as_markup,  // frame_content.h
    as_given,        // in a frame's content, which is not read twice over
  };
  struct Reading {
    // The parse ends once the first element of this name is closed.
    std::string_view stop_after;
    Tree tree = Tree::whole;
    TreeFilter* filter = nullptr;
    Frames frames = Frames::read_as_markup;
  };

  // A parse of `text`, held whole by the caller, or of the text `source`
  // makes, its pieces asked for as the parser reads; every part of it is
  // charged to `budget`.
  ParseState(ParseBudget& budget, std::string_view text, CarriageReturns carriage_returns,
             const Reading& reading);
  ParseState(ParseBudget& budget, PageText& source, CarriageReturns carriage_returns,
             const Reading& reading);
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;

  // The next piece for the parser, at most `size` bytes, into `buffer`; 0
  // once the text has ended or the parse is stopped.
  std::size_t hand_over(char* buffer, std::size_t size);

  bool stopped() const noexcept { return stopped_; }
  // Stops the parse; `why` (if any, and the first) is rethrown once the parser returns.
  void stop(std::exception_ptr why) noexcept;
  const std::exception_ptr& error() const noexcept { return error_; }

  ParseBudget& budget() noexcept { return budget_; }
  TreeFilter* filter() const noexcept { return reading_.filter; }
  Frames frames() const noexcept { return reading_.frames; }
  const CarriageReturns& carriage_returns() const noexcept { return carriage_returns_; }

  // An element named `name` starts: whether its start (and later its end)
  // goes to the tree builder.
  bool hands_start(std::string_view name, bool prefixed);
  // The builder has added `element`.
  void added(const xmlNode* element);
  // An element ends: whether its end goes to the builder.
  bool hands_end();
  // Whether text, comments and processing instructions go to the builder.
  bool hands_content() const noexcept { return reading_.tree != Tree::before_element; }
  // Whether closing `element` ends the parse.
  bool ends_parse(const xmlNode* element) const noexcept {
    return element != nullptr && element == watched_;
  }
  // Whether the first element named stop_after stands inside a pre or
  // textarea that the tree does not hold, and so keeps its white space.
  bool inside_kept_white_space() const noexcept { return watched_keeps_white_space_; }

 private:
  // Where stop_after's end tag is handed over, the pieces become small.
  enum class Pieces : unsigned char { as_asked, small };
  // For each open element of a tree built from stop_after's element on,
  // whether it went to the builder or, left out, whether it keeps white space
  // (pre, textarea), as the blank-text reduction must know of its ancestors.
  enum class Open : unsigned char { handed, left_out, left_out_keeping };

  void make_text(std::size_t wanted);

  ParseBudget& budget_;
  // The feed: `text_` from `fed_` on is what the parser has yet to get. Where
  // a `source_` makes the text, `text_` is a view of `made_`, which holds what
  // the parser has not had of it yet (and a little more, that a tag cut by a
  // piece's end is seen whole).
  std::string_view text_;
  std::size_t fed_ = 0;
  PageText* source_ = nullptr;
  std::string made_;
  bool source_ended_ = false;
  Pieces pieces_ = Pieces::as_asked;
  CarriageReturns carriage_returns_;

  bool stopped_ = false;
  std::exception_ptr error_;

  Reading reading_;
  const xmlNode* watched_ = nullptr;  // the first element named stop_after
  std::vector<Open> open_;
  std::size_t keeping_left_out_ = 0;  // open elements left out that keep white space
  bool watched_keeps_white_space_ = false;
};

// libxml2's read and close callbacks for the text of a ParseState.
int read_piece(void* state, char* buffer, int length) noexcept;
int close_text(void* state) noexcept;

}  // namespace audiolist
