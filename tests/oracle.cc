// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "oracle.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "gbk/gbk.h"
#include "html/html.h"
#include "html/libxml_version.h"
#include "html/parse_limits.h"
#include "html/parser_context.h"
#include "html/serialise.h"
#include "html/tree_walk.h"
#include "site/readers.h"

namespace audiolist::oracle {
namespace {

constexpr std::string_view BookAddress = "http://www.oracle.localhost/books/1.html";
constexpr std::string_view ChapterAddress = "http://www.oracle.localhost/down/?1-0.html";

constexpr std::string_view Blanks = " \t\n\f\r";

struct StringFree {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};
using Tree = std::unique_ptr<xmlDoc, XmlDocFree>;

std::string_view name(const void* node) {
  const xmlChar* n = static_cast<const xmlNode*>(node)->name;
  return n != nullptr ? std::string_view(reinterpret_cast<const char*>(n)) : std::string_view();
}

// Numeric references, read here by the HTML standard's rules, apart from the
// program's own hiding (numeric_references.h). libxml2 before 2.14 loses a
// reference it rejects, and what follows it; the oracle stands a mark in for
// each such reference (and for a character that could be taken for a mark),
// parses, and then puts back what the reference reads as where references are
// read, and what the page wrote elsewhere.
class References {
 public:
  // The text as the parser is given it: NUL as U+FFFD (it would end the
  // input), and before 2.14 the marks.
  std::string parser_text(std::string_view utf8) {
    const bool marks = libxml::loaded_version() < 21400;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
      if (utf8[at] == '\0') {
        out += "\xEF\xBF\xBD";
        ++at;
      } else if (marks && utf8.compare(at, 2, "&#") == 0) {
        const Reference reference = read_reference(utf8.substr(at));
        if (parser_rejects(reference)) {
          mark(out, {std::string(utf8.substr(at, reference.length)), reference.reading});
        } else {
          out.append(utf8, at, reference.length);
        }
        at += reference.length;
      } else if (marks && is_mark_lead(utf8, at)) {
        // A character of the marks' own range stands for itself.
        const std::string itself(utf8.substr(at, 4));
        mark(out, {itself, itself});
        at += 4;
      } else {
        out += utf8[at++];
      }
    }
    return out;
  }

  bool any() const { return !marked_.empty(); }

  // Whether the text holds a numeric reference to `value`, as libxml2 2.14
  // reads one wherever it reads references.
  static bool refers_to(std::string_view utf8, std::uint32_t value) {
    for (std::size_t at = utf8.find("&#"); at != std::string_view::npos;
         at = utf8.find("&#", at + 2)) {
      const Reference reference = read_reference(utf8.substr(at));
      if (reference.digits && reference.value == value) return true;
    }
    return false;
  }

  // `text` with each mark put back: the reading where references are read, else as written.
  std::string settled(std::string_view text, bool read) const {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      if (is_mark_lead(text, at) && is_mark_lead(text, at + 4)) {
        const std::uint32_t high = code_point(text, at);
        const std::uint32_t low = code_point(text, at + 4);
        const std::size_t index = std::size_t{high - High} << 14 | (low - Low);
        if (high < Low && low >= Low && index < marked_.size()) {
          out += read ? marked_[index].reading : marked_[index].written;
          at += 8;
          continue;
        }
      }
      out += text[at++];
    }
    return out;
  }

 private:
  struct Reference {
    std::size_t length = 0;      // "&#", the optional x, the digits and an optional ";"
    bool digits = false;         // "&#" without a digit is no reference
    std::uint32_t value = 0;     // held at 0x110000 once past Unicode
    std::string reading;         // what a browser reads
  };
  struct Marked {
    std::string written;
    std::string reading;
  };

  // Marks are two characters of plane 16, U+100000 + the high bits of an
  // index, then U+108000 + its low 14 bits; GBK gives no such character.
  static constexpr std::uint32_t High = 0x100000;
  static constexpr std::uint32_t Low = 0x108000;

  static std::uint32_t code_point(std::string_view text, std::size_t at) {
    return (static_cast<std::uint32_t>(text[at] & 0x07) << 18) |
           (static_cast<std::uint32_t>(text[at + 1] & 0x3F) << 12) |
           (static_cast<std::uint32_t>(text[at + 2] & 0x3F) << 6) |
           static_cast<std::uint32_t>(text[at + 3] & 0x3F);
  }

