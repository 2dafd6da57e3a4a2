// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/frame_content.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <memory>
#include <new>
#include <string>

#include "html/libxml_version.h"
#include "html/parse_hooks.h"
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

}  // namespace

// The frame's text is parsed by a state of its own, nested as deep as the
// frame and charged to the page's budget, with the page's own parse left as
// it is. It runs while the page's parser is in the frame's end-tag handler,
// so that the page's filter sees the content before the frame's parent ends.
// libxml2 closes the content's own root as well, so the depth is set back
// afterwards; an end that closes that root (a misplaced <html/> does) reaches
// the builder, as in the whole tree.
void read_frame_as_markup(ParseState& page, xmlNode* frame) {
  std::string text;
  for (const xmlNode* child = frame->children; child != nullptr; child = child->next) {
    text += text_of(child);
  }
  drop_children(frame);

  ParseBudget& budget = page.budget();
  const std::size_t depth = budget.depth();
  // The text comes from the tree, its carriage returns already as the page's go over.
  ParseState::Reading reading;
  reading.frames = ParseState::Frames::as_given;
  ParseState state(budget, text, CarriageReturns::as_written(), reading);
  const ParserContext ctxt = new_parser_context(parse_hooks(), &state);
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
  std::unique_ptr<xmlNode, NodeListFree> content(xmlCtxtParseContent(ctxt.get(), input, frame, 0));
  budget.set_depth(depth);
  if (state.error()) {
    page.stop(state.error());
    return;
  }
  if (content == nullptr) return;
  if (xmlAddChildList(frame, content.get()) == nullptr) throw std::bad_alloc();
  content.release();
  // Shown to the filter as the parser would have: each element started in
  // document order, ended once its children are done (the filter may drop
  // them then).
  if (TreeFilter* filter = page.filter()) {
    walk_tree(
        frame,
        [&](xmlNode* node) {
          if (node->type == XML_ELEMENT_NODE) filter->started(node);
        },
        [&](xmlNode* element) { filter->ended(element); });
  }
}
#else
// Built with older headers, the program links libxml2.so.2: releases before
// 2.14, none of which hands a frame's content over as text (2.14 and later are
// libxml2.so.16).
void read_frame_as_markup(ParseState&, xmlNode*) {}
#endif

}  // namespace audiolist
