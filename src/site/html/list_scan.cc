#include "site/html/list_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

// Items are alike when the parser cannot tell them apart but by the letters of
// their text and attribute values, so that from the same place it reads each
// of them just as the first: the same elements and attribute names, and text
// that the parser hands over in one piece, not white space alone, without a
// reference or a character it refuses. Only plain inline elements qualify, and
// attributes that libxml2 does nothing with (no ids: it keeps a table of
// those).

namespace audiolist {
namespace {

using Position = std::optional<std::size_t>;
constexpr std::size_t npos = std::string_view::npos;

// libxml2 hands text to the tree in pieces of 1,000 bytes; each piece counts
// against the parse limits.
constexpr std::size_t TextLimit = 900;
constexpr std::size_t DepthLimit = 4;

constexpr std::array<std::string_view, 10> InlineElements = {"a",  "b",      "i",    "u",     "s",
                                                             "em", "strong", "font", "small", "big"};
constexpr std::array<std::string_view, 6> PlainAttributes = {"href", "title", "target",
                                                             "class", "rel",  "style"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

unsigned byte(char c) { return static_cast<unsigned char>(c); }

// The length of the character at `at`, not ASCII, if it is plain:
// well-formed UTF-8 and a character the parser accepts. Zero otherwise.
std::size_t plain_wide_character(std::string_view text, std::size_t at) {
  const unsigned c = byte(text[at]);
  std::size_t length = 0;
  char32_t code = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned next = byte(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  const bool shortest = length == 2 || (length == 3 && code >= 0x800) ||
                        (length == 4 && code >= 0x10000 && code <= 0x10FFFF);
  const bool accepted = (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
  return shortest && accepted ? length : 0;
}

// How plain_end reads a byte.
enum : std::uint8_t { Stops, Blank, Visible, Quote, Wide };

constexpr std::array<std::uint8_t, 256> PlainClasses = [] {
  std::array<std::uint8_t, 256> classes{};  // control characters stop
  for (std::size_t c = 0x20; c < 0x80; ++c) classes[c] = Visible;
  classes[' '] = Blank;
  classes['<'] = Stops;
  classes['&'] = Stops;
  classes['"'] = Quote;
  classes['\''] = Quote;
  for (std::size_t c = 0x80; c < 0x100; ++c) classes[c] = Wide;
  return classes;
}();

// Where the plain characters from `at` end, at `stop` (a quote, or '<') or at
// the first that is not plain: a control character, markup or a reference,
// or one that is not well-formed UTF-8 or that the parser refuses.
// `visible` tells whether one of them is not a blank.
std::size_t plain_end(std::string_view text, std::size_t at, char stop, bool& visible) {
  bool seen = false;  // kept here: a store through `visible` could alias the text
  while (at < text.size()) {
    const char c = text[at];
    switch (PlainClasses[byte(c)]) {
      case Blank:
        ++at;
        continue;
      case Visible:
        seen = true;
        ++at;
        while (at < text.size() && PlainClasses[byte(text[at])] == Visible) ++at;
        continue;
      case Quote:
        if (c == stop) break;
        seen = true;
        ++at;
        continue;
      case Wide:
        if (const std::size_t length = plain_wide_character(text, at); length != 0) {
          seen = true;
          at += length;
          continue;
        }
        break;
      default:
        break;
    }
    break;
  }
  visible = seen;
  return at;
}

std::string_view lower_name(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  std::size_t end = at;
  while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
  return text.substr(at, end - at);
}

// Plain text from `at` up to the '<' that ends it.
Position text_end(std::string_view text, std::size_t at) {
  bool visible = false;
  const std::size_t end = plain_end(text, at, '<', visible);
  if (end == text.size() || text[end] != '<' || !visible || end - at > TextLimit) {
    return std::nullopt;
  }
  return end;
}

// A start tag of a plain inline element at `at`, its name and its attribute
// names added to `shape`: just past its '>'. Each attribute is written
// name="value" or name='value', after one blank.
Position inline_tag_end(std::string_view text, std::size_t at, std::string_view name,
                        std::string& shape) {
  shape += '<';
  shape += name;
  at += 1 + name.size();
  std::array<std::string_view, PlainAttributes.size()> seen{};
  std::size_t attributes = 0;
  while (at < text.size() && text[at] == ' ') {
    const std::string_view attribute = lower_name(text, at + 1);
    if (!is_one_of(attribute, PlainAttributes)) return std::nullopt;
    if (std::find(seen.begin(), seen.begin() + attributes, attribute) != seen.begin() + attributes)
      return std::nullopt;
    seen[attributes++] = attribute;
    at += 1 + attribute.size();
    if (at + 1 >= text.size() || text[at] != '=' || (text[at + 1] != '"' && text[at + 1] != '\'')) {
      return std::nullopt;
    }
    const char quote = text[at + 1];
    bool visible = false;
    at = plain_end(text, at + 2, quote, visible);
    if (at == text.size() || text[at] != quote) return std::nullopt;
    ++at;
    shape += ' ';
    shape += attribute;
  }
  if (at == text.size() || text[at] != '>') return std::nullopt;
  shape += '>';
  return at + 1;
}

// The list item at `at`, written plainly: just past its end tag. Its shape
// (what items alike have in common) goes to `shape`.
Position item_end(std::string_view text, std::size_t at, std::string& shape) {
  shape.clear();
  if (text.substr(at, 4) != "<li>") return std::nullopt;
  at += 4;
  std::array<std::string_view, DepthLimit> open{};
  std::size_t depth = 0;
  while (at < text.size()) {
    Position next;
    if (text[at] != '<') {
      next = text_end(text, at);
      shape += '#';
    } else if (at + 1 < text.size() && text[at + 1] == '/') {
      const std::string_view name = lower_name(text, at + 2);
      const std::size_t gt = at + 2 + name.size();
      if (name.empty() || gt == text.size() || text[gt] != '>') return std::nullopt;
      if (depth == 0) return name == "li" ? Position(gt + 1) : std::nullopt;
      if (name != open[depth - 1]) return std::nullopt;
      --depth;
      shape += '/';
      shape += name;
      next = gt + 1;
    } else {
      // An element inside one of its own name would close it.
      const std::string_view name = lower_name(text, at + 1);
      if (!is_one_of(name, InlineElements) || depth == open.size() ||
          std::find(open.begin(), open.begin() + depth, name) != open.begin() + depth) {
        return std::nullopt;
      }
      open[depth++] = name;
      next = inline_tag_end(text, at, name, shape);
    }
    if (!next) return std::nullopt;
    at = *next;
  }
  return std::nullopt;
}

// The '>' that ends a start tag whose name ends at `at`; attributes are read
// loosely, as the parse checks where the tag really ends.
Position start_tag_end(std::string_view text, std::size_t at) {
  constexpr std::string_view blanks = " \t\n\r";
  if (at == text.size() || (text[at] != '>' && blanks.find(text[at]) == npos)) return std::nullopt;
  while (true) {
    at = text.find_first_not_of(blanks, at);
    if (at == npos) return std::nullopt;
    if (text[at] == '>') return at;
    if (text[at] == '"' || text[at] == '\'') {
      at = text.find(text[at], at + 1);
      if (at == npos) return std::nullopt;
      ++at;
    } else {
      const std::size_t stop = text.find_first_of(" \t\n\r>\"'", at);
      if (stop == npos) return std::nullopt;
      at = stop;
    }
  }
}

// The most attributes in one start tag of a shape, where each attribute
// is a blank and its name.
std::size_t most_attributes_in(std::string_view shape) {
  std::size_t most = 0;
  std::size_t in_tag = 0;
  for (char c : shape) {
    if (c == '<') in_tag = 0;
    if (c == ' ') most = std::max(most, ++in_tag);
  }
  return most;
}

}  // namespace

std::optional<ItemRun> longest_item_run(std::string_view text) {
  std::optional<ItemRun> longest;
  std::string first_shape;
  std::string shape;
  for (std::size_t lt = text.find('<'); lt != npos && lt + 3 < text.size();
       lt = text.find('<', lt + 1)) {
    const char initial = text[lt + 1];
    if ((initial != 'u' && initial != 'o') || text[lt + 2] != 'l') continue;
    const Position list_end = start_tag_end(text, lt + 3);
    if (!list_end) continue;
    const Position first_end = item_end(text, *list_end + 1, first_shape);
    if (!first_end) continue;
    ItemRun run{initial == 'u' ? "ul" : "ol", *list_end, *first_end, *first_end, 1,
                most_attributes_in(first_shape)};
    while (const Position next = item_end(text, run.end, shape)) {
      if (shape != first_shape) break;
      run.end = *next;
      ++run.items;
    }
    if (run.items >= 2 && (!longest || run.items > longest->items)) longest = run;
    // Items hold no lists: the search goes on after them.
    lt = run.end - 1;
  }
  return longest;
}

}  // namespace audiolist
