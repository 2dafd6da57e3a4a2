// Walking a libxml2 tree in document order without recursion: pages may nest
// 100,000 deep.
#pragma once

#include <libxml/tree.h>

namespace audiolist {

// The node after `node` in document order (an element's children first), or
// null once the walk would leave `root`.
inline xmlNode* next_in_document(xmlNode* node, const xmlNode* root) noexcept {
  if (node->type == XML_ELEMENT_NODE && node->children != nullptr) return node->children;
  while (node->next == nullptr) {
    node = node->parent;
    if (node == nullptr || node == root) return nullptr;
  }
  return node->next;
}

}  // namespace audiolist