  // A four-byte character of plane 16 at `at`.
  static bool is_mark_lead(std::string_view text, std::size_t at) {
    if (at + 4 > text.size() || text[at] != '\xF4') return false;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    return second >= 0x80 && second <= 0x8F && (text[at + 2] & 0xC0) == 0x80 &&
           (text[at + 3] & 0xC0) == 0x80;
  }

  // The reference at the start of `text` ("&#..."), as the HTML standard reads it.
  static Reference read_reference(std::string_view text) {
    Reference reference;
    std::size_t at = 2;
    const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
    if (hex) ++at;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      const bool decimal = c >= '0' && c <= '9';
      const bool letter = hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
      if (!decimal && !letter) break;
      const std::uint32_t digit = decimal ? static_cast<std::uint32_t>(c - '0')
                                          : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      reference.value = std::min<std::uint32_t>(reference.value * (hex ? 16 : 10) + digit, 0x110000);
      reference.digits = true;
    }
    if (!reference.digits) {
      reference.length = at;
      reference.reading = std::string(text.substr(0, at));
      return reference;
    }
    if (at < text.size() && text[at] == ';') ++at;
    reference.length = at;
    const std::uint32_t c = reference.value;
    const bool replaced = c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
    append_utf8(reference.reading, replaced ? 0xFFFD : c);
    return reference;
  }

  // libxml2 2.9 to 2.13 take a reference to a character that XML allows
  // (#x9, #xA, #xD, #x20-#xD7FF, #xE000-#xFFFD, #x10000-#x10FFFF); one of
  // plane 16 is marked too, as it could be taken for a mark.
  static bool parser_rejects(const Reference& reference) {
    const std::uint32_t c = reference.value;
    const bool xml_char = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                          (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    return !reference.digits || !xml_char || c >= High;
  }

  void mark(std::string& out, Marked marked) {
    const std::size_t index = marked_.size();
    if (index >= (std::size_t{1} << 28)) throw std::length_error("too many references to mark");
    marked_.push_back(std::move(marked));
    append_utf8(out, High + static_cast<std::uint32_t>(index >> 14));
    append_utf8(out, Low + static_cast<std::uint32_t>(index & 0x3FFF));
  }

  std::vector<Marked> marked_;
};

bool under_script_or_style(const xmlNode* node) {
  const xmlNode* parent = node->parent;
  return parent != nullptr && parent->type == XML_ELEMENT_NODE &&
         (name(parent) == "script" || name(parent) == "style");
}

void settle_content(xmlNode* node, const References& references, bool read) {
  if (node->content == nullptr) return;
  const std::string text = references.settled(reinterpret_cast<const char*>(node->content), read);
  xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(text.c_str()));
}

// Puts the marks back: text and attribute values read references, comments,
// processing instructions, script and style do not.
void settle(xmlNode* root, const References& references) {
  walk_tree(root, [&](xmlNode* node) {
    switch (node->type) {
      case XML_ELEMENT_NODE:
        for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
          for (xmlNode* value = a->children; value != nullptr; value = value->next) {
            settle_content(value, references, true);
          }
        }
        break;
      case XML_TEXT_NODE:
        settle_content(node, references, !under_script_or_style(node));
        break;
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        settle_content(node, references, false);
        break;
      default:
        break;
    }
  });
}

