// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Decodes a fixed set of byte sequences with gbk_to_utf8 and writes one line
// per case, "input-hex output-hex", so that two builds (glibc's iconv and
// Windows' code page 936) can be compared line by line.
// Usage: gbk_dump OUTFILE
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "gbk/gbk.h"

namespace {

constexpr int RandomPages = 200;
constexpr std::size_t PageSize = 2048;
constexpr std::uint32_t Seed = 20240601;

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out.empty() ? "-" : out;
}

// A page-like mix: mostly ASCII and GBK lead bytes, with stray bytes of every kind.
std::string random_page(std::uint32_t& state) {
  std::string page;
  while (page.size() < PageSize) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t r = state >> 8;
    if (r % 10 < 4) {
      page += static_cast<char>(0x20 + (r >> 4) % 0x5F);
    } else {
      page += static_cast<char>(0x80 + (r >> 4) % 0x80);
    }
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gbk_dump OUTFILE\n");
    return 2;
  }
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(argv[1], "wb"));
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const auto put = [&](const std::string& input) {
    const std::string line = hex(input) + " " + hex(audiolist::gbk_to_utf8(input)) + "\n";
    std::fwrite(line.data(), 1, line.size(), out.get());
  };
  for (int b = 0; b < 0x100; ++b) put(std::string(1, static_cast<char>(b)));
  // Every pair with a non-ASCII first byte, alone and followed by an ASCII letter
  // (what follows a pair shows how many bytes a broken pair swallowed).
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int trail = 0; trail < 0x100; ++trail) {
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      put(pair);
      put(pair + "x");
      put(pair + "\xB0\xA1");
    }
  }
  std::uint32_t state = Seed;
  for (int i = 0; i < RandomPages; ++i) put(random_page(state));
  return std::fclose(out.release()) == 0 ? 0 : 1;
}
