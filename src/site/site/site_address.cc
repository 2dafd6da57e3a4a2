#include "site/site_address.h"

#include <cstdlib>

#include "net/web_address.h"

namespace audiolist {
namespace {

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

std::string site_domain(std::string_view base_url) {
  const WebAddress root(base_url);
  const std::string_view host = root.host;
  // Dropping a label from an address or from a two-label host would name
  // other hosts (0.0.1, com) rather than the site's own.
  const auto dot = host.find('.');
  if (root.host_is_ip_address() || dot == std::string_view::npos ||
      host.find('.', dot + 1) == std::string_view::npos) {
    return std::string(host);
  }
  return std::string(host.substr(dot + 1));
}

std::string book_page_url(std::string_view base_url, std::string_view bookId) {
  std::string url(base_url);
  url.append(listUrl).append(bookId).append(SuffixUrl);
  return url;
}

std::string chapter_page_url(std::string_view base_url, std::size_t number,
                             std::string_view bookId) {
  std::string url(base_url);
  url.append(downUrl).append(bookId).append("-").append(std::to_string(number)).append(SuffixUrl);
  return url;
}

void bypass_proxy(std::string_view base_url) {
  const std::string domain = site_domain(base_url);
  set_env("NO_PROXY", domain);
  set_env("no_proxy", domain);
}

}  // namespace audiolist
