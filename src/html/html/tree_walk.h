// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Walking a libxml2 tree in document order without recursion: pages may nest
// 100,000 deep.
#pragma once

#include <libxml/tree.h>

#include <type_traits>

namespace audiolist {

// What a walk does after enter(node): go on in document order (an element's
// children next), or end the walk there.
enum class WalkStep { go_on, stop };

// Calls enter(node) for each node below `top` in document order, and
// leave(element) once an element's children are done (at once for an element
// without children). enter may return a WalkStep; leave may change what is
// below the element it is given, which the walk has left. Node is xmlNode or
// const xmlNode.
template <typename Node, typename Enter, typename Leave>
void walk_tree(Node* top, Enter&& enter, Leave&& leave) {
  if (top == nullptr) return;
  Node* node = top->children;
  while (node != nullptr) {
    if constexpr (std::is_same_v<decltype(enter(node)), WalkStep>) {
      if (enter(node) == WalkStep::stop) return;
    } else {
      enter(node);
    }
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    if (node->type == XML_ELEMENT_NODE) leave(node);
    while (node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node == top) return;
      leave(node);
    }
    node = node->next;
  }
}

// The same without a leave.
template <typename Node, typename Enter>
void walk_tree(Node* top, Enter&& enter) {
  walk_tree(top, static_cast<Enter&&>(enter), [](Node*) {});
}

}  // namespace audiolist
