// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Numeric character references that libxml2 2.9 rejects (&#0;, a control
// character, a surrogate, a value above U+10FFFF, "&#" without a digit) come
// out of its parser as a 0 byte: an attribute value ends there and text loses
// the reference. Before parsing, each such reference is hidden from the parser
// as private-use characters; afterwards it reads as a browser reads it where
// references are read (text and attribute values) and as written elsewhere
// (comments, script and style).
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace audiolist {

// The page text as the parser gets it: rejected references hidden, a NUL
// (which would end the parser's input) as U+FFFD. `hidden` tells whether
// anything was hidden, so that the tree needs settle_references.
std::string hide_rejected_references(std::string_view text, bool& hidden);
// The same, taking the text: where nothing needs hiding it is handed back as it is.
std::string hide_rejected_references(std::string&& text, bool& hidden);

// The page text as a parser that reads every reference itself gets it: a NUL
// as U+FFFD, as hide_rejected_references does.
std::string without_nul(std::string&& text);
// The same for a piece of the text, appended to `out`.
void append_without_nul(std::string& out, std::string_view text);

// Puts the hidden references back into the parsed tree under `root`.
void settle_references(xmlNode* root);

// The same for one string: `read` for text and attribute values, else as written.
std::string settled(std::string_view text, bool read);

// An attribute value seen while the page is parsed (by a TreeFilter) as it
// will read once the tree is settled, with the libxml2 this process runs.
std::string attribute_as_settled(std::string_view value);

}  // namespace audiolist
