// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/html.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "html/blank_text.h"
#include "html/carriage_returns.h"
#include "html/libxml_version.h"
#include "html/numeric_references.h"
#include "html/parse_hooks.h"
#include "html/parse_state.h"
#include "html/parser_context.h"

namespace audiolist {

Document Document::parse(std::string utf8, std::string_view stop_after, const ParseLimits& limits,
                         TreeFilter* filter) {
  return parse_with(std::move(utf8), stop_after, limits, filter, false);
}

bool PageText::form_feed_in(std::string_view text) noexcept {
  return audiolist::holds_form_feed(text);
}

bool PageText::carriage_return_or_form_feed_in(std::string_view text) noexcept {
  return text.find('\r') != std::string_view::npos || audiolist::holds_form_feed(text);
}

namespace {

// A whole text as a PageText.
class WholeText final : public PageText {
 public:
  explicit WholeText(std::string text) : text_(std::move(text)) {}
  bool empty() const override { return text_.empty(); }
  bool holds_form_feed() override { return form_feed_in(text_); }
  bool made_carriage_return_or_form_feed() const override {
    return given_ && carriage_return_or_form_feed_in(text_);
  }
  bool next(std::string& out) override {
    if (given_) return false;
    out += text_;
    given_ = true;
    return true;
  }
  void rewind() override { given_ = false; }

 private:
  std::string text_;
  bool given_ = false;
};

}  // namespace

Document Document::parse_first(std::string utf8, std::string_view element,
                               const ParseLimits& limits) {
  WholeText text(std::move(utf8));
  return parse_first(text, element, limits);
}

Document Document::parse_first(PageText& text, std::string_view element,
                               const ParseLimits& limits) {
  const libxml::Rules& rules = libxml::rules();
  if (rules.hides_rejected_references || rules.attributes_cost_square || element.empty()) {
    std::string whole;
    while (text.next(whole)) {
    }
    return parse_with(std::move(whole), element, limits, nullptr, !element.empty());
  }
  if (text.empty()) return Document(nullptr);
  const auto parse_text = [&](bool carriage_returns_as_form_feeds) {
    ParseState state(limits);
    state.stop_after = element;
    state.slim = true;
    state.building = false;
    state.carriage_returns_as_form_feeds = carriage_returns_as_form_feeds;
    state.feed.source = &text;
    return run(state);
  };
  if (!rules.keeps_carriage_returns_as_form_feeds) return parse_text(false);
  Document document = parse_text(true);
  // Where the page holds a form feed of its own, the tree could not tell it
  // from a carriage return: the page is read as it stands. That matters only
  // where the parser was given a carriage return or a form feed, and only
  // then need all of a page made as it is read be looked at.
  if (!text.made_carriage_return_or_form_feed() || !text.holds_form_feed()) return document;
  text.rewind();
  return parse_text(false);
}

Document Document::parse_with(std::string utf8, std::string_view stop_after,
                              const ParseLimits& limits, TreeFilter* filter, bool slim) {
  ParseState state(limits);
  state.slim = slim;
  state.building = !slim;
  state.stop_after = stop_after;
  state.filter = filter;
  // libxml2 looks each named reference up in a table, and says nothing of
  // one inside an attribute value: references are counted here.
  state.budget.count(static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '&')));
  bool hidden = false;
  const libxml::Rules& rules = libxml::rules();
  std::string text = rules.hides_rejected_references
                         ? hide_rejected_references(std::move(utf8), hidden)
                         : without_nul(std::move(utf8));
  if (rules.keeps_carriage_returns_as_form_feeds && !holds_form_feed(text)) {
    carriage_returns_as_form_feeds(text);
    state.carriage_returns_as_form_feeds = true;
  }
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return Document(nullptr);
  if (rules.attributes_cost_square) {
    if (const std::size_t most = most_attributes_in_a_tag(text, limits.attributes);
        most > limits.attributes) {
      throw PageRefused("有元素的属性多于 " + std::to_string(limits.attributes) + " 个");
    }
  }
  state.feed.text = text;
  state.hidden_references = hidden;
  return run(state);
}

Document Document::run(ParseState& state) {
  set_hooks(state);
  const ParserContext ctxt = new_parser_context(state.hooks, &state);
  Document result(
      htmlCtxtReadIO(ctxt.get(), read_piece, close_text, &state, nullptr, "UTF-8", ParseOptions));
  if (state.error) std::rethrow_exception(state.error);
  if (result.root() != nullptr) {
    if (state.hidden_references) settle_references(result.root());
    if (state.carriage_returns_as_form_feeds) restore_carriage_returns(result.root());
    reduce_blank_text(result.root(), state.watched_keeps_white_space);
  }
  return result;
}

}  // namespace audiolist
