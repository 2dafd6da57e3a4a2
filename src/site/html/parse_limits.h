// How much work one page may ask of the HTML parser. libxml2 2.9 checks each
// attribute of a start tag against all earlier ones (and keeps them in a list
// it walks to the end for each), and searches all open elements for each end
// tag it cannot match: work that grows with the square of a hostile page.
// Each limit is far above what a real page needs; a page past one is refused,
// never read differently.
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
  // For each end tag and body start tag, the most elements open around it,
  // added up: the parser may search them all for it. A real page stays far
  // below: the 20,000-chapter book page comes to about 360,000.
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
