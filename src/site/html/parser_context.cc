/*
 * Sets up a parser context so that a handler, given the context as a bare pointer, can get back to
 * its caller's state and to the element being built.
 */
#include "site/html/parser_context.h"

#include <new>

namespace audiolist {

ParserContext new_parser_context(const xmlSAXHandler& handler, void* state) {
#if LIBXML_VERSION >= 21100
  ParserContext ctxt(htmlNewSAXParserCtxt(&handler, nullptr));
#else
  // Before 2.11 a context takes its own handlers only this way.
  ParserContext ctxt(htmlNewParserCtxt());
  // The handler struct is copied into the one the context already has, so here `handler` need not
  // outlive the call.
  if (ctxt) *ctxt->sax = handler;
#endif
  if (!ctxt) throw std::bad_alloc();
#if LIBXML_VERSION >= 21400
  xmlCtxtSetPrivate(ctxt.get(), state);
#else
  ctxt->_private = state;
#endif
  return ctxt;
}

void* context_state(void* ctx) {
#if LIBXML_VERSION >= 21400
  return xmlCtxtGetPrivate(static_cast<htmlParserCtxt*>(ctx));
#else
  return static_cast<htmlParserCtxt*>(ctx)->_private;
#endif
}

xmlNode* current_node(void* ctx) {
#if LIBXML_VERSION >= 21500
  return xmlCtxtGetNode(static_cast<htmlParserCtxt*>(ctx));
#else
  return static_cast<htmlParserCtxt*>(ctx)->node;
#endif
}

}  // namespace audiolist
