// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/numeric_references.h"

#include <libxml/xmlmemory.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "html/libxml_version.h"
#include "html/tree_queries.h"
#include "html/tree_walk.h"

namespace audiolist {
namespace {

// A numeric reference as libxml2 2.9 reads one: "&#", an optional "x" or "X",
// the digits and an optional ";".
struct NumericReference {
  std::size_t length = 0;   // of the text it takes up
  std::uint32_t value = 0;  // stays above 0x10FFFF once it passes it
  bool has_digits = false;  // "&#" without a digit is no reference
};

constexpr std::uint32_t Beyond = 0x110000;  // the first value past Unicode

// A rejected reference is hidden by putting the private-use character U+F0026
// (four bytes in UTF-8: F3 B0 80 A6) for its "&#" and U+F0001 after its end;
// what lies between stays as the page wrote it, plain text to the parser, and
// the end mark keeps a character the parser makes of a following reference
// from joining it. GBK decoding gives no character outside the BMP, so such
// characters come only from hiding; one that a caller passes in all the same
// is hidden too, as U+F0000 followed by itself.
constexpr unsigned char Escape = 0;
constexpr unsigned char End = 1;
constexpr unsigned char Reference = '&';
constexpr std::string_view EndMark = "\xF3\xB0\x80\x81";

void append_hidden(std::string& out, unsigned char byte) {
  out += '\xF3';
  out += '\xB0';
  out += static_cast<char>(0x80 | (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Whether one of the hiding characters U+F0000 to U+F00FF starts at `at`; if
// so, sets `byte` to its low byte.
bool hidden_at(std::string_view text, std::size_t at, unsigned char& byte) {
  if (text.size() - at < 4 || text[at] != '\xF3' || text[at + 1] != '\xB0') return false;
  const auto third = static_cast<unsigned char>(text[at + 2]);
  const auto fourth = static_cast<unsigned char>(text[at + 3]);
  if ((third & 0xFC) != 0x80 || (fourth & 0xC0) != 0x80) return false;
  byte = static_cast<unsigned char>(((third & 0x03) << 6) | (fourth & 0x3F));
  return true;
}

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference from just after its "&#": the optional "x", the
// digits and the optional ";"; `length` counts these alone.
NumericReference read_after_ampersand_hash(std::string_view text) {
  NumericReference reference;
  std::size_t at = 0;
  const bool hex = !text.empty() && (text[0] == 'x' || text[0] == 'X');
  if (hex) at = 1;
  const std::uint32_t base = hex ? 16 : 10;
  while (at < text.size() && text[at] != ';') {
    const int digit = digit_value(text[at], hex);
    if (digit < 0) break;
    reference.has_digits = true;
    if (reference.value < Beyond) {
      reference.value = reference.value * base + static_cast<std::uint32_t>(digit);
    }
    ++at;
  }
  if (at < text.size() && text[at] == ';') ++at;
  reference.length = at;
  return reference;
}

void settle_content(xmlNode* node, bool read) {
  if (node->content == nullptr) return;
  const std::string_view text(reinterpret_cast<const char*>(node->content));
  if (text.find('\xF3') == std::string_view::npos) return;
  const std::string done = settled(text, read);
  xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(done.c_str()));
}

// Reads the reference at the start of `text`, which starts with "&#".
NumericReference read_numeric_reference(std::string_view text) {
  NumericReference reference = read_after_ampersand_hash(text.substr(2));
  reference.length += 2;
  return reference;
}

// Whether libxml2 2.9 takes the reference; the rest it turns into a 0 byte.
bool parser_takes(const NumericReference& reference) {
  const std::uint32_t c = reference.value;
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c < Beyond);
}

// What a browser reads for the reference `source` (as read_numeric_reference
// found it): U+FFFD for 0, a surrogate or a value above U+10FFFF, any other
// value as itself (controls included), and the text itself where no digit follows.
std::string browser_reading(const NumericReference& reference, std::string_view source) {
  if (!reference.has_digits) return std::string(source);
  const std::uint32_t c = reference.value;
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c >= Beyond)
    return std::string(ReplacementCharacter);
  std::string out;
  append_utf8(out, c);
  return out;
}

// Where the next byte that hidden_form looks at stands: each of the three is
// rare in a page, and found by memchr until it is passed.
class NextSpecial {
 public:
  explicit NextSpecial(std::string_view text) : text_(text) {
    for (std::size_t i = 0; i < Bytes.size(); ++i) next_[i] = text_.find(Bytes[i]);
  }

