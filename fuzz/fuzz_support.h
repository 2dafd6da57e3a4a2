// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Checks shared by the fuzz targets. A broken property aborts, which libFuzzer
// reports as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "html/html.h"

namespace audiolist::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = audiolist::sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// Limits small enough to be passed at some point of most inputs, that point
// moving with the input's size: past a limit the parser must stop wherever
// it is, and the page be refused, never left hanging or read after free.
inline void parse_within_small_limits(const std::string& text, std::size_t size,
                                      std::string_view stop_after = {}) {
  ParseLimits small;
  small.attributes = 4;
  small.items = size % 61;
  small.stray_search = size % 97;
  try {
    Document::parse(text, stop_after, small);
  } catch (const PageRefused&) {
    // the expected answer
  }
}

}  // namespace audiolist::fuzz