Tree plain_parse(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  return Tree(
      htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", ParseOptions));
}

// Which attributes the page writes without a value. libxml2's tree gives a
// boolean one (checked, selected …) its own name, as if it were written with
// one, so only the parser's start-tag event tells: a second parse, with
// libxml2's own handlers, notes them.
struct Valueless {
  startElementSAXFunc library_start = nullptr;  // libxml2's own, which builds the tree
  std::vector<std::pair<const xmlNode*, std::vector<std::string>>> found;
  bool failed = false;
};

Valueless& valueless_of(void* ctx) { return *static_cast<Valueless*>(context_state(ctx)); }

void note_start(void* ctx, const xmlChar* element, const xmlChar** atts) noexcept {
  Valueless& valueless = valueless_of(ctx);
  valueless.library_start(ctx, element, atts);
  try {
    std::vector<std::string> names;
    for (std::size_t i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
      if (atts[i + 1] == nullptr) names.emplace_back(reinterpret_cast<const char*>(atts[i]));
    }
    if (!names.empty()) valueless.found.emplace_back(current_node(ctx), std::move(names));
  } catch (...) {
    valueless.failed = true;
  }
}

// A context whose tree builder is libxml2's own, and which notes the
// valueless attributes of each element into `valueless`.
ParserContext noting_valueless(Valueless& valueless) {
  xmlSAXHandler handler{};
  xmlSAX2InitHtmlDefaultSAXHandler(&handler);
  valueless.library_start = handler.startElement;
  handler.startElement = note_start;
  return new_parser_context(handler, &valueless);
}

// The valueless attributes of each element, by the element's place in
// document order.
std::unordered_map<std::size_t, std::vector<std::string>> valueless_attributes(
    const std::string& text, std::size_t& elements) {
  Valueless valueless;
  const ParserContext ctxt = noting_valueless(valueless);
  Tree tree(htmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr,
                               "UTF-8", ParseOptions));
  if (valueless.failed) throw std::bad_alloc();
  std::unordered_map<const xmlNode*, std::vector<std::string>*> by_node;
  for (auto& [node, names] : valueless.found) by_node[node] = &names;
  std::unordered_map<std::size_t, std::vector<std::string>> by_place;
  elements = 0;
  if (tree) {
    walk_tree(reinterpret_cast<xmlNode*>(tree.get()), [&](xmlNode* node) {
      if (node->type != XML_ELEMENT_NODE) return;
      if (auto at = by_node.find(node); at != by_node.end()) by_place[elements] = *at->second;
      ++elements;
    });
  }
  return by_place;
}

// The tree of the page as the program documents its reading, but for three
// rewrites this parse leaves out (see beyond_the_plain_parse).
Tree documented_tree(const std::string& utf8) {
  References references;
  const std::string text = references.parser_text(utf8);
  Tree tree = plain_parse(text);
  if (!tree) return tree;
  xmlNode* root = reinterpret_cast<xmlNode*>(tree.get());

  std::size_t noted_elements = 0;
  const auto valueless = valueless_attributes(text, noted_elements);
  std::size_t place = 0;
  walk_tree(root, [&](xmlNode* node) {
    if (node->type != XML_ELEMENT_NODE) return;
    if (auto at = valueless.find(place); at != valueless.end()) {
      for (const std::string& attr : at->second) {
        xmlSetProp(node, reinterpret_cast<const xmlChar*>(attr.c_str()),
                   reinterpret_cast<const xmlChar*>(""));
      }
    }
    ++place;
  });
  if (place != noted_elements) throw std::logic_error("two plain parses built different trees");
  if (references.any()) settle(root, references);
  return tree;
}

bool is_blank(std::string_view text) {
  return !text.empty() && text.find_first_not_of(Blanks) == std::string_view::npos;
}

// What the program does that this parse does not copy, and that could change
// a reading of the page: the readings are then the table test's to fix, line
// by line. From libxml2 2.14 a carriage return goes over as a form feed, and
// a frame's raw text is read as markup; on every line white-space-only text
// is reduced, which the book reading sees only in the list's first child (a
// chapter address is compared with its runs of blanks as one).
std::optional<std::string> beyond_the_plain_parse(const std::string& utf8, const Tree& tree) {
  if (libxml::loaded_version() >= 21400 && utf8.find('\r') != std::string::npos) {
    return "carriage returns";
  }
  if (!tree) return std::nullopt;
  bool raw_frame = false;
  walk_tree(reinterpret_cast<xmlNode*>(tree.get()), [&](xmlNode* node) {
    if (node->type != XML_ELEMENT_NODE || name(node) != "iframe" || node->children == nullptr) {
      return;
    }
    bool raw = true;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      raw = raw && child->type == XML_CDATA_SECTION_NODE;
    }
    raw_frame = raw_frame || raw;
  });
  if (raw_frame) return "a frame's raw text";
  return std::nullopt;
}

// Each run of blanks (no line feed: an address holds none) as one blank.
std::string blanks_as_one(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\f' || c == '\r';
    if (!blank) {
      out += c;
    } else if (out.empty() || out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

std::optional<std::string> value(const xmlNode* element, std::string_view attr) {
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (name(a) != attr) continue;
    std::unique_ptr<xmlChar, StringFree> content(
        xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a)));
    return content ? std::string(reinterpret_cast<const char*>(content.get())) : std::string();
  }
  return std::nullopt;
}

bool has_word(const xmlNode* element, std::string_view word) {
  const auto cls = value(element, "class");
  if (!cls) return false;
  std::string_view rest = *cls;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(Blanks);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(Blanks), rest.size());
    if (rest.substr(0, end) == word) return true;
    rest.remove_prefix(end);
  }
  return false;
}