  // The first special byte after `at`, or the end of the text.
  std::size_t after(std::size_t at) {
    std::size_t nearest = text_.size();
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
      if (next_[i] <= at) next_[i] = text_.find(Bytes[i], at + 1);
      nearest = std::min(nearest, next_[i]);
    }
    return nearest;
  }

 private:
  static constexpr std::array<char, 3> Bytes = {'\0', '&', '\xF3'};
  std::string_view text_;
  std::array<std::size_t, 3> next_{};
};

// The text as the parser gets it, or nothing where that is the text itself.
std::optional<std::string> hidden_form(std::string_view text, bool& hidden) {
  hidden = false;
  NextSpecial next_special(text);
  std::optional<std::string> out;
  std::size_t copied = 0;
  // Most pages need nothing hidden: the copy starts at the first change.
  const auto copy_up_to = [&](std::size_t at) -> std::string& {
    if (!out) {
      out.emplace();
      out->reserve(text.size() + 64);
    }
    out->append(text, copied, at - copied);
    return *out;
  };
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    unsigned char byte = 0;
    if (c == '\0') {
      copy_up_to(at) += ReplacementCharacter;
      copied = ++at;
    } else if (c == '&' && at + 1 < text.size() && text[at + 1] == '#') {
      const NumericReference reference = read_numeric_reference(text.substr(at));
      // One the parser takes but whose character is a hiding character would
      // be taken for a mark afterwards; it is hidden like a rejected one.
      const bool looks_like_a_mark = reference.value >= 0xF0000 && reference.value <= 0xF00FF;
      if (!parser_takes(reference) || looks_like_a_mark) {
        std::string& to = copy_up_to(at);
        append_hidden(to, Reference);
        to.append(text, at + 2, reference.length - 2);
        append_hidden(to, End);
        hidden = true;
        copied = at + reference.length;
      }
      at += reference.length;
    } else if (c == '\xF3' && hidden_at(text, at, byte)) {
      std::string& to = copy_up_to(at);
      append_hidden(to, Escape);
      append_hidden(to, byte);
      hidden = true;
      copied = at += 4;
    } else {
      at = next_special.after(at);
    }
  }
  if (out) out->append(text, copied, text.size() - copied);
  return out;
}

}  // namespace

std::string hide_rejected_references(std::string_view text, bool& hidden) {
  auto changed = hidden_form(text, hidden);
  return changed ? std::move(*changed) : std::string(text);
}

std::string hide_rejected_references(std::string&& text, bool& hidden) {
  auto changed = hidden_form(text, hidden);
  return changed ? std::move(*changed) : std::move(text);
}

void append_without_nul(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nul = text.find('\0', at);
    out.append(text.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) break;
    out += ReplacementCharacter;
    at = nul + 1;
  }
}

std::string without_nul(std::string&& text) {
  if (text.find('\0') == std::string::npos) return std::move(text);
  std::string out;
  out.reserve(text.size() + 64);
  append_without_nul(out, text);
  return out;
}

std::string settled(std::string_view text, bool read) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = text.find('\xF3');
  while (at != std::string_view::npos) {
    unsigned char byte = 0;
    if (!hidden_at(text, at, byte) || (byte != Escape && byte != Reference && byte != End)) {
      at = text.find('\xF3', at + 1);
      continue;
    }
    out.append(text, copied, at - copied);
    at += 4;
    if (byte == Escape) {
      if (hidden_at(text, at, byte)) {
        append_utf8(out, 0xF0000 + byte);
        at += 4;
      }
    } else if (byte == Reference) {
      // The rest of the reference, as the page wrote it, up to the end mark
      // (which is always there, unless a string was cut between the two).
      const std::size_t end = text.find(EndMark, at);
      const NumericReference reference = read_after_ampersand_hash(text.substr(at, end - at));
      const std::string written = "&#" + std::string(text.substr(at, reference.length));
      out += read ? browser_reading(reference, written) : written;
      at += reference.length;
      if (at == end) at += EndMark.size();
    }
    copied = at;
    at = text.find('\xF3', at);
  }
  out.append(text, copied, text.size() - copied);
  return out;
}

void settle_references(xmlNode* root) {
  walk_tree(root, [](xmlNode* node) {
    switch (node->type) {
      case XML_ELEMENT_NODE:
        for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
          for (xmlNode* value = attr->children; value != nullptr; value = value->next) {
            settle_content(value, true);
          }
        }
        break;
      case XML_TEXT_NODE:
        settle_content(node, !is_raw_text_parent(node));
        break;
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        settle_content(node, false);
        break;
      default:
        break;
    }
  });
}

std::string attribute_as_settled(std::string_view value) {
  return libxml::rules().hides_rejected_references ? settled(value, true) : std::string(value);
}

}  // namespace audiolist
