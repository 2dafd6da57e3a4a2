// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// GBK decoding of arbitrary bytes: never throws, always gives valid UTF-8,
// and keeps every byte below 0x40 (markup: < > & " ' = / and digits) in
// order, since no GBK pair has such a trail byte and a broken pair must not
// swallow markup. It reads the input as iconv reads it in one go, and in
// pieces as it does whole.
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "gbk/gbk.h"

namespace {

std::string low_bytes(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x40) kept += c;
  }
  return kept;
}

// The whole input through iconv at once, a broken pair read as gbk_to_utf8
// says: U+FFFD, then on after the lead byte, or after the pair where the
// trail byte is not ASCII.
std::string whole_reading(std::string_view input) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) audiolist::fuzz::fail("iconv_open");
  std::string out;
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  std::string buffer(4 * input.size() + 16, '\0');
  while (in_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    const int err = errno;
    out.append(buffer.data(), buffer.size() - dst_left);
    if (rc != static_cast<std::size_t>(-1)) break;
    out += "\xEF\xBF\xBD";
    if (err == EINVAL) break;
    const auto lead = static_cast<unsigned char>(in[0]);
    std::size_t skip = 1;
    if (lead >= 0x81 && lead <= 0xFE && in_left > 1 && static_cast<unsigned char>(in[1]) >= 0x80) {
      skip = 2;
    }
    in += skip;
    in_left -= skip;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using audiolist::fuzz::require;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string output = audiolist::gbk_to_utf8(input);

  require(audiolist::fuzz::is_valid_utf8(output), "gbk_to_utf8 gave invalid UTF-8");
  // At most three UTF-8 bytes per input byte (a U+FFFD for each byte).
  require(output.size() <= 3 * size, "gbk_to_utf8 output longer than three bytes per input byte");
  require(low_bytes(output) == low_bytes(input), "gbk_to_utf8 lost, added or moved a byte below 0x40");
  require(size == 0 || !output.empty(), "gbk_to_utf8 gave nothing for a non-empty input");
  require(output == whole_reading(input), "gbk_to_utf8 reads the input otherwise than iconv at once");

  // In pieces, cut where the first byte says: the same text, whatever is cut.
  audiolist::GbkDecoder decoder;
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
  std::string pieces;
  std::string unread;
  for (std::size_t at = 0; at < size; at += piece) {
    unread += input.substr(at, piece);
    unread.erase(0, decoder.decode(unread, pieces, at + piece < size));
  }
  require(unread.empty(), "the decoder left bytes unread at the end");
  require(pieces == output, "decoding in pieces differs from decoding whole");
  return 0;
}
