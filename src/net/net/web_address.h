// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// A site or page address taken apart:
//   [scheme "://"] [user "@"] host [":" port] [path] ["?" query] ["#" fragment]
// Text without "://" is a path alone, as a reference relative to a page is.
// The parts are views of the text as written; nothing is checked or decoded.
#pragma once

#include <optional>
#include <string>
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

// Whether a byte may not stand as it is in an address: controls, blanks,
// non-ASCII bytes and the characters that address parsers refuse.
constexpr bool must_percent_encode(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\`{}").find(static_cast<char>(c)) !=
                                        std::string_view::npos;
}

// `text` with every byte that may not stand in an address written as %XX,
// so non-ASCII characters come out percent-encoded as UTF-8.
inline std::string percent_encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (must_percent_encode(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Puts an address into the form that is sent: the fragment dropped, and every
// character that may not stand in an address percent-encoded as UTF-8.
std::string encode_address(std::string_view address);

}  // namespace audiolist
