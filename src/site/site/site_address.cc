// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "site/site_address.h"

#include <cstdlib>
#include <utility>

#include "net/web_address.h"

namespace audiolist {
namespace {

// Builds the addresses of book and chapter pages, reads a book id back from a path, and exempts
// the site's domain from proxying. The builders append to base_url without a separator, so it must
// end in "/". book_id_in_path mirrors book_page_url, so the two must change together.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

// The host a.b.c gives b.c, while b.c and a single label come back whole, as does an IP address.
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
  // The index stays counted from 0: id 12 and number 0 append "down/?12-0.html".
  url.append(downUrl).append(bookId).append("-").append(std::to_string(number)).append(SuffixUrl);
  return url;
}

BookIdInPath book_id_in_path(std::string_view path) {
  const std::string prefix = std::string("/").append(listUrl);
  // The length test keeps the subtraction below from wrapping; "/books/.html" just passes and
  // leaves an empty id, which gets its own message.
  if (path.size() < prefix.size() + SuffixUrl.size() || !path.starts_with(prefix) ||
      !path.ends_with(SuffixUrl)) {
    return {std::nullopt, "路径须是 " + prefix + "书籍id" + std::string(SuffixUrl) + "，不是“" +
                              std::string(path) + "”"};
  }
  std::string bookId(path.substr(prefix.size(), path.size() - prefix.size() - SuffixUrl.size()));
  if (bookId.empty()) return {std::nullopt, "缺少书籍id"};
  if (bookId.find('/') != std::string::npos) return {std::nullopt, "书籍id里不能有“/”"};
  return {std::move(bookId), {}};
}

// Replaces both variables for the whole process. Since setenv must not run while other threads
// read the environment, call this before they start.
void bypass_proxy(std::string_view base_url) {
  const std::string domain = site_domain(base_url);
  set_env("NO_PROXY", domain);
  set_env("no_proxy", domain);
}

}  // namespace audiolist
