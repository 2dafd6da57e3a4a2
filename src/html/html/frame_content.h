// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// From libxml2 2.14 the parser hands the content of a frame over as one raw
// text, as HTML5 does (a CDATA node, which earlier versions give only to
// script and style), where earlier versions parse it as markup. The program
// parses that text as markup in the frame's place, so that a frame reads
// alike on every version wherever the two parsers read the markup alike.
#pragma once

#include <libxml/tree.h>

#include "html/parse_state.h"

namespace audiolist {

// Whether `element` is a frame whose content the parser gave as raw text.
// Asked of the tree, not of the version: the frame tells how this libxml2
// read it.
bool holds_raw_frame_text(const xmlNode* element);

// Parses the frame's raw text as markup in the frame's place, through the
// hooks, as part of the parse of `page`: every limit counts it, and the
// page's filter is shown it. A frame within that text stays as the parser
// gives it, so that no text is read twice over. A failure stops `page`.
void read_frame_as_markup(ParseState& page, xmlNode* frame);

}  // namespace audiolist
