// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "net/web_address.h"

#include <algorithm>

namespace audiolist {
namespace {

// Splits an address into views of the caller's text, which must outlive them. The constructor cuts
// from the left, scheme and authority first, and the other methods only read the parts it left.
// encode_address() works on the raw string instead.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

WebAddress::WebAddress(std::string_view text) {
  std::string_view rest = text;
  if (const auto end = rest.find("://"); end != std::string_view::npos) {
    scheme = rest.substr(0, end);
    rest.remove_prefix(end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    rest.remove_prefix(authority.size());
    // The user goes first, so its colon is not taken for the port's: u:p@h:80 gives u:p, h and 80.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      user = authority.substr(0, at);
      authority.remove_prefix(at + 1);
    }
    host = authority;
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  // Cut before the query, since a "?" after "#" belongs to the fragment.
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos) fragment = rest.substr(hash + 1);
  rest = rest.substr(0, hash);
  const auto question = rest.find('?');
  if (question != std::string_view::npos) query = rest.substr(question + 1);
  path = rest.substr(0, question);
}

bool WebAddress::is_absolute() const {
  return scheme && !scheme->empty() && is_ascii_letter(scheme->front()) &&
         std::all_of(scheme->begin(), scheme->end(), [](char c) {
           return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
         });
}

bool WebAddress::host_is_ip_address() const {
  // Without a dot, npos + 1 wraps to 0 and the whole host is the label.
  std::string_view last = host.substr(host.rfind('.') + 1);
  if (last.empty()) return false;
  bool hex = false;
  if (last.size() > 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    last.remove_prefix(2);
    hex = true;
  }
  return std::all_of(last.begin(), last.end(), [hex](char c) {
    return is_ascii_digit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  });
}

std::string_view WebAddress::file_name() const { return path.substr(path.rfind('/') + 1); }

std::string encode_address(std::string_view address) {
  // "%" is not among the encoded bytes, so an existing %20 stays as it is.
  return percent_encoded(address.substr(0, address.find('#')));
}

}  // namespace audiolist
