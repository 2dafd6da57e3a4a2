/*
 * Builds the site's page addresses, percent-encodes an address for sending, and cuts the domain
 * out of the base address for the proxy bypass. The page builders join their parts as given, so
 * raw characters remain until encode_address has run over the result. bypass_proxy depends on
 * site_domain and changes the environment of the whole process.
 */
#include "site_address.h"

#include <cstdlib>

#include "settings.h"

namespace audiolist {
namespace {

// '%' is not in the set, so "%20" in an address stays "%20" and is not encoded a second time.
bool must_encode(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

std::string site_domain(std::string_view base_url) {
  std::string_view host = base_url;
  if (auto scheme = host.find("://"); scheme != std::string_view::npos)
    host.remove_prefix(scheme + 3);
  // The scheme has to be gone by now: its ':' would end the host at "http".
  host = host.substr(0, host.find_first_of("/:"));
  auto dot = host.find('.');
  return std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

std::string book_page_url(std::string_view base_url, std::string_view book_id) {
  std::string url(base_url);
  url.append(listUrl).append(book_id).append(SuffixUrl);
  return url;
}

std::string chapter_page_url(std::string_view base_url, std::string_view book_id,
                             std::size_t index) {
  std::string url(base_url);
  url.append(downUrl).append(book_id).append("-").append(std::to_string(index)).append(SuffixUrl);
  return url;
}

void bypass_proxy(std::string_view base_url) {
  const std::string domain = site_domain(base_url);
  set_env("NO_PROXY", domain);
  set_env("no_proxy", domain);
}

std::string encode_address(std::string_view address) {
  address = address.substr(0, address.find('#'));
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (must_encode(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace audiolist