const xmlNode* first(const Tree& tree, std::string_view tag, std::string_view word = {}) {
  if (!tree) return nullptr;
  const xmlNode* found = nullptr;
  walk_tree(reinterpret_cast<xmlNode*>(tree.get()), [&](xmlNode* node) {
    if (found == nullptr && node->type == XML_ELEMENT_NODE && name(node) == tag &&
        (word.empty() || has_word(node, word))) {
      found = node;
    }
  });
  return found;
}

Reading read(std::string what) { return {Reading::Kind::read, std::move(what)}; }
Reading failed(std::string why) { return {Reading::Kind::failed, std::move(why)}; }
Reading not_judged(std::string why) { return {Reading::Kind::not_judged, std::move(why)}; }

std::string book_reading(const std::string& title, std::size_t total) {
  return title + " | " + std::to_string(total);
}

// A failure of the program's readers, by what it says it missed.
std::string failure_class(std::string_view message) {
  static constexpr std::pair<std::string_view, std::string_view> classes[] = {
      {"没有 class 为 imgd", "no title image"},
      {"没有 alt 属性", "no title"},
      {"没有 class 为 gaosuxiazai", "no list title"},
      {"之后没有章节列表", "no list"},
      {"不是章节列表", "list not an element"},
      {"没有 iframe 元素", "no frame"},
      {"没有 url=", "no address"},
  };
  for (const auto& [said, why] : classes) {
    if (message.find(said) != std::string_view::npos) return std::string(why);
  }
  return "other: " + std::string(message);
}

// A refusal, by the limit it names.
std::string refused_limit(std::string_view message) {
  static constexpr std::pair<std::string_view, std::string_view> limits[] = {
      // before "items": its text says "合计多于" too
      {"结束标签过多", "end tags"},
      {"合计多于", "items"},
      {"元素嵌套多于", "depth"},
      {"属性多于", "attributes"},
  };
  for (const auto& [said, limit] : limits) {
    if (message.find(said) != std::string_view::npos) return std::string(limit);
  }
  return "other: " + std::string(message);
}

template <typename ReadPage>
Reading program_reading(ReadPage&& read_page) {
  try {
    return read(read_page());
  } catch (const PageRefused& refused) {
    return {Reading::Kind::refused, refused_limit(refused.what())};
  } catch (const Failure& failure) {
    return failed(failure_class(failure.what()));
  }
}

std::optional<std::string> mismatch(const Reading& program, const Reading& plain,
                                     const std::string& utf8) {
  if (program == plain || plain.kind == Reading::Kind::not_judged) return std::nullopt;
  if (program.kind == Reading::Kind::refused && shows_past_limit(utf8, program.what)) {
    return std::nullopt;
  }
  return "the program reads " + describe(program) + ", the plain parse " + describe(plain);
}

}  // namespace

std::string describe(const Reading& reading) {
  switch (reading.kind) {
    case Reading::Kind::read:
      return "\"" + reading.what + "\"";
    case Reading::Kind::failed:
      return "a failure (" + reading.what + ")";
    case Reading::Kind::refused:
      return "a refusal (" + reading.what + ")";
    case Reading::Kind::not_judged:
      return "not judged (" + reading.what + ")";
  }
  return {};
}

Reading program_book(std::string_view body) {
  return program_reading([&] {
    const BookLookup book = read_book(book_page_of(std::string(body)), BookAddress);
    return book_reading(book.title, book.total);
  });
}

Reading program_chapter(std::string_view body) {
  return program_reading(
      [&] { return read_chapter(chapter_page_of(std::string(body)), ChapterAddress, 0); });
}

Reading plain_book(const std::string& utf8) {
  const Tree tree = documented_tree(utf8);
  if (const auto beyond = beyond_the_plain_parse(utf8, tree)) return not_judged(*beyond);
  const xmlNode* image = first(tree, "img", "imgd");
  if (image == nullptr) return failed("no title image");
  auto title = value(image, "alt");
  if (!title) return failed("no title");
  const xmlNode* span = first(tree, "span", "gaosuxiazai");
  if (span == nullptr) return failed("no list title");
  const xmlNode* list = span->parent != nullptr ? span->parent->next : nullptr;
  if (list == nullptr) return failed("no list");
  if (list->type != XML_ELEMENT_NODE) return failed("list not an element");
  // The list's first child is counted: an element by its children, text or
  // a comment by its characters.
  std::size_t total = 0;
  if (const xmlNode* counted = list->children; counted == nullptr) {
    total = 0;
  } else if ((counted->type == XML_TEXT_NODE || counted->type == XML_CDATA_SECTION_NODE) &&
             counted->content != nullptr &&
             is_blank(reinterpret_cast<const char*>(counted->content))) {
    return not_judged("blank text");
  } else if (counted->type == XML_ELEMENT_NODE) {
    for (const xmlNode* child = counted->children; child != nullptr; child = child->next) ++total;
  } else if (counted->content != nullptr) {
    for (const xmlChar* c = counted->content; *c != 0; ++c) total += (*c & 0xC0) != 0x80;
  }
  return read(book_reading(*title, total));
}

