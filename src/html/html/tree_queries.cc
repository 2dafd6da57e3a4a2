// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/tree_queries.h"

#include <libxml/xmlmemory.h>

#include <algorithm>
#include <memory>

#include "html/tree_walk.h"

namespace audiolist {
namespace {

struct XmlCharFree {
  void operator()(xmlChar* p) const noexcept { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlCharFree>;

bool has_class(const xmlNode* element, std::string_view cls) {
  auto value = attribute(element, "class");
  if (!value) return false;
  auto words = split_words(*value);
  return std::find(words.begin(), words.end(), cls) != words.end();
}

std::size_t count_code_points(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

void drop_children(xmlNode* element) noexcept {
  while (xmlNode* child = element->children) {
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
}

bool is_text_like(const xmlNode* node) noexcept {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
         node->type == XML_COMMENT_NODE;
}

xmlNode* first_element(xmlNode* root, std::string_view tag, std::string_view cls) {
  xmlNode* found = nullptr;
  walk_tree(root, [&](xmlNode* node) {
    if (node->type == XML_ELEMENT_NODE && name_of(node) == tag &&
        (cls.empty() || has_class(node, cls))) {
      found = node;
      return WalkStep::stop;
    }
    return WalkStep::go_on;
  });
  return found;
}

std::optional<std::string> attribute(const xmlNode* element, std::string_view name) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return std::nullopt;
  for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
    if (name_of(reinterpret_cast<const xmlNode*>(attr)) == name) return value_of(attr);
  }
  return std::nullopt;
}

std::string value_of(const xmlAttr* attr) {
  XmlString value(xmlNodeListGetString(attr->doc, attr->children, 1));
  return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

std::vector<xmlNode*> children(const xmlNode* node) {
  std::vector<xmlNode*> result;
  for (xmlNode* child = node->children; child != nullptr; child = child->next)
    result.push_back(child);
  return result;
}

std::size_t number_of_items(const xmlNode* node) {
  if (node->type == XML_ELEMENT_NODE) {
    std::size_t n = 0;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) ++n;
    return n;
  }
  return count_code_points(text_of(node));
}

std::string text_of(const xmlNode* node) {
  if (node->content == nullptr) return {};
  return reinterpret_cast<const char*>(node->content);
}

bool is_raw_text_parent(const xmlNode* node) {
  const xmlNode* parent = node->parent;
  if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return false;
  const std::string_view name = name_of(parent);
  return name == "script" || name == "style";
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(AsciiSpace, at);
    if (at == std::string_view::npos) break;
    std::size_t end = text.find_first_of(AsciiSpace, at);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace audiolist
