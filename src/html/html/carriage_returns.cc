// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/carriage_returns.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "html/libxml_version.h"
#include "html/tree_walk.h"

namespace audiolist {
namespace {

constexpr char FormFeed = '\f';
constexpr char CarriageReturn = '\r';

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the numeric reference after "&#" (at `text`) has the value 12:
// leading zeros and the ";" do not count, and a value of more digits is
// another value.
bool refers_to_form_feed(std::string_view text) {
  const bool hex = !text.empty() && (text[0] == 'x' || text[0] == 'X');
  std::size_t at = hex ? 1 : 0;
  while (at < text.size() && text[at] == '0') ++at;
  const std::size_t digits = at;
  const auto digit = hex ? is_hex_digit : is_digit;
  while (at < text.size() && digit(text[at])) ++at;
  // The value is compared as text, so no number is computed and a long run of digits cannot
  // overflow. For "x0C;" the marker and the zero are skipped and "C" matches; "012" leaves "12"
  // and matches, while "120" does not, nor does an empty value.
  const std::string_view value = text.substr(digits, at - digits);
  return hex ? (value == "c" || value == "C") : value == "12";
}

void restore_in(xmlNode* node) {
  if (node->content == nullptr) return;
  const char* content = reinterpret_cast<const char*>(node->content);
  if (std::strchr(content, FormFeed) == nullptr) return;
  std::string text(content);
  std::replace(text.begin(), text.end(), FormFeed, CarriageReturn);
  xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(text.c_str()));
}

bool rewrites() { return libxml::rules().keeps_carriage_returns_as_form_feeds; }

}  // namespace

bool holds_form_feed(std::string_view text) noexcept {
  if (text.find(FormFeed) != std::string_view::npos) return true;
  // The search resumes right after each "&#", so in "&#&#12" the first reference fails and the
  // second is still found.
  for (std::size_t at = text.find("&#"); at != std::string_view::npos;
       at = text.find("&#", at + 2)) {
    if (refers_to_form_feed(text.substr(at + 2))) return true;
  }
  return false;
}

CarriageReturns CarriageReturns::for_page(bool holds_form_feed) noexcept {
  return CarriageReturns(rewrites() && !holds_form_feed ? Mode::as_form_feeds : Mode::as_written);
}

// Swaps one byte for one in place, so the size stands; CR LF becomes a form feed and a line feed.
// Over several calls handed_ stays set once one of the pieces held a carriage return.
void CarriageReturns::hand_over(char* piece, std::size_t size) noexcept {
  if (mode_ == Mode::as_written) return;
  for (char* at = std::find(piece, piece + size, CarriageReturn); at != piece + size;
       at = std::find(at + 1, piece + size, CarriageReturn)) {
    *at = FormFeed;
    handed_ = true;
  }
}

// Needs the object that the text went through, after its last hand_over: a copy taken earlier
// would lack handed_ and leave the form feeds in the tree.
void CarriageReturns::restore(xmlNode* root) const {
  // Where none went over, every form feed of the tree is the page's own.
  if (mode_ == Mode::as_written || !handed_) return;
  walk_tree(root, [](xmlNode* node) {
    switch (node->type) {
      case XML_ELEMENT_NODE:
        // libxml2 hangs attributes from properties, not among an element's children, and keeps
        // each value in child nodes of the attribute, so they are converted when their element is
        // reached.
        for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
          for (xmlNode* value = attr->children; value != nullptr; value = value->next) {
            restore_in(value);
          }
        }
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        restore_in(node);
        break;
      default:
        break;
    }
  });
}

}  // namespace audiolist
