// GBK decoding of arbitrary bytes: never throws, always gives valid UTF-8,
// and keeps every byte below 0x40 (markup: < > & " ' = / and digits) in
// order, since no GBK pair has such a trail byte and a broken pair must not
// swallow markup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "gbk.h"

namespace {

std::string low_bytes(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x40) kept += c;
  }
  return kept;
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
  return 0;
}