Reading plain_chapter(const std::string& utf8) {
  const Tree tree = documented_tree(utf8);
  if (const auto beyond = beyond_the_plain_parse(utf8, tree)) return not_judged(*beyond);
  const xmlNode* frame = first(tree, "iframe");
  if (frame == nullptr) return failed("no frame");
  const std::string html = serialise(frame);
  const auto found = find_audio_address(html);
  if (!found) return failed("no address");
  return read(unescape_references(*found));
}

bool shows_past_limit(const std::string& utf8, std::string_view limit) {
  const ParseLimits limits;
  References marks;
  const std::string text = marks.parser_text(utf8);
  if (limit == "attributes") {
    return libxml::rules().attributes_cost_square &&
           most_attributes_in_a_tag(text, limits.attributes) > limits.attributes;
  }
  const Tree tree = plain_parse(text);
  if (!tree) return false;
  // Elements, attributes, comments and text, as the parser hands them over:
  // text in pieces of at least 500 bytes, and cut at each reference.
  const auto references = static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '&'));
  std::size_t items = 3 * references;
  std::size_t depth = 0;
  std::size_t deepest = 0;
  walk_tree(
      reinterpret_cast<xmlNode*>(tree.get()),
      [&](xmlNode* node) {
        ++items;
        if (node->type == XML_ELEMENT_NODE) {
          deepest = std::max(deepest, ++depth);
          for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) ++items;
        } else if (node->content != nullptr) {
          items += std::string_view(reinterpret_cast<const char*>(node->content)).size() / 500;
        }
      },
      [&](xmlNode*) { --depth; });
  if (limit == "items") return items > limits.items;
  // libxml2 2.13 and later build no deeper than the limit, 2.14 exactly to it.
  if (limit == "depth") return deepest >= limits.depth;
  if (limit == "end tags") {
    // Each end tag and body start tag may have the parser search all open elements.
    std::size_t searches = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
      std::string next = text.substr(at + 1, 4);
      for (char& c : next) c = static_cast<char>(c | 0x20);
      searches += next.starts_with('/') || next == "body";
    }
    return searches * deepest > limits.stray_search;
  }
  return false;
}

std::optional<std::string> book_mismatch(std::string_view body) {
  const std::string utf8 = gbk_to_utf8(body);
  return mismatch(program_book(body), plain_book(utf8), utf8);
}

namespace {

// The program's first frame of a page's text, serialised, or the limit the
// page passes; `slim` builds no tree outside the frame.
std::string first_frame(const std::string& utf8, bool slim) {
  try {
    const Document page =
        slim ? Document::parse_first(utf8, "iframe") : Document::parse(utf8, "iframe");
    const xmlNode* frame = first_element(page.root(), "iframe");
    return frame != nullptr ? serialise(frame) : "(no frame)";
  } catch (const PageRefused& refused) {
    return "a refusal (" + refused_limit(refused.what()) + ")";
  }
}

}  // namespace

std::optional<std::string> slim_mismatch(std::string_view body) {
  const std::string utf8 = gbk_to_utf8(body);
  const std::string whole = first_frame(utf8, false);
  const std::string slim = first_frame(utf8, true);
  if (whole == slim) return std::nullopt;
  return "the slim reading gives " + slim + ", the whole-tree reading " + whole;
}

std::optional<std::string> chapter_mismatch(std::string_view body) {
  const std::string utf8 = gbk_to_utf8(body);
  Reading program = program_chapter(body);
  Reading plain = plain_chapter(utf8);
  if (program.kind == Reading::Kind::read && plain.kind == Reading::Kind::read) {
    program.what = blanks_as_one(program.what);
    plain.what = blanks_as_one(plain.what);
  }
  return mismatch(program, plain, utf8);
}

}  // namespace audiolist::oracle
