// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// How much work one page may ask of the HTML parser. libxml2 2.9 checks each
// attribute of a start tag against all earlier ones (and keeps them in a list
// it walks to the end for each), and every libxml2 searches the open elements
// for each end tag (and each body start tag): work that grows with the square
// of a hostile page. Each limit is far above what a real page needs; a page
// past one is refused, never read differently.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace audiolist {

struct ParseLimits {
  std::size_t attributes = 200;  // on one element
  // Elements, attributes, pieces of text, comments and references ("&")
  // together; a book page of 20,000 chapters has about 82,000.
  std::size_t items = 500'000;
  // Elements open at once, html and body included. libxml2 2.13 and later
  // build nothing deeper, even with XML_PARSE_HUGE, and silently drop the rest
  // of the page; a page past it is refused on every version alike.
  std::size_t depth = 2048;
  // For each end tag and body start tag, the most elements open from when the
  // parser could first read it to when it has surely read it, added up: the
  // parser may search them all for it. With the depth limit alone, a 16 MiB
  // page of end tags could ask for 8,600 million steps; a real page stays far
  // below this: the 20,000-chapter book page comes to about 360,000.
  std::size_t stray_search = 100'000'000;
};

// A page whose reading would take work out of all proportion to its size;
// what() says which limit it passes.
class PageRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most attributes libxml2 2.9 could read in one start tag of `text`,
// counted up to `enough` + 1. Every "<" followed by a letter counts as a start
// tag, wherever it stands (in a comment or a script too), so the count is never
// below what the parser meets; it is read before parsing, as the parser does
// that work before it says anything.
std::size_t most_attributes_in_a_tag(std::string_view text, std::size_t enough);

}  // namespace audiolist
