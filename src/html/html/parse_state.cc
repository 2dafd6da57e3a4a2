// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/parse_state.h"

#include <algorithm>
#include <cstring>

#include "html/carriage_returns.h"

namespace audiolist {

namespace {

// What the budget looks at past a piece's end (parse_budget.cc: "</" or "<body").
constexpr std::size_t Lookahead = 8;
// The most handed over at once once the end tag of stop_after is: the parser
// asks for more before it reads what it holds, and would read on past the
// element's end through all it was given.
constexpr std::size_t NearEndPiece = 64;

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Where the first "</" + `name` (any case) in `text` ends, or npos.
std::size_t end_of_end_tag(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find("</"); at != std::string_view::npos;
       at = text.find("</", at + 1)) {
    const std::string_view rest = text.substr(at + 2, name.size());
    if (rest.size() == name.size() &&
        std::equal(rest.begin(), rest.end(), name.begin(), [](char a, char b) {
          return (is_ascii_upper(a) ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return at + 2 + name.size();
    }
  }
  return std::string_view::npos;
}

// Makes the source's text, a piece at a time, until `wanted` bytes are ready
// past the feed, or the end tag of stop_after is with a little after it, or
// the text has ended. A NUL, which would end the parser's input, becomes
// U+FFFD; a carriage return a form feed, where the parse says so.
void make_text(ParseState& state, std::size_t wanted) {
  ParseState::Feed& feed = state.feed;
  if (state.source_ended || feed.text.size() - feed.fed >= wanted) return;
  state.made.erase(0, feed.fed);
  feed.fed = 0;
  const bool watching = !state.near_end && !state.stop_after.empty();
  // Where the end tag is, with what the budget looks at after it, nothing
  // more is made; each piece is searched once, with the few bytes before it
  // in which a tag may have begun.
  const auto holds_end_tag = [&](std::size_t from) {
    const std::size_t end =
        end_of_end_tag(std::string_view(state.made).substr(from), state.stop_after);
    return end != std::string::npos && from + end + Lookahead <= state.made.size();
  };
  const std::size_t overlap = state.stop_after.size() + 2 + Lookahead;
  if (watching && holds_end_tag(0)) {
    feed.text = state.made;
    return;
  }
  std::string piece;
  while (state.made.size() < wanted) {
    const std::size_t searched = state.made.size() - std::min(state.made.size(), overlap);
    piece.clear();
    if (!feed.source->next(piece)) {
      state.source_ended = true;
      break;
    }
    const std::size_t appended = state.made.size();
    // libxml2 looks each named reference up in a table, and says nothing of
    // one inside an attribute value: references are counted as they are made.
    state.budget.count(static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '&')));
    for (std::size_t at = 0; at < piece.size();) {
      const std::size_t nul = piece.find('\0', at);
      state.made.append(piece, at, nul == std::string::npos ? std::string::npos : nul - at);
      if (nul == std::string::npos) break;
      state.made += "\xEF\xBF\xBD";
      at = nul + 1;
    }
    if (state.carriage_returns_as_form_feeds) carriage_returns_as_form_feeds(state.made, appended);
    if (watching && holds_end_tag(searched)) break;
  }
  feed.text = state.made;
}

}  // namespace

int read_piece(void* context, char* buffer, int length) noexcept {
  auto& state = *static_cast<ParseState*>(context);
  if (state.stopped || length <= 0) return 0;
  try {
    ParseState::Feed& feed = state.feed;
    std::size_t size = static_cast<std::size_t>(length);
    if (feed.source != nullptr) {
      if (state.near_end) size = std::min(size, NearEndPiece);
      make_text(state, size + Lookahead);
    }
    size = std::min(size, feed.text.size() - feed.fed);
    // Once the end tag of the element that ends the parse is in a piece, the
    // piece ends with it, and the rest comes in small pieces.
    if (feed.source != nullptr && !state.near_end && !state.stop_after.empty()) {
      const std::size_t end = end_of_end_tag(feed.text.substr(feed.fed, size), state.stop_after);
      if (end != std::string_view::npos) {
        size = end + 1 < size ? end + 1 : size;
        state.near_end = true;
      }
    }
    state.budget.handed_over(feed.text, feed.fed, size);
    std::memcpy(buffer, feed.text.data() + feed.fed, size);
    feed.fed += size;
    return static_cast<int>(size);
  } catch (...) {
    state.stop(std::current_exception());
    return 0;
  }
}

int close_text(void*) noexcept { return 0; }

}  // namespace audiolist
