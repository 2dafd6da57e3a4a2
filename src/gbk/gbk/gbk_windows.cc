// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// GBK decoding on Windows, by the system's code page 936.
#include "gbk/gbk.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/windows_text.h"

namespace audiolist {
namespace {

// Windows' GBK is code page 936, which has characters that glibc's GBK (the
// Linux build's decoder) lacks; the Windows build treats those as invalid
// too, so both builds read a page alike.
constexpr UINT GbkCodePage = 936;

bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

bool is_private_use(wchar_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// The character of one GBK pair, or nothing where it is not one in glibc's GBK.
std::optional<wchar_t> decode_pair(unsigned char lead, unsigned char trail) {
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t wide[2] = {};
  const int count = MultiByteToWideChar(GbkCodePage, MB_ERR_INVALID_CHARS, pair, 2, wide, 2);
  // glibc maps no GBK pair into the private use area: code page 936 puts the
  // user-defined areas there.
  if (count != 1 || is_private_use(wide[0])) return std::nullopt;
  return wide[0];
}

}  // namespace

// Code page 936 needs no tables of the program's own.
struct GbkDecoder::Tables {};

GbkDecoder::GbkDecoder() : tables_(std::make_unique<Tables>()) {}
GbkDecoder::~GbkDecoder() = default;
GbkDecoder::GbkDecoder(GbkDecoder&&) noexcept = default;
GbkDecoder& GbkDecoder::operator=(GbkDecoder&&) noexcept = default;

std::size_t GbkDecoder::decode(std::string_view gbk, std::string& out, bool more) {
  std::wstring wide;
  wide.reserve(gbk.size());
  std::size_t at = 0;
  while (at < gbk.size()) {
    const auto lead = static_cast<unsigned char>(gbk[at]);
    if (lead < 0x80) {
      wide += static_cast<wchar_t>(lead);
      ++at;
      continue;
    }
    if (lead == 0x80) {
      // glibc reads the single byte 0x80 as the euro sign, as code page 936 does.
      wide += L'\u20AC';
      ++at;
      continue;
    }
    if (more && is_lead_byte(lead) && at + 1 == gbk.size()) break;  // its pair goes on
    if (!is_lead_byte(lead) || at + 1 == gbk.size()) {
      wide += static_cast<wchar_t>(ReplacementCodePoint);
      ++at;
      continue;
    }
    const auto trail = static_cast<unsigned char>(gbk[at + 1]);
    if (auto c = decode_pair(lead, trail)) {
      wide += *c;
      at += 2;
      continue;
    }
    // As in the Linux build: a lead byte swallows a non-ASCII trail it cannot
    // pair with; an ASCII trail is read again on its own.
    wide += static_cast<wchar_t>(ReplacementCodePoint);
    at += trail >= 0x80 ? 2 : 1;
  }
  out += to_utf8(wide);
  return at;
}

}  // namespace audiolist
