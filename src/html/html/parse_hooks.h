// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The handlers libxml2 calls as it parses: each hands the event on to
// libxml2's own tree builder, after charging it to the page's budget, showing
// it to the parse's filter and watching for the element that ends the parse.
// A hook never lets an exception reach libxml2: what it throws stops the
// parse and is kept in the state.
#pragma once

#include <libxml/parser.h>

namespace audiolist {

// The handlers a parse is given; each is called with a context made by
// new_parser_context with a ParseState.
const xmlSAXHandler& parse_hooks();

}  // namespace audiolist
