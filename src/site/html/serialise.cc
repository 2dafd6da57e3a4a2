/*
 * Turns a libxml2 node and what stands below it back into markup. One callback writes start tags
 * and leaves, the other end tags, both appending to one string, so the nesting of the output rests
 * on the order of the walk. Attributes come out sorted by name and word lists are rejoined, so the
 * text can differ from the page's. read_chapter searches this text for its address and then undoes
 * the references written here.
 */
#include "site/html/serialise.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "site/html/tree_queries.h"
#include "site/html/tree_walk.h"

namespace audiolist {
namespace {

constexpr std::array<std::string_view, 24> EmptyElements = {
    "area",     "base",    "br",       "col",   "embed", "hr",      "img",    "input",
    "keygen",   "link",    "menuitem", "meta",  "param", "source",  "track",  "wbr",
    "basefont", "bgsound", "command",  "frame", "image", "isindex", "nextid", "spacer"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Class counts on whatever element holds it, but most names only on their own: rel is a word list
// on "a" and ordinary text on "span".
bool is_word_list(std::string_view element, std::string_view attr) {
  if (attr == "class" || attr == "accesskey" || attr == "dropzone") return true;
  if (element == "a" || element == "link") return attr == "rel" || attr == "rev";
  if (element == "td" || element == "th") return attr == "headers";
  if (element == "form") return attr == "accept-charset";
  if (element == "object") return attr == "archive";
  if (element == "area") return attr == "rel";
  if (element == "icon") return attr == "sizes";
  if (element == "iframe") return attr == "sandbox";
  if (element == "output") return attr == "for";
  return false;
}

// Every "&" is escaped, even one that already starts a reference: "&lt;" becomes "&amp;lt;", and
// undoing it once gives the same text back. Quotes pass through, as only attribute values need
// care with them.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

void append_attribute_value(std::string& out, std::string_view element, std::string_view name,
                            std::string value) {
  if (is_word_list(element, name)) {
    // Only the words matter in such a value, so they are written with one blank between them; a
    // value without words comes out empty.
    std::string joined;
    for (auto word : split_words(value)) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
    value = std::move(joined);
  }
  std::string escaped;
  append_escaped(escaped, value);
  const bool has_double = escaped.find('"') != std::string::npos;
  const bool has_single = escaped.find('\'') != std::string::npos;
  // Single quotes serve only where they save escaping: a"b is written 'a"b', but a"b'c, which
  // holds both kinds, becomes "a&quot;b'c".
  if (has_double && !has_single) {
    out += '\'';
    out += escaped;
    out += '\'';
    return;
  }
  out += '"';
  // Done after append_escaped, which would otherwise escape the "&" of "&quot;" again.
  for (char c : escaped) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_start_tag(std::string& out, const xmlNode* element) {
  const std::string_view name = name_of(element);
  // Sorted by name as they come, each after those of the same name: an
  // element has a few attributes, and std::stable_sort's buffer is deprecated
  // in libstdc++ 12 as clang 18 and later read its header.
  std::vector<std::pair<std::string_view, std::string>> attrs;
  for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
    const std::string_view attr_name = name_of(reinterpret_cast<const xmlNode*>(attr));
    const auto after = std::upper_bound(
        attrs.begin(), attrs.end(), attr_name,
        [](std::string_view wanted, const auto& entry) { return wanted < entry.first; });
    attrs.emplace(after, attr_name, value_of(attr));
  }
  out += '<';
  out += name;
  for (auto& [attr_name, value] : attrs) {
    out += ' ';
    out += attr_name;
    out += '=';
    append_attribute_value(out, name, attr_name, std::move(value));
  }
}

void append_leaf(std::string& out, const xmlNode* node) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      // References are not read inside raw text, so escaping there would change what the text
      // says.
      if (is_raw_text_parent(node)) {
        out += text_of(node);
      } else {
        append_escaped(out, text_of(node));
      }
      break;
    case XML_COMMENT_NODE:
      out += "<!--";
      out += text_of(node);
      out += "-->";
      break;
    case XML_PI_NODE:
      out += "<?";
      out += name_of(node);
      if (node->content != nullptr) {
        out += ' ';
        out += text_of(node);
      }
      // HTML ends a processing instruction with ">" alone, not with the "?>" of XML.
      out += '>';
      break;
    default:
      break;
  }
}

void append_end_tag(std::string& out, const xmlNode* element) {
  out += "</";
  out += name_of(element);
  out += '>';
}

}  // namespace

std::string serialise(const xmlNode* element) {
  std::string out;
  // Whether the element is written as one tag, "<br/>".
  const auto self_closed = [](const xmlNode* node) {
    // The name alone does not decide: a listed element that does have children gets an end tag
    // after them.
    return node->children == nullptr && contains(EmptyElements, name_of(node));
  };
  const auto enter = [&](const xmlNode* node) {
    if (node->type != XML_ELEMENT_NODE) {
      append_leaf(out, node);
      return;
    }
    append_start_tag(out, node);
    out += self_closed(node) ? "/>" : ">";
  };
  const auto leave = [&](const xmlNode* node) {
    if (!self_closed(node)) append_end_tag(out, node);
  };
  // The walk goes below the element; the element's own tags stand around it.
  enter(element);
  // A text or comment node is complete after enter; leave does not look at the type and would add
  // an end tag.
  if (element->type == XML_ELEMENT_NODE) {
    walk_tree(element, enter, leave);
    leave(element);
  }
  return out;
}

}  // namespace audiolist
