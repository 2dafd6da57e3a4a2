// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A page as the site would send it (GBK bytes), read by the program as a book
// page and as a chapter page, each reading held against a plain whole parse
// with the program's documented rewrites (tests/oracle.h). A disagreement is
// a broken property, reported with both readings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto mismatch = audiolist::oracle::book_mismatch(body)) {
    audiolist::fuzz::fail(("book page: " + *mismatch).c_str());
  }
  if (const auto mismatch = audiolist::oracle::chapter_mismatch(body)) {
    audiolist::fuzz::fail(("chapter page: " + *mismatch).c_str());
  }
  if (const auto mismatch = audiolist::oracle::slim_mismatch(body)) {
    audiolist::fuzz::fail(("chapter page, slim: " + *mismatch).c_str());
  }
  return 0;
}
