// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The handful of questions the page readers ask of a parsed tree.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audiolist {

// The five ASCII white-space characters.
inline constexpr std::string_view AsciiSpace = " \t\n\f\r";

inline std::string_view name_of(const xmlNode* node) {
  return node->name ? std::string_view(reinterpret_cast<const char*>(node->name))
                    : std::string_view();
}

// Frees everything below `element`, which stays in the tree without children.
void drop_children(xmlNode* element) noexcept;

// Text, CDATA (script and style content) and comments all read as text.
bool is_text_like(const xmlNode* node) noexcept;

// The first element in document order named `tag` whose class attribute holds
// the word `cls` (any element named `tag` when `cls` is empty), or null.
xmlNode* first_element(xmlNode* root, std::string_view tag, std::string_view cls = {});

// The attribute's value; an attribute written without a value has "".
std::optional<std::string> attribute(const xmlNode* element, std::string_view name);

// The value of one attribute node; "" where the page gave none.
std::string value_of(const xmlAttr* attr);

std::vector<xmlNode*> children(const xmlNode* node);

// For an element, its number of child nodes; for text, its number of characters.
std::size_t number_of_items(const xmlNode* node);

// The node's text, for text-like nodes.
std::string text_of(const xmlNode* node);

// Whether the node's parent is a script or style element, whose text holds
// no markup and no references.
bool is_raw_text_parent(const xmlNode* node);

// Splits at the five ASCII white-space characters.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace audiolist
