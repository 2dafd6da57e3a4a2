// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/serialise.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "html/tree_queries.h"
#include "html/tree_walk.h"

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
  if (has_double && !has_single) {
    out += '\'';
    out += escaped;
    out += '\'';
    return;
  }
  out += '"';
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
  // By name, those of one name in the order they came. On libxml2 2.14 and
  // later an element may hold thousands of attributes, so the sort must not
  // be quadratic; the position breaks ties, as std::stable_sort (whose buffer
  // libstdc++ 12 deprecates as clang 18 and later read its header) would.
  struct Attribute {
    std::string_view name;
    std::size_t position;
    const xmlAttr* node;
  };
  std::vector<Attribute> attrs;
  for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
    attrs.push_back({name_of(reinterpret_cast<const xmlNode*>(attr)), attrs.size(), attr});
  }
  std::sort(attrs.begin(), attrs.end(), [](const Attribute& a, const Attribute& b) {
    return a.name != b.name ? a.name < b.name : a.position < b.position;
  });
  out += '<';
  out += name;
  for (const Attribute& attr : attrs) {
    out += ' ';
    out += attr.name;
    out += '=';
    append_attribute_value(out, name, attr.name, value_of(attr.node));
  }
}

void append_leaf(std::string& out, const xmlNode* node) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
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
  if (element->type == XML_ELEMENT_NODE) {
    walk_tree(element, enter, leave);
    leave(element);
  }
  return out;
}

}  // namespace audiolist
