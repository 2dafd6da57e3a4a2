// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Windows' text conversions count in int: a longer text is refused, never cut.
#pragma once

#include <climits>
#include <cstddef>
#include <stdexcept>

namespace audiolist {

inline int conversion_length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("text too long to convert between UTF-8 and UTF-16");
  }
  return static_cast<int>(size);
}

}  // namespace audiolist
