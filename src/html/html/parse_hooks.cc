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

// Runs a hook's work unless the parse is stopped; what it throws stops it.
template <typename Work>
void guarded(void* ctx, Work&& work) noexcept {
  ParseState& state = state_of(ctx);
  if (state.stopped) return;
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
    const auto kept = [&](const xmlChar* attribute) {
      return state.filter == nullptr || prefixed ||
             state.filter->keeps(as_view(name), as_view(attribute));
    };
    std::size_t count = 0;
    bool rewrite = false;
    for (; atts != nullptr && atts[count * 2] != nullptr; ++count) {
      rewrite = rewrite || atts[count * 2 + 1] == nullptr || !kept(atts[count * 2]);
    }
    state.budget.count(1 + count);
    state.budget.opened(static_cast<std::size_t>(std::max(xmlSAX2GetLineNumber(ctx), 0)));
    if (state.slim) {
      // Before the element sought, only a prefixed tag goes to the builder:
      // its name in the tree is known only once it is made.
      const bool hand = state.building || prefixed || state.stop_after == as_view(name);
      if (!hand) {
        const bool keeping = as_view(name) == "pre" || as_view(name) == "textarea";
        state.open.push_back(keeping ? ParseState::Open::left_out_keeping
                                     : ParseState::Open::left_out);
        if (keeping) ++state.keeping_left_out;
        return;
      }
      state.open.push_back(ParseState::Open::handed);
    }
    const xmlNode* parent = current_node(ctx);
    if (!rewrite) {
      state.library.startElement(ctx, name, atts);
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
      state.library.startElement(ctx, name, fixed.data());
    }
    xmlNode* added = current_node(ctx);
    if (added == nullptr || added == parent) return;
    // A frame's content is shown to the filter once it is in the frame.
    if (state.filter != nullptr && !state.reading_frame) state.filter->started(added);
    // By its name in the tree, as first_element finds it: libxml2 names a
    // prefixed tag (<p:iframe>) by the part after the prefix.
    if (state.watched == nullptr && !state.stop_after.empty() &&
        state.stop_after == name_of(added)) {
      state.watched = added;
      state.building = true;
      state.watched_keeps_white_space = state.keeping_left_out > 0;
    }
  });
}

void end_element(void* ctx, const xmlChar* name) noexcept {
  guarded(ctx, [&](ParseState& state) {
    if (state.slim && !state.open.empty()) {
      const ParseState::Open closing = state.open.back();
      state.open.pop_back();
      if (closing == ParseState::Open::left_out_keeping) --state.keeping_left_out;
      if (closing != ParseState::Open::handed) {
        state.budget.closed();
        return;
      }
    }
    xmlNode* closing = current_node(ctx);
    state.library.endElement(ctx, name);
    if (closing != nullptr && !state.reading_frame && holds_raw_frame_text(closing)) {
      read_frame_as_markup(state, closing);
      if (state.error) return;
    }
    state.budget.closed();
    if (state.filter != nullptr && !state.reading_frame && closing != nullptr &&
        closing->type == XML_ELEMENT_NODE) {
      state.filter->ended(closing);
    }
    // The tree up to the end of this element is all that is wanted.
    if (closing != nullptr && closing == state.watched) state.stop(nullptr);
  });
}

void characters(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget.count(1);
    if (state.building) state.library.characters(ctx, text, length);
  });
}

void cdata_block(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget.count(1);
    if (state.building) state.library.cdataBlock(ctx, text, length);
  });
}

void comment(void* ctx, const xmlChar* text) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget.count(1);
    if (state.building) state.library.comment(ctx, text);
  });
}

void processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.budget.count(1);
    if (state.building) state.library.processingInstruction(ctx, target, data);
  });
}

}  // namespace

void set_hooks(ParseState& state) {
  xmlSAXHandler handler{};
  xmlSAX2InitHtmlDefaultSAXHandler(&handler);
  state.library = handler;
  handler.startElement = start_element;
  handler.endElement = end_element;
  handler.characters = characters;
  handler.cdataBlock = cdata_block;
  handler.comment = comment;
  handler.processingInstruction = processing_instruction;
  state.hooks = handler;
}

}  // namespace audiolist
