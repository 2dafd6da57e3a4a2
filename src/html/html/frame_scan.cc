// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/frame_scan.h"

#include "base/text.h"
#include "html/libxml_version.h"
#include "html/markup_chars.h"

#include <array>
#include <cstddef>

// The scan follows libxml2 2.9's HTML parser (HTMLparser.c) token by token, as
// far as it must to know where each piece of markup ends: comments, the
// DOCTYPE, processing instructions, end tags, start tags with their attributes,
// and the raw text of script and style. Nothing else in that parser reads
// markup differently, and but for the first bytes of raw text, which the scan
// leaves alone, the elements open around a piece of markup never change how it
// is read. Whatever the scan does not model ends it.
//
// It reads GBK bytes. Every byte that matters to it (< > / ! ? - = quotes and
// blanks) is below 0x40, and so never the second byte of a GBK character, and
// decoding stays in step across it: the bytes from one '<' to one '>' decode
// alone to what they decode to in the page.

namespace audiolist {
namespace {

using Position = std::optional<std::size_t>;
constexpr std::size_t npos = std::string_view::npos;

// Names that libxml2 cuts are left to the parser.
using markup::is;
using markup::is_blank;
using markup::is_letter;
using markup::is_name_char;
using markup::is_name_start;
using markup::NameLimit;

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Whether `page` holds `word` (lower case) at `at`, in any letter case.
bool has_at(std::string_view page, std::size_t at, std::string_view word) {
  return at <= page.size() && starts_with_ascii_word(page.substr(at), word);
}

std::size_t skip_blanks(std::string_view page, std::size_t at) {
  while (at < page.size() && is_blank(page[at])) ++at;
  return at;
}

// Just past the '>' at or after `at`.
Position past_gt(std::string_view page, std::size_t at) {
  const std::size_t gt = page.find('>', at);
  if (gt == npos) return std::nullopt;
  return gt + 1;
}

// The end of a tag or attribute name starting at `at`.
Position name_end(std::string_view page, std::size_t at) {
  std::size_t end = at;
  while (end < page.size() && is_name_char(page[end])) ++end;
  if (end - at >= NameLimit) return std::nullopt;
  return end;
}

// "<!--" at `lt`: the comment ends at the first "-->" or "--!>" whose dashes
// come after the opening.
Position comment_end(std::string_view page, std::size_t lt) {
  for (std::size_t dash = page.find('-', lt + 4); dash != npos; dash = page.find('-', dash + 1)) {
    if (page.substr(dash, 3) == "-->") return dash + 3;
    if (page.substr(dash, 4) == "--!>") return dash + 4;
  }
  return std::nullopt;
}

// A quoted literal at `at`, if one starts there.
Position literal_end(std::string_view page, std::size_t at) {
  if (at >= page.size() || (page[at] != '"' && page[at] != '\'')) return at;
  const std::size_t close = page.find(page[at], at + 1);
  if (close == npos) return std::nullopt;
  return close + 1;
}

// "<!DOCTYPE" at `lt`: a name, an optional SYSTEM or PUBLIC identifier with its
// quoted literals, then up to the next '>'. A name that leaves ASCII is read by
// Unicode letter classes, which the scan does not model.
Position doctype_end(std::string_view page, std::size_t lt) {
  std::size_t at = skip_blanks(page, lt + 9);
  if (at < page.size()) {
    const char c = page[at];
    if (!is_ascii(c)) return std::nullopt;
    if (is_letter(c) || c == '_' || c == ':') {
      ++at;
      while (at < page.size() && is_name_char(page[at])) ++at;
      if (at == page.size() || !is_ascii(page[at])) return std::nullopt;
    }
  }
  at = skip_blanks(page, at);
  const bool system = has_at(page, at, "system");
  if (system || has_at(page, at, "public")) {
    Position end = literal_end(page, skip_blanks(page, at + 6));
    if (end && !system) end = literal_end(page, skip_blanks(page, *end));
    if (!end) return std::nullopt;
    at = *end;
  }
  return past_gt(page, at);
}

// "<?" at `lt`: with a name after it, everything up to the next '>'.
Position instruction_end(std::string_view page, std::size_t lt) {
  if (lt + 2 >= page.size()) return std::nullopt;
  const char c = page[lt + 2];
  if (!is_letter(c) && c != '_' && c != ':') return std::nullopt;
  return past_gt(page, lt + 2);
}

// "</" and a name at `lt`: everything up to the next '>'.
Position end_tag_end(std::string_view page, std::size_t lt) { return past_gt(page, lt + 2); }

struct StartTag {
  std::size_t end = 0;    // just past its '>'
  std::string_view name;  // as written
  bool self_closed = false;
};

// "<" and a letter at `lt`: the name, then attributes, each a name with an
// optional value (quoted, or unquoted up to a blank or '>'), up to '>' or "/>".
// Anything else where an attribute should start is dropped by libxml2 in a way
// the scan does not model.
std::optional<StartTag> start_tag(std::string_view page, std::size_t lt) {
  const Position name_stop = name_end(page, lt + 1);
  if (!name_stop) return std::nullopt;
  StartTag tag;
  tag.name = page.substr(lt + 1, *name_stop - lt - 1);
  std::size_t at = skip_blanks(page, *name_stop);
  while (at < page.size()) {
    if (page[at] == '>') {
      tag.end = at + 1;
      return tag;
    }
    if (page.substr(at, 2) == "/>") {
      tag.end = at + 2;
      tag.self_closed = true;
      return tag;
    }
    if (!is_name_start(page[at])) return std::nullopt;
    const Position attribute_stop = name_end(page, at);
    if (!attribute_stop) return std::nullopt;
    at = skip_blanks(page, *attribute_stop);
    if (at < page.size() && page[at] == '=') {
      at = skip_blanks(page, at + 1);
      if (at < page.size() && (page[at] == '"' || page[at] == '\'')) {
        const Position end = literal_end(page, at);
        if (!end) return std::nullopt;
        at = *end;
      } else {
        while (at < page.size() && !is_blank(page[at]) && page[at] != '>') ++at;
      }
    }
    at = skip_blanks(page, at);
  }
  return std::nullopt;
}

// The raw text of a script or style element from `at`: it ends at the first
// "</" followed by the element's name in any case. At its very start the
// parser still reads an end tag, or a start tag that may close the element, as
// markup; the scan takes nothing there but the element's own end tag.
Position raw_text_end(std::string_view page, std::size_t at, std::string_view name) {
  const bool tag_first = at + 1 < page.size() && page[at] == '<' &&
                         (page[at + 1] == '/' || is_name_start(page[at + 1]));
  for (std::size_t lt = page.find("</", at); lt != npos; lt = page.find("</", lt + 1)) {
    if (!has_at(page, lt + 2, name)) continue;
    if (tag_first && lt != at) return std::nullopt;
    const std::size_t after = lt + 2 + name.size();
    if (after < page.size() && is_name_char(page[after])) return std::nullopt;
    return past_gt(page, after);
  }
  return std::nullopt;
}

// Text of white space alone is reduced, except inside pre and textarea
// elements, which the scan does not follow. A byte of a non-ASCII character, or
// a visible ASCII character that no character reference can hold, always
// reaches the text, and no reference by name stands for white space.
bool has_visible_character(std::string_view text) {
  constexpr std::string_view in_references = "&#;xX0123456789abcdefABCDEF";
  for (char c : text) {
    if (!is_ascii(c) || (c > ' ' && c < 0x7F && in_references.find(c) == npos)) return true;
  }
  return false;
}

bool is_named(std::string_view name, std::string_view lower_name) {
  return name.size() == lower_name.size() && has_at(name, 0, lower_name);
}

// The frame whose start tag is `tag` at `lt`. Its content must be text alone
// (an end tag inside it could close elements around it, and a start tag could
// be read differently with other elements open), and not white space alone.
std::optional<std::string_view> frame_at(std::string_view page, std::size_t lt,
                                         const StartTag& tag) {
  std::size_t end = tag.end;
  if (!tag.self_closed) {
    const std::size_t close = page.find('<', tag.end);
    if (close == npos || !has_at(page, close, "</iframe")) return std::nullopt;
    const std::string_view text = page.substr(tag.end, close - tag.end);
    if (!text.empty() && !has_visible_character(text)) return std::nullopt;
    const std::size_t after = close + 8;
    if (after < page.size() && is_name_char(page[after])) return std::nullopt;
    const Position past = past_gt(page, after);
    if (!past) return std::nullopt;
    end = *past;
  }
  // The parser reads a NUL as the end of its input; the page's reader replaces
  // it, but the scan leaves such a page to the parser.
  if (page.substr(0, end).find('\0') != npos) return std::nullopt;
  return page.substr(lt, end - lt);
}

}  // namespace

std::optional<std::string_view> first_frame_markup(std::string_view page) {
  // Before the content: comments, processing instructions and one DOCTYPE,
  // with blanks between them.
  std::size_t at = skip_blanks(page, 0);
  bool doctype_seen = false;
  while (true) {
    Position next;
    if (page.substr(at, 4) == "<!--") {
      next = comment_end(page, at);
    } else if (page.substr(at, 2) == "<?") {
      next = instruction_end(page, at);
    } else if (!doctype_seen && has_at(page, at, "<!doctype")) {
      next = doctype_end(page, at);
      doctype_seen = true;
    } else {
      break;
    }
    if (!next) return std::nullopt;
    at = skip_blanks(page, *next);
  }

  // The content.
  bool after_doctype = false;
  while (true) {
    const std::size_t lt = page.find('<', at);
    if (lt == npos) return std::nullopt;
    // A DOCTYPE within the content is followed by one token read without
    // looking for end tags or another DOCTYPE: those are text.
    const bool just_after_doctype = after_doctype && lt == at;
    after_doctype = false;
    const char c = lt + 1 < page.size() ? page[lt + 1] : '\0';
    Position next;
    if (page.substr(lt, 4) == "<!--") {
      next = comment_end(page, lt);
    } else if (c == '?') {
      next = instruction_end(page, lt);
    } else if (is_letter(c)) {
      const auto tag = start_tag(page, lt);
      if (!tag) return std::nullopt;
      // libxml2 names a prefixed element by the part after its prefix
      // (<p:iframe> is an iframe in the tree), which the scan does not model.
      if (tag->name.find(':') != std::string_view::npos) return std::nullopt;
      if (is_named(tag->name, "iframe")) return frame_at(page, lt, *tag);
      next = tag->end;
      if (!tag->self_closed) {
        if (is_named(tag->name, "script")) next = raw_text_end(page, tag->end, "script");
        if (is_named(tag->name, "style")) next = raw_text_end(page, tag->end, "style");
      }
    } else if (just_after_doctype) {
      next = lt + 1;
    } else if (has_at(page, lt, "<!doctype")) {
      next = doctype_end(page, lt);
      after_doctype = true;
    } else if (c == '/') {
      next = lt + 2 < page.size() && is_name_start(page[lt + 2]) ? end_tag_end(page, lt) : lt + 2;
    } else {
      // Any other '<' is text.
      next = lt + 1;
    }
    if (!next) return std::nullopt;
    at = *next;
  }
}

bool frame_scan_applies() { return libxml::rules().frame_scan; }

}  // namespace audiolist
