#include "gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace audiolist {
namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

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

}  // namespace

std::string gbk_to_utf8(std::string_view gbk) {
  Iconv decoder = open_gbk_decoder();
  auto cd = static_cast<iconv_t>(decoder.get());

  std::string out;
  out.resize(gbk.size() + gbk.size() / 2 + 16);  // GBK's two bytes are three in UTF-8
  std::size_t used = 0;
  // iconv's interface is not const-correct; it never writes through the input pointer.
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();

  while (in_left > 0) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (rc != static_cast<std::size_t>(-1)) break;

    int err = errno;
    if (err == E2BIG || dst_left < ReplacementCharacter.size()) {
      out.resize(out.size() * 2);
      if (err == E2BIG) continue;
    }
    out.replace(used, ReplacementCharacter.size(), ReplacementCharacter);
    used += ReplacementCharacter.size();
    if (err == EINVAL) break;  // a lead byte cut off at the end
    // A lead byte swallows a non-ASCII trail it cannot pair with; an ASCII
    // trail is read again on its own, so a broken pair cannot hide markup.
    const auto lead = static_cast<unsigned char>(in[0]);
    std::size_t skip = 1;
    if (is_lead_byte(lead) && in_left > 1 && static_cast<unsigned char>(in[1]) >= 0x80) skip = 2;
    in += skip;
    in_left -= skip;
  }
  out.resize(used);
  return out;
}

}  // namespace audiolist
