// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/parse_state.h"

#include <algorithm>
#include <cstring>

#include "html/numeric_references.h"
#include "html/tree_queries.h"

namespace audiolist {

namespace {

// What the budget looks at past a piece's end (parse_budget.cc: "</" or "<body").
constexpr std::size_t Lookahead = 8;
// The most handed over at once once the end tag of stop_after is: the parser
// asks for more before it reads what it holds, and would read on past the
// element's end through all it was given.
constexpr std::size_t SmallPiece = 64;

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

}  // namespace

ParseState::ParseState(ParseBudget& budget, std::string_view text, CarriageReturns carriage_returns,
                       const Reading& reading)
    : budget_(budget), text_(text), carriage_returns_(carriage_returns), reading_(reading) {}

ParseState::ParseState(ParseBudget& budget, PageText& source, CarriageReturns carriage_returns,
                       const Reading& reading)
    : budget_(budget), source_(&source), carriage_returns_(carriage_returns), reading_(reading) {}

void ParseState::stop(std::exception_ptr why) noexcept {
  if (why && !error_) error_ = why;
  stopped_ = true;
}

// Makes the source's text, a piece at a time, until `wanted` bytes are ready
// past the feed, or the end tag of stop_after is with a little after it, or
// the text has ended, NUL as U+FFFD (numeric_references.h).
void ParseState::make_text(std::size_t wanted) {
  if (source_ended_ || text_.size() - fed_ >= wanted) return;
  made_.erase(0, fed_);
  fed_ = 0;
  const std::string_view stop_after = reading_.stop_after;
  const bool watching = pieces_ == Pieces::as_asked && !stop_after.empty();
  // Where the end tag is, with what the budget looks at after it, nothing
  // more is made; each piece is searched once, with the few bytes before it
  // in which a tag may have begun.
  const auto holds_end_tag = [&](std::size_t from) {
    const std::size_t end = end_of_end_tag(std::string_view(made_).substr(from), stop_after);
    return end != std::string::npos && from + end + Lookahead <= made_.size();
  };
  const std::size_t overlap = stop_after.size() + 2 + Lookahead;
  if (watching && holds_end_tag(0)) {
    text_ = made_;
    return;
  }
  std::string piece;
  while (made_.size() < wanted) {
    const std::size_t searched = made_.size() - std::min(made_.size(), overlap);
    piece.clear();
    if (!source_->next(piece)) {
      source_ended_ = true;
      break;
    }
    // libxml2 looks each named reference up in a table, and says nothing of
    // one inside an attribute value: references are counted as they are made.
    budget_.count(static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '&')));
    append_without_nul(made_, piece);
    if (watching && holds_end_tag(searched)) break;
  }
  text_ = made_;
}

std::size_t ParseState::hand_over(char* buffer, std::size_t size) {
  if (stopped_) return 0;
  if (source_ != nullptr) {
    if (pieces_ == Pieces::small) size = std::min(size, SmallPiece);
    make_text(size + Lookahead);
  }
  size = std::min(size, text_.size() - fed_);
  // Once the end tag of the element that ends the parse is in a piece, the
  // piece ends with it, and the rest comes in small pieces.
  if (source_ != nullptr && pieces_ == Pieces::as_asked && !reading_.stop_after.empty()) {
    const std::size_t end = end_of_end_tag(text_.substr(fed_, size), reading_.stop_after);
    if (end != std::string_view::npos) {
      size = std::min(size, end + 1);
      pieces_ = Pieces::small;
    }
  }
  budget_.handed_over(text_, fed_, size);
  std::memcpy(buffer, text_.data() + fed_, size);
  carriage_returns_.hand_over(buffer, size);
  fed_ += size;
  return size;
}

bool ParseState::hands_start(std::string_view name, bool prefixed) {
  if (reading_.tree == Tree::whole) return true;
  // Before the element sought, only a prefixed tag goes to the builder: its
  // name in the tree is known only once it is made.
  if (reading_.tree == Tree::before_element && !prefixed && name != reading_.stop_after) {
    const bool keeping = name == "pre" || name == "textarea";
    open_.push_back(keeping ? Open::left_out_keeping : Open::left_out);
    if (keeping) ++keeping_left_out_;
    return false;
  }
  open_.push_back(Open::handed);
  return true;
}

void ParseState::added(const xmlNode* element) {
  // By its name in the tree, as first_element finds it: libxml2 names a
  // prefixed tag (<p:iframe>) by the part after the prefix.
  if (watched_ != nullptr || reading_.stop_after.empty() ||
      reading_.stop_after != name_of(element)) {
    return;
  }
  watched_ = element;
  watched_keeps_white_space_ = keeping_left_out_ > 0;
  if (reading_.tree == Tree::before_element) reading_.tree = Tree::from_element;
}

bool ParseState::hands_end() {
  if (reading_.tree == Tree::whole || open_.empty()) return true;
  const Open closing = open_.back();
  open_.pop_back();
  if (closing == Open::left_out_keeping) --keeping_left_out_;
  return closing == Open::handed;
}

int read_piece(void* context, char* buffer, int length) noexcept {
  auto& state = *static_cast<ParseState*>(context);
  if (length <= 0) return 0;
  try {
    return static_cast<int>(state.hand_over(buffer, static_cast<std::size_t>(length)));
  } catch (...) {
    state.stop(std::current_exception());
    return 0;
  }
}

int close_text(void*) noexcept { return 0; }

}  // namespace audiolist
