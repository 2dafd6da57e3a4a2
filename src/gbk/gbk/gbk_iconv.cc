// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// GBK decoding on Linux, by glibc's iconv.
#include "gbk/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace audiolist {
namespace {

struct IconvCloser {
  void operator()(void* cd) const noexcept { iconv_close(static_cast<iconv_t>(cd)); }
};
using Iconv = std::unique_ptr<void, IconvCloser>;

Iconv open_gbk_decoder() {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::system_error(errno, std::generic_category(), "cannot open the GBK decoder");
  }
  return Iconv(cd);
}

bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Decodes a GBK character with iconv, onto `out`: one byte, or a lead byte
// and the byte after it, which it may not pair with.
void decode_with_iconv(iconv_t cd, std::string_view gbk, std::string& out) {
  std::array<char, 16> piece;
  // iconv's interface is not const-correct; it never writes through the input pointer.
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();

  while (in_left > 0) {
    char* dst = piece.data();
    std::size_t dst_left = piece.size();
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    const int err = errno;
    out.append(piece.data(), piece.size() - dst_left);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) continue;
    out += ReplacementCharacter;
    if (err == EINVAL) break;  // a lead byte cut off at the end
    // A lead byte swallows a non-ASCII trail it cannot pair with; an ASCII
    // trail is read again on its own, so a broken pair cannot hide markup.
    const auto lead = static_cast<unsigned char>(in[0]);
    std::size_t skip = 1;
    if (is_lead_byte(lead) && in_left > 1 && static_cast<unsigned char>(in[1]) >= 0x80) skip = 2;
    in += skip;
    in_left -= skip;
  }
}

// The UTF-8 of the GBK pairs iconv has decoded, in a small table: a page
// repeats a few thousand characters, and each call to iconv costs hundreds
// of instructions. A pair that takes the place of another is asked again.
class PairTable {
 public:
  explicit PairTable(iconv_t cd) : cd_(cd), entries_(Size) {}

  // Decodes a lead byte and the byte after it, onto `out`: as iconv reads
  // them in the page, as GBK has no state that runs from one character on.
  void decode_pair(unsigned char lead, unsigned char trail, std::string& out) {
    const auto pair = static_cast<std::uint16_t>(lead << 8 | trail);
    Entry& entry = entries_[(pair ^ (pair >> 5)) % Size];
    if (entry.pair != pair && !ask(pair, entry)) {
      const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail)};
      decode_with_iconv(cd_, std::string_view(bytes, 2), out);
      return;
    }
    out.append(entry.utf8.data(), entry.length);
  }

 private:
  static constexpr std::size_t Size = 4096;

  struct Entry {
    std::uint16_t pair = 0;  // lead byte and trail byte; no lead byte is 0
    std::uint8_t length = 0;
    std::array<char, 4> utf8{};
  };

  // Whether iconv decodes the pair as one character, which then goes into `entry`.
  bool ask(std::uint16_t pair, Entry& entry) {
    char bytes[] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
    char* in = bytes;
    std::size_t in_left = 2;
    std::array<char, 4> utf8{};
    char* dst = utf8.data();
    std::size_t dst_left = utf8.size();
    if (iconv(cd_, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || in_left != 0) {
      return false;
    }
    entry.pair = pair;
    entry.length = static_cast<std::uint8_t>(utf8.size() - dst_left);
    entry.utf8 = utf8;
    return true;
  }

  iconv_t cd_;
  std::vector<Entry> entries_;
};

// Where the run of ASCII bytes from `at` ends, looked at eight bytes at a time.
std::size_t ascii_run_end(std::string_view text, std::size_t at) {
  constexpr std::uint64_t HighBits = 0x8080808080808080;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & HighBits) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

struct GbkDecoder::Tables {
  Iconv decoder = open_gbk_decoder();
  PairTable pairs{static_cast<iconv_t>(decoder.get())};
};

GbkDecoder::GbkDecoder() : tables_(std::make_unique<Tables>()) {}
GbkDecoder::~GbkDecoder() = default;
GbkDecoder::GbkDecoder(GbkDecoder&&) noexcept = default;
GbkDecoder& GbkDecoder::operator=(GbkDecoder&&) noexcept = default;

std::size_t GbkDecoder::decode(std::string_view gbk, std::string& out, bool more) {
  auto cd = static_cast<iconv_t>(tables_->decoder.get());
  PairTable& pairs = tables_->pairs;
  out.reserve(out.size() + gbk.size() + gbk.size() / 2 + 16);  // GBK's two bytes are three in UTF-8
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(gbk[at]); };
  std::size_t at = 0;
  while (at < gbk.size()) {
    // ASCII is itself in both: most of a page's markup is copied as it stands.
    std::size_t ascii_end = ascii_run_end(gbk, at);
    out.append(gbk, at, ascii_end - at);
    // Then one character after another. A lead byte takes the byte after it,
    // whatever that is, as iconv does; a pair it cannot decode is read as in
    // the page, since decode_with_iconv never goes past the pair with it either.
    for (at = ascii_end; at < gbk.size() && byte(at) >= 0x80;) {
      if (is_lead_byte(byte(at)) && at + 1 < gbk.size()) {
        pairs.decode_pair(byte(at), byte(at + 1), out);
        at += 2;
      } else if (more && is_lead_byte(byte(at))) {
        return at;  // its pair goes on in the next piece
      } else {
        decode_with_iconv(cd, gbk.substr(at, 1), out);
        at += 1;
      }
    }
  }
  return at;
}

}  // namespace audiolist
