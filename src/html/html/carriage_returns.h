// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// From libxml2 2.14 the parser reads every carriage return (and CR LF) in
// text, attribute values, comments and raw text as a line feed, where earlier
// versions keep it as written; no option turns that off. A form feed is white
// space to that parser wherever a carriage return is, yet kept as written in
// all four. So the page goes to the parser with each carriage return as a
// form feed, and each form feed in the tree becomes a carriage return again:
// the page reads as earlier versions read it. That holds only where the page
// has no form feed of its own (a 0x0C byte or a numeric reference to 12);
// such a page is read as the parser gives it.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace audiolist {

// Whether `text` holds a form feed, as a byte or as a numeric reference
// ("&#12", "&#x0C;" and the like, as the parser reads them). The GBK body
// tells as its UTF-8 does: the decoder reads a form feed, an "&" and each
// ASCII byte after an ASCII byte as themselves.
bool holds_form_feed(std::string_view text) noexcept;

// Each carriage return of `text` from `from` on, as a form feed.
void carriage_returns_as_form_feeds(std::string& text, std::size_t from = 0) noexcept;

// Each form feed in the text, CDATA, comments, processing instructions and
// attribute values under `root`, as a carriage return again.
void restore_carriage_returns(xmlNode* root);

}  // namespace audiolist
