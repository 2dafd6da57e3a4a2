// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// libxml2's HTML parser context, made and asked alike on every libxml2 the
// program supports: through the functions of the release that added them
// (2.11, 2.14, 2.15), and through the context's fields before, where there are
// none (see parser_context.cc and libxml_version.h).
#pragma once

#include <libxml/HTMLparser.h>

#include <memory>

namespace audiolist {

struct HtmlCtxtFree {
  void operator()(htmlParserCtxt* ctxt) const noexcept { htmlFreeParserCtxt(ctxt); }
};
using ParserContext = std::unique_ptr<htmlParserCtxt, HtmlCtxtFree>;

// The options every page is parsed with. The text is UTF-8 already, and a
// charset that the page names must not switch the decoder
// (HTML_PARSE_IGNORE_ENC). Past libxml2's default depth of 256 the rest of a
// page would go missing; the body's size limit and the parse limits bound
// what XML_PARSE_HUGE lets in.
inline constexpr int ParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                    HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC |
                                    HTML_PARSE_COMPACT | XML_PARSE_HUGE;

// A context whose handlers are `handler`; each gets the context itself, from
// which context_state gives back `state`. Throws std::bad_alloc where libxml2
// cannot make one.
ParserContext new_parser_context(const xmlSAXHandler& handler, void* state);

// The `state` of the context `ctx` that a handler is given.
void* context_state(void* ctx);

// The element the tree builder adds to, or null.
xmlNode* current_node(void* ctx);

}  // namespace audiolist
