// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/frame_content.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "html/libxml_version.h"
#include "html/parser_context.h"
#include "html/tree_queries.h"
#include "html/tree_walk.h"

namespace audiolist {

bool holds_raw_frame_text(const xmlNode* element) {
  if (element->type != XML_ELEMENT_NODE || name_of(element) != "iframe") return false;
  if (element->children == nullptr) return false;
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (child->type != XML_CDATA_SECTION_NODE) return false;
  }
  return true;
}

#if AUDIOLIST_LIBXML_PARSE_CONTENT
namespace {

struct NodeListFree {
  void operator()(xmlNode* list) const noexcept { xmlFreeNodeList(list); }
};

// The hooks read the frame's text in place of the page's until it is parsed,
// nested as deep as the frame. libxml2 closes the content's own root as well,
// so the depth is set back afterwards. The content's elements are the slim
// tree's open elements meanwhile, below its root, which libxml2 opens without
// a start tag: an end that closes the root (a misplaced <html/> does) reaches
// the builder as in the whole tree, not an element of the page's.
class FrameFeed {
 public:
  FrameFeed(ParseState& state, std::string_view frame_text)
      : state_(state),
        page_(state.feed),
        depth_(state.budget.depth()),
        page_open_(std::move(state.open)) {
    state_.feed = ParseState::Feed{frame_text, 0, nullptr};
    state_.reading_frame = true;
    state_.open.assign(1, ParseState::Open::handed);
  }
  FrameFeed(const FrameFeed&) = delete;
  FrameFeed& operator=(const FrameFeed&) = delete;
  ~FrameFeed() {
    state_.feed = page_;
    state_.budget.set_depth(depth_);
    state_.reading_frame = false;
    state_.open = std::move(page_open_);
  }

 private:
  ParseState& state_;
  ParseState::Feed page_;
  std::size_t depth_;
  std::vector<ParseState::Open> page_open_;
};

}  // namespace

void read_frame_as_markup(ParseState& state, xmlNode* frame) {
  std::string text;
  for (const xmlNode* child = frame->children; child != nullptr; child = child->next) {
    text += text_of(child);
  }
  drop_children(frame);

  std::unique_ptr<xmlNode, NodeListFree> content;
  {
    const FrameFeed feed(state, text);
    const ParserContext ctxt = new_parser_context(state.hooks, &state);
    htmlCtxtSetOptions(ctxt.get(), ParseOptions);
    // Read through read_piece, as the page is; the parse takes the input over.
    xmlParserInputPtr input =
        xmlNewInputFromIO(nullptr, read_piece, close_text, &state, xmlParserInputFlags{});
    if (input == nullptr) throw std::bad_alloc();
    // UTF-8, as the page: an input of no stated encoding would be read as a
    // charset its text names, or else as ISO-8859-1.
    xmlCharEncodingHandlerPtr utf8 = nullptr;
    if (xmlLookupCharEncodingHandler(XML_CHAR_ENCODING_UTF8, &utf8) != XML_ERR_OK ||
        xmlInputSetEncodingHandler(input, utf8) != XML_ERR_OK) {
      xmlFreeInputStream(input);
      throw std::bad_alloc();
    }
    content.reset(xmlCtxtParseContent(ctxt.get(), input, frame, 0));
  }
  if (state.error || content == nullptr) return;
  if (xmlAddChildList(frame, content.get()) == nullptr) throw std::bad_alloc();
  content.release();
  // Shown to the filter as the parser would have: each element started in
  // document order, ended once its children are done (the filter may drop
  // them then).
  if (state.filter != nullptr) {
    TreeFilter& filter = *state.filter;
    walk_tree(
        frame,
        [&](xmlNode* node) {
          if (node->type == XML_ELEMENT_NODE) filter.started(node);
        },
        [&](xmlNode* element) { filter.ended(element); });
  }
}
#else
// Built with older headers, the program links libxml2.so.2: releases before
// 2.14, none of which hands a frame's content over as text (2.14 and later are
// libxml2.so.16).
void read_frame_as_markup(ParseState&, xmlNode*) {}
#endif

}  // namespace audiolist
