// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// GBK, the site's encoding, to UTF-8. The decoder's tables cost more to make
// than a page costs to decode, so a run keeps one and lends it to each page.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace audiolist {

class GbkDecoder {
 public:
  // Throws std::system_error where the system has no GBK decoder.
  GbkDecoder();
  ~GbkDecoder();
  GbkDecoder(GbkDecoder&&) noexcept;
  GbkDecoder& operator=(GbkDecoder&&) noexcept;

  // Appends the UTF-8 of `gbk` to `out`. A sequence that is not GBK becomes
  // U+FFFD. With `more`, the text goes on in another piece: a lead byte at
  // the end waits for the byte after it, and is not read. Returns the number
  // of bytes read.
  std::size_t decode(std::string_view gbk, std::string& out, bool more = false);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

// GBK bytes to UTF-8, by a decoder of its own; throws as GbkDecoder() does
// where the system has no GBK decoder, never for the bytes themselves.
std::string gbk_to_utf8(std::string_view gbk);

}  // namespace audiolist
