// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#pragma once

#include <libxml/tree.h>

#include <string>

namespace audiolist {

// Writes an element and everything in it back out as HTML text: attributes
// sorted by name, word lists joined by single blanks, no added white space.
std::string serialise(const xmlNode* element);

}  // namespace audiolist
