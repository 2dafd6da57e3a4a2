// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The handlers libxml2 calls as it parses: each hands the event on to
// libxml2's own tree builder, after charging it to the page's budget, showing
// it to the parse's filter and watching for the element that ends the parse.
// A hook never lets an exception reach libxml2: what it throws stops the
// parse and is kept in the state.
#pragma once

#include "html/parse_state.h"

namespace audiolist {

// Sets `state`'s handlers: libxml2's own tree builder, and the hooks that a
// parse of it is given.
void set_hooks(ParseState& state);

}  // namespace audiolist
