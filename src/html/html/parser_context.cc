// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/parser_context.h"

#include <new>

#include "html/libxml_version.h"

namespace audiolist {

// Each function comes from the release that added it (its own headers show
// it). Before those releases libxml2 offers no function for two of these, and
// its documentation gives the field as the way: before 2.11 a context takes
// handlers of its own only in its `sax` block (htmlCreatePushParserCtxt takes
// them, but leaves the context a push parser, which a pull read such as
// htmlCtxtReadIO does not undo), and before 2.14 `_private` is the field
// "for user data, libxml won't touch it". Those two writes stay for those
// releases; every other field is only read, and none that is deprecated.
ParserContext new_parser_context(const xmlSAXHandler& handler, void* state) {
#if AUDIOLIST_LIBXML_SAX_CONTEXT
  ParserContext ctxt(htmlNewSAXParserCtxt(&handler, nullptr));
#else
  ParserContext ctxt(htmlNewParserCtxt());
  if (ctxt) *ctxt->sax = handler;
#endif
  if (!ctxt) throw std::bad_alloc();
#if AUDIOLIST_LIBXML_CONTEXT_PRIVATE
  xmlCtxtSetPrivate(ctxt.get(), state);
#else
  ctxt->_private = state;
#endif
  return ctxt;
}

void* context_state(void* ctx) {
#if AUDIOLIST_LIBXML_CONTEXT_PRIVATE
  return xmlCtxtGetPrivate(static_cast<htmlParserCtxt*>(ctx));
#else
  return static_cast<htmlParserCtxt*>(ctx)->_private;
#endif
}

xmlNode* current_node(void* ctx) {
#if AUDIOLIST_LIBXML_CONTEXT_NODE
  return xmlCtxtGetNode(static_cast<htmlParserCtxt*>(ctx));
#else
  return static_cast<htmlParserCtxt*>(ctx)->node;
#endif
}

}  // namespace audiolist
