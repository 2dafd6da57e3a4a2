// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// White-space-only text becomes a single line feed (if it held one) or a
// single blank, except inside pre and textarea; a comment is not text and
// keeps its white space. The last of the rewrites of the tree libxml2 builds
// (doc/html-internals.md, "What libxml2 is given").
#pragma once

#include <libxml/tree.h>

namespace audiolist {

// Reduces the white-space-only text below `top`; with `kept`, the tree
// stands inside a pre or textarea that it does not hold, and keeps it all.
void reduce_blank_text(xmlNode* top, bool kept = false);

}  // namespace audiolist
