// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Numeric character references: GBK bytes decoded, then
// - hidden from the parser and put back as written, which must give the text
//   itself (NUL as U+FFFD);
// - read in an attribute value, which must give what a browser reads (an
//   independent reading below), with nothing cut;
// - parsed as a whole page, whose tree must hold no hidden character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "gbk/gbk.h"
#include "html/html.h"
#include "html/libxml_version.h"
#include "html/numeric_references.h"

namespace {

using audiolist::fuzz::require;

using audiolist::append_utf8;

// What the HTML standard reads for &#128; to &#159;: windows-1252 (0 where
// the code point stays itself).
constexpr std::uint32_t Windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A numeric reference from `at` (its "&#"), as the HTML standard reads one.
struct Reference {
  std::size_t end = 0;     // past its digits and optional ";"
  bool digits = false;     // "&#" without a digit is no reference
  std::uint64_t value = 0;  // 0x110000 once past Unicode
};

Reference read_reference(std::string_view text, std::size_t at) {
  Reference reference;
  std::size_t j = at + 2;
  const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
  if (hex) ++j;
  const std::size_t digits_start = j;
  for (; j < text.size(); ++j) {
    const char c = text[j];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    reference.value = reference.value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    if (reference.value > 0x10FFFF) reference.value = 0x110000;  // keeps it from overflowing
  }
  reference.digits = j > digits_start;
  if (reference.digits && j < text.size() && text[j] == ';') ++j;
  reference.end = j;
  return reference;
}

// Whether the text holds a form feed, as itself or as a reference.
bool holds_form_feed(std::string_view text) {
  if (text.find('\f') != std::string_view::npos) return true;
  for (std::size_t i = text.find("&#"); i != std::string_view::npos; i = text.find("&#", i + 2)) {
    const Reference reference = read_reference(text, i);
    if (reference.digits && reference.value == 0x0C) return true;
  }
  return false;
}

// The HTML standard's reading of numeric references, written apart from the
// program's. Before libxml2 2.14 the program reads &#128; to &#159; as their
// own code points.
std::string browser_reads(std::string_view text) {
  // From libxml2 2.14 the parser reads a carriage return (with a line feed
  // after it or not) as a line feed, as the HTML standard does; the program
  // keeps it as written, as earlier versions do, unless the text holds a form
  // feed of its own.
  const bool carriage_returns_as_line_feeds =
      !audiolist::libxml::rules().hides_rejected_references && holds_form_feed(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 2) != "&#") {
      if (carriage_returns_as_line_feeds && text[i] == '\r') {
        out += '\n';
        i += text.substr(i, 2) == "\r\n" ? 2 : 1;
        continue;
      }
      out += text[i++];
      continue;
    }
    const Reference reference = read_reference(text, i);
    if (!reference.digits) {  // no digit: no reference
      out += text.substr(i, reference.end - i);
      i = reference.end;
      continue;
    }
    std::uint64_t value = reference.value;
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = 0xFFFD;
    if (!audiolist::libxml::rules().hides_rejected_references && value >= 0x80 && value <= 0x9F &&
        Windows1252[value - 0x80] != 0) {
      value = Windows1252[value - 0x80];
    }
    append_utf8(out, static_cast<std::uint32_t>(value));
    i = reference.end;
  }
  return out;
}

bool holds_hidden(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '\xF3' && text[i + 1] == '\xB0' &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFC) == 0x80) {
      return true;
    }
  }
  return false;
}

void require_nothing_hidden(const xmlNode* root) {
  if (root == nullptr) return;
  const xmlNode* node = root->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
        require(!holds_hidden(audiolist::value_of(attr)), "an attribute keeps a hidden character");
      }
    } else {
      require(!holds_hidden(audiolist::text_of(node)), "a node keeps a hidden character");
    }
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == root) node = nullptr;
    }
    if (node != nullptr) node = node->next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      audiolist::gbk_to_utf8(std::string_view(reinterpret_cast<const char*>(data), size));

  bool hidden = false;
  const std::string shown = audiolist::hide_rejected_references(text, hidden);
  std::string expected_back;
  for (char c : text) {
    if (c == '\0') {
      expected_back += "\xEF\xBF\xBD";
    } else {
      expected_back += c;
    }
  }
  require(audiolist::settled(shown, false) == expected_back,
          "hidden references put back as written differ from the text");

  // The text as an attribute value: no quote to end it, and every "&" a
  // numeric reference (named ones are libxml2's own table).
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\0' || (c == '&' && text.substr(i, 2) != "&#")) continue;
    value += c;
  }
  try {
    const auto page = audiolist::Document::parse("<img alt=\"" + value + "\">");
    const xmlNode* img = audiolist::first_element(page.root(), "img");
    require(img != nullptr, "the image is lost");
    require(audiolist::attribute(img, "alt") == browser_reads(value),
            "an attribute value does not read as a browser reads it");
  } catch (const audiolist::PageRefused&) {
  }

  // A page may refer to the hiding characters themselves, and then holds them
  // rightly; otherwise none may be left.
  if (holds_hidden(browser_reads(text))) return 0;
  try {
    const auto page = audiolist::Document::parse(text);
    require_nothing_hidden(page.root());
  } catch (const audiolist::PageRefused&) {
  }
  return 0;
}
