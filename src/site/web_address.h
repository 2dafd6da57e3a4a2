// A site or page address taken apart:
//   [scheme "://"] [user "@"] host [":" port] [path] ["?" query] ["#" fragment]
// Text without "://" is a path alone, as a reference relative to a page is.
// The parts are views of the text as written; nothing is checked or decoded.
#pragma once

#include <optional>
#include <string_view>

namespace audiolist {

struct WebAddress {
  explicit WebAddress(std::string_view text);

  // Whether the text is an address rather than a name or an id: a scheme
  // (a letter, then letters, digits, "+", "-" or ".") before "://".
  bool is_absolute() const;

  // Whether the host is an IPv4 address as address parsers read one: its last
  // label a number, decimal or 0x-hexadecimal.
  bool host_is_ip_address() const;

  // The path's last segment: the name of the file the address names.
  std::string_view file_name() const;

  std::optional<std::string_view> scheme;  // none: the text has no "://"
  std::optional<std::string_view> user;    // before the authority's last "@"
  std::string_view host;
  std::optional<std::string_view> port;  // after the host's last ":"
  std::string_view path;                 // from the "/" after the host up to "?" or "#"
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

}  // namespace audiolist
