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
#include "html/parse_budget.h"
#include "html/parse_hooks.h"
#include "html/parse_state.h"
#include "html/parser_context.h"

namespace audiolist {

// Turns a page's UTF-8 text into a libxml2 tree. parse_with holds the whole text and can rewrite
// it and check it against the limits before the parser starts, while parse_first can feed the
// parser piece by piece from a PageText. Either way a ParseState built over a ParseBudget goes
// through run and then finish, which reads from that same state what has to be undone in the tree,
// so the state must outlive both calls.
Document Document::parse(std::string utf8, std::string_view stop_after, const ParseLimits& limits,
                         TreeFilter* filter) {
  return parse_with(std::move(utf8), stop_after, limits, filter, false);
}

bool PageText::form_feed_in(std::string_view text) noexcept {
  // Qualified because the member holds_form_feed would otherwise hide the namespace's function of
  // that name.
  return audiolist::holds_form_feed(text);
}

namespace {

// A whole text as a PageText.
class WholeText final : public PageText {
 public:
  explicit WholeText(std::string text) : text_(std::move(text)) {}
  bool empty() const override { return text_.empty(); }
  bool holds_form_feed() const override { return form_feed_in(text_); }
  bool next(std::string& out) override {
    // The text is a single piece, so the second call reports the end.
    if (given_) return false;
    out += text_;
    given_ = true;
    return true;
  }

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
  // Hiding references and counting attributes both work on the whole text, so either rule rules
  // out reading in pieces. An empty name gives nothing to stop at, and the whole tree is then
  // built.
  if (rules.hides_rejected_references || rules.attributes_cost_square || element.empty()) {
    std::string whole;
    while (text.next(whole)) {
    }
    return parse_with(std::move(whole), element, limits, nullptr, !element.empty());
  }
  if (text.empty()) return Document(nullptr);
  ParseBudget budget(limits);
  ParseState state(budget, text, CarriageReturns::for_page(text.holds_form_feed()),
                   {.stop_after = element, .tree = ParseState::Tree::before_element});
  Document document = run(state);
  // No references were hidden on this path: the rule that hides them was ruled out above.
  document.finish(state, false);
  return document;
}

Document Document::parse_with(std::string utf8, std::string_view stop_after,
                              const ParseLimits& limits, TreeFilter* filter, bool slim) {
  ParseBudget budget(limits);
  // libxml2 looks each named reference up in a table, and says nothing of
  // one inside an attribute value: references are counted here.
  budget.count(static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '&')));
  bool hidden = false;
  const libxml::Rules& rules = libxml::rules();
  const std::string text = rules.hides_rejected_references
                               ? hide_rejected_references(std::move(utf8), hidden)
                               : without_nul(std::move(utf8));
  // Measured after the rewrite, which can lengthen the text: "&#0;" grows from 4 bytes to 10, two
  // marks of 4 around "0;". A text too long gives a null root, as an empty one does, not an
  // exception.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return Document(nullptr);
  if (rules.attributes_cost_square) {
    if (const std::size_t most = most_attributes_in_a_tag(text, limits.attributes);
        most > limits.attributes) {
      throw PageRefused("有元素的属性多于 " + std::to_string(limits.attributes) + " 个");
    }
  }
  ParseState state(budget, text, CarriageReturns::for_text(text),
                   {.stop_after = stop_after,
                    .tree = slim ? ParseState::Tree::before_element : ParseState::Tree::whole,
                    .filter = filter});
  Document document = run(state);
  document.finish(state, hidden);
  return document;
}

Document Document::run(ParseState& state) {
  const ParserContext ctxt = new_parser_context(parse_hooks(), &state);
  // The result owns the tree before the error is looked at, so a rethrow frees what was built so
  // far.
  Document result(
      htmlCtxtReadIO(ctxt.get(), read_piece, close_text, &state, nullptr, "UTF-8", ParseOptions));
  if (state.error()) std::rethrow_exception(state.error());
  return result;
}

void Document::finish(const ParseState& state, bool hidden_references) {
  if (root() == nullptr) return;
  if (hidden_references) settle_references(root());
  state.carriage_returns().restore(root());
  // Blank text is reduced last, so that it is judged on the characters the two steps above have
  // put back.
  reduce_blank_text(root(), state.inside_kept_white_space());
}

}  // namespace audiolist
