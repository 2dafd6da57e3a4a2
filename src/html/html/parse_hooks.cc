// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/parse_hooks.h"

#include <libxml/SAX2.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "html/frame_content.h"
#include "html/parser_context.h"
#include "html/tree_queries.h"

namespace audiolist {
namespace {

std::string_view as_view(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

ParseState& state_of(void* ctx) { return *static_cast<ParseState*>(context_state(ctx)); }

// libxml2's own handlers, which build the tree.
const xmlSAXHandler& library() {
  static const xmlSAXHandler handler = [] {
    xmlSAXHandler own{};
    xmlSAX2InitHtmlDefaultSAXHandler(&own);
    return own;
  }();
  return handler;
}

// Runs a hook's work unless the parse is stopped; what it throws stops it.
template <typename Work>
void guarded(void* ctx, Work&& work) noexcept {
  ParseState& state = state_of(ctx);
  if (state.stopped()) return;
  try {
    work(state);
  } catch (...) {
    state.stop(std::current_exception());
  }
}

// libxml2 gives a valueless boolean attribute (checked, selected) its own
// name as value; the tree gives every valueless attribute the empty value.
void start_element(void* ctx, const xmlChar* name, const xmlChar** atts) noexcept {
  guarded(ctx, [&](ParseState& state) {
    static const xmlChar empty[] = "";
    // libxml2 names a prefixed tag (<p:img>) by the part after the prefix,
    // which is known only once the element is made: it keeps every attribute.
    const bool prefixed = as_view(name).find(':') != std::string_view::npos;
    TreeFilter* filter = state.filter();
    const auto kept = [&](const xmlChar* attribute) {
      return filter == nullptr || prefixed || filter->keeps(as_view(name), as_view(attribute));
    };
    std::size_t count = 0;
    bool rewrite = false;
    for (; atts != nullptr && atts[count * 2] != nullptr; ++count) {
      rewrite = rewrite || atts[count * 2 + 1] == nullptr || !kept(atts[count * 2]);
    }
    state.budget().count(1 + count);
    state.budget().opened(static_cast<std::size_t>(std::max(xmlSAX2GetLineNumber(ctx), 0)));
    if (!state.hands_start(as_view(name), prefixed)) return;
    const xmlNode* parent = current_node(ctx);
    if (!rewrite) {
      library().startElement(ctx, name, atts);
    } else {
      std::vector<const xmlChar*> fixed;
      fixed.reserve(count * 2 + 2);
      for (std::size_t i = 0; atts[i] != nullptr; i += 2) {
        if (!kept(atts[i])) continue;
        fixed.push_back(atts[i]);
        fixed.push_back(atts[i + 1] != nullptr ? atts[i + 1] : empty);
      }
      // libxml2 reads the value after the last name too, so a pair of nulls ends the list.
      fixed.push_back(nullptr);
      fixed.push_back(nullptr);
      library().startElement(ctx, name, fixed.data());
    }
    xmlNode* added = current_node(ctx);
    if (added == nullptr || added == parent) return;
    // In a frame's content there is no filter: it is shown the content once
    // the frame holds it (frame_content.h).
    if (filter != nullptr) filter->started(added);
    state.added(added);
  });
}

void end_element(void* ctx, const xmlChar* name) noexcept {
  guarded(ctx, [&](ParseState& state) {
    if (!state.hands_end()) {
      state.budget().closed();
      return;
    }
    xmlNode* closing = current_node(ctx);
    library().endElement(ctx, name);
    if (closing != nullptr && state.frames() == ParseState::Frames::read_as_markup &&
        holds_raw_frame_text(closing)) {
      read_frame_as_markup(state, closing);
      if (state.stopped()) return;
    }
    state.budget().closed();
    if (state.filter() != nullptr && closing != nullptr && closing->type == XML_ELEMENT_NODE) {
      state.filter()->ended(closing);
    }
    // The tree up to the end of this element is all that is wanted.
    if (state.ends_parse(closing)) state.stop(nullptr);
  });
}

void characters(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget().count(1);
    if (state.hands_content()) library().characters(ctx, text, length);
  });
}

void cdata_block(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget().count(1);
    if (state.hands_content()) library().cdataBlock(ctx, text, length);
  });
}

void comment(void* ctx, const xmlChar* text) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget().count(1);
    if (state.hands_content()) library().comment(ctx, text);
  });
}

void processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget().count(1);
    if (state.hands_content()) library().processingInstruction(ctx, target, data);
  });
}

}  // namespace

const xmlSAXHandler& parse_hooks() {
  static const xmlSAXHandler hooks = [] {
    xmlSAXHandler handler = library();
    handler.startElement = start_element;
    handler.endElement = end_element;
    handler.characters = characters;
    handler.cdataBlock = cdata_block;
    handler.comment = comment;
    handler.processingInstruction = processing_instruction;
    return handler;
  }();
  return hooks;
}

}  // namespace audiolist
