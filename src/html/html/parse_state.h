// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// What one parse holds between libxml2's calls into the program: the text it
// is fed, whether it is stopped and why, and what the hooks (parse_hooks.h)
// need. Within the HTML layer only.
//
// The text goes to the parser through a read callback, as a file would, in
// the pieces it asks for. The callback is where a parse is stopped: once a
// hook has had enough, the hooks hand nothing more to the tree builder and
// the callback says the text has ended. The parser then reads out what it
// holds already and returns by itself; no field of its is touched, and
// nothing is freed under it.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"
#include "html/parse_budget.h"

namespace audiolist {

struct ParseState {
  explicit ParseState(const ParseLimits& limits) : budget(limits) {}

  // The feed: `text` from `fed` on is what the parser has yet to get. Where
  // a `source` makes the text, `text` is a view of `made`, which holds what
  // the parser has not had of it yet (and a little more, that a tag cut by a
  // piece's end is seen whole).
  struct Feed {
    std::string_view text;
    std::size_t fed = 0;
    PageText* source = nullptr;
  };
  Feed feed;
  std::string made;
  bool source_ended = false;
  bool near_end = false;  // the end tag of stop_after is handed over: small pieces now
  // The stop, and the failure that caused it, rethrown once the parser returns.
  bool stopped = false;
  std::exception_ptr error;
  bool hidden_references = false;  // the tree needs settle_references
  // Each carriage return goes over as a form feed, and comes back in the
  // tree (carriage_returns.h).
  bool carriage_returns_as_form_feeds = false;

  ParseBudget budget;
  std::string_view stop_after;
  TreeFilter* filter = nullptr;
  xmlSAXHandler library{};  // libxml2's own handlers, which the hooks hand on to
  xmlSAXHandler hooks{};    // the handlers a parse is given (parse_hooks.h)
  bool reading_frame = false;        // the text is a frame's content (frame_content.h)
  const xmlNode* watched = nullptr;  // the first element named stop_after
  // With `slim`, nothing before the first element named stop_after reaches
  // the tree builder: `building` tells whether it has come; `open` holds, for
  // each open element, whether it went to the builder (its end then goes
  // there too) or, left out, whether it keeps white space (pre, textarea), as
  // the blank-text reduction must know of the element's ancestors.
  enum class Open : unsigned char { handed, left_out, left_out_keeping };
  bool slim = false;
  bool building = true;
  std::vector<Open> open;
  std::size_t keeping_left_out = 0;  // open elements left out that keep white space
  bool watched_keeps_white_space = false;  // when `watched` started, one was open

  void stop(std::exception_ptr why) {
    if (why && !error) error = why;
    stopped = true;
  }
};

// libxml2's read and close callbacks for the text of a ParseState.
int read_piece(void* state, char* buffer, int length) noexcept;
int close_text(void* state) noexcept;

}  // namespace audiolist
