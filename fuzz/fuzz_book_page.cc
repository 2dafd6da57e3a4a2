// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A book page as the site would send it: GBK bytes, decoded, parsed and read
// for title and chapter count. A Failure is the expected answer to a page
// without the elements; anything else escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "base/failure.h"
#include "fuzz_support.h"
#include "gbk/gbk.h"
#include "html/html.h"
#include "html/libxml_version.h"
#include "html/tree_walk.h"
#include "site/readers.h"

namespace {

using audiolist::fuzz::parse_within_small_limits;
using audiolist::fuzz::require;

bool is_blank_text(std::string_view text) {
  return !text.empty() && text.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

bool keeps_white_space(const xmlNode* node) {
  const auto name = audiolist::name_of(node);
  return node->type == XML_ELEMENT_NODE && (name == "pre" || name == "textarea");
}

bool has_upper_case(std::string_view name) {
  return name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
}

// Walks the whole tree and checks what the readers take for granted about it.
void check_tree(xmlNode* root) {
  int keeping = 0;
  audiolist::walk_tree(
      root,
      [&](xmlNode* node) {
        if (node->type == XML_ELEMENT_NODE) {
          require(!has_upper_case(audiolist::name_of(node)), "element name with upper case");
          std::size_t looked_up = 0;
          std::size_t attributes = 0;
          for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
            // More than the limit on one element: the count before parsing was
            // too low (the limit holds where attributes cost their square).
            require(++attributes <= audiolist::ParseLimits{}.attributes ||
                        !audiolist::libxml::rules().attributes_cost_square,
                    "an element past the attribute limit was read");
            const auto name = audiolist::name_of(reinterpret_cast<const xmlNode*>(attr));
            require(!has_upper_case(name), "attribute name with upper case");
            // A few lookups per element: all of them would make this check quadratic.
            if (++looked_up <= 8) {
              require(audiolist::attribute(node, name) == audiolist::value_of(attr),
                      "attribute() differs from the attribute's own value");
            }
          }
          require(audiolist::children(node).size() == audiolist::number_of_items(node),
                  "number_of_items differs from the number of children");
          if (keeps_white_space(node)) ++keeping;
        }
        if (audiolist::is_text_like(node)) {
          const std::string text = audiolist::text_of(node);
          require(audiolist::fuzz::is_valid_utf8(text), "text node is not valid UTF-8");
          if (node->type == XML_TEXT_NODE && keeping == 0 && is_blank_text(text)) {
            require(text == "\n" || text == " ", "blank text not reduced to one character");
          }
        }
      },
      [&](xmlNode* element) {
        if (keeps_white_space(element)) --keeping;
      });
}

bool printable_is_safe(std::string_view shown) {
  if (!audiolist::fuzz::is_valid_utf8(shown)) return false;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) return false;
  }
  return true;
}

void check_page(const std::string& text);

constexpr const char* Address = "http://www.fuzz.localhost/books/1.html";

// What read_book makes of a page, or how it or the parser refuses it.
template <typename Parse>
std::string reading_of(Parse&& parse) {
  try {
    const audiolist::BookLookup book = audiolist::read_book(parse(), Address);
    return "read " + book.title + " " + std::to_string(book.total);
  } catch (const audiolist::Failure& failure) {
    return std::string("failed ") + failure.what();
  } catch (const audiolist::PageRefused& refused) {
    return std::string("refused ") + refused.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string text = audiolist::gbk_to_utf8(body);
  try {
    check_page(text);
  } catch (const audiolist::PageRefused&) {
    // a page past the parser's limits: refused is the expected answer
  }
  parse_within_small_limits(text, size);
  // The program reads a book page through a tree that holds only what the
  // reader looks at; it must read every page as the whole tree does.
  require(reading_of([&] { return audiolist::book_page_of(std::string(body)); }) ==
              reading_of([&] { return audiolist::Document::parse(text); }),
          "book_page_of reads the page differently from the whole tree");
  return 0;
}

namespace {

void check_page(const std::string& text) {
  const audiolist::Document page = audiolist::Document::parse(text);
  check_tree(page.root());

  // The reader's answer must agree with the tree operations it is built from.
  xmlNode* image = audiolist::first_element(page.root(), "img", "imgd");
  const auto alt = audiolist::attribute(image, "alt");
  xmlNode* span = audiolist::first_element(page.root(), "span", "gaosuxiazai");
  const xmlNode* container = span != nullptr && span->parent != nullptr ? span->parent->next : nullptr;
  try {
    const audiolist::BookLookup book = audiolist::read_book(page, Address);
    require(alt.has_value() && book.title == *alt, "title is not the alt of the first img.imgd");
    require(container != nullptr && container->type == XML_ELEMENT_NODE, "read_book accepted a page without a list");
    const std::size_t expected =
        container->children != nullptr ? audiolist::number_of_items(container->children) : 0;
    require(book.total == expected, "total is not the number of items of the list's first child");
    const std::string shown = audiolist::printable(book.title);
    require(printable_is_safe(shown), "printable left a control character or invalid UTF-8");
  } catch (const audiolist::Failure&) {
    require(!alt.has_value() || container == nullptr || container->type != XML_ELEMENT_NODE,
            "read_book failed on a page that has title and list");
  }

  // Other text from the tree goes through printable as well.
  if (span != nullptr) require(printable_is_safe(audiolist::printable(audiolist::attribute(span, "class").value_or(""))),
                               "printable left a control character or invalid UTF-8");
  require(printable_is_safe(audiolist::printable(text)), "printable left a control character or invalid UTF-8");
}

}  // namespace

