// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "dialogue/site_choice.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/text.h"
#include "dialogue/usage.h"
#include "site/site_address.h"
#include "net/web_address.h"

namespace audiolist {
namespace {

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::optional<unsigned> port_number(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The root address of `address`, "http(s)://host[:port]/"; anything more is
// a usage failure, whose report starts with `lead` and ends with why. With
// `whole`, the address must end there; else its path, query and fragment are
// left to the caller.
std::string checked_root(const WebAddress& address, const std::string& lead, bool whole) {
  const auto bad = [&lead](const std::string& why) { usage_error(lead + why); };
  const std::string scheme = address.scheme ? lower(*address.scheme) : "http";
  if (scheme != "http" && scheme != "https") bad("只支持 http 和 https，不支持“" + scheme + "”");
  if (address.user) bad("不能带用户信息");
  if (whole && (address.path.size() > 1 || address.query || address.fragment)) {
    if (address.path.size() <= 1 && address.query) bad("不能带查询");
    if (address.path.size() <= 1) bad("不能带片段");
    bad("不能带路径");
  }
  std::string port;
  if (address.port) {
    const std::string_view digits = *address.port;
    const auto number = port_number(digits);
    if (!number || *number == 0 || *number > 65535) bad("端口须是 1 到 65535 的整数");
    port = ":";
    port += std::to_string(*number);
  }
  const std::string_view host = address.host;
  if (host.empty()) bad("缺少主机");
  if (!std::all_of(host.begin(), host.end(), is_host_character) || host.front() == '.' ||
      host.front() == '-' || host.back() == '.' || host.back() == '-' ||
      host.find("..") != std::string_view::npos) {
    bad("主机名只能由字母、数字、“.”和“-”组成");
  }
  return scheme + "://" + lower(host) + port + "/";
}

struct BookAddress {
  std::string root;
  std::string bookId;
};

// The site and the id of a book page's address: exactly the page the program
// asks for that book, the site's root, "books/", the id and ".html".
BookAddress book_in_address(std::string_view text) {
  const std::string lead = "书籍页地址须是 http://主机[:端口]/" + std::string(listUrl) + "书籍id" +
                           std::string(SuffixUrl) + "（或 https://…），不是“" + std::string(text) +
                           "”：";
  const auto bad = [&lead](const std::string& why) { usage_error(lead + why); };
  const WebAddress address(text);
  BookAddress book;
  book.root = checked_root(address, lead, false);
  if (address.query) bad("不能带查询");
  if (address.fragment) bad("不能带片段");
  BookIdInPath found = book_id_in_path(address.path);
  if (!found.bookId) bad(found.why);
  book.bookId = std::move(*found.bookId);
  return book;
}

// A root address without the port its scheme implies, to compare two sites by.
std::string without_default_port(std::string root) {
  if (root.starts_with("http://") && root.ends_with(":80/")) {
    root.erase(root.size() - 4, 3);
  } else if (root.starts_with("https://") && root.ends_with(":443/")) {
    root.erase(root.size() - 5, 4);
  }
  return root;
}

}  // namespace

std::string site_root(std::string_view text) {
  const std::string lead = "--site 的值须是 http://主机[:端口]/ 或 https://主机[:端口]/，不是“" +
                           std::string(text) + "”：";
  // A host alone, with an optional port, is a site on http.
  const std::string address =
      text.find("://") == std::string_view::npos ? "http://" + std::string(text) : std::string(text);
  return checked_root(WebAddress(address), lead, true);
}

std::optional<std::string> take_book_addresses(std::vector<std::string>& ids,
                                               const std::optional<std::string>& site) {
  std::optional<std::pair<std::string, std::string>> first;  // address, root
  for (std::string& argument : ids) {
    if (!WebAddress(argument).is_absolute()) continue;
    BookAddress book = book_in_address(argument);
    if (site && without_default_port(*site) != without_default_port(book.root)) {
      usage_error("书籍页地址“" + argument + "”在站点 " + book.root + "，与 --site " + *site +
                  " 不同");
    }
    if (first && without_default_port(first->second) != without_default_port(book.root)) {
      usage_error("书籍页地址“" + first->first + "”和“" + argument + "”不在同一个站点：" +
                  first->second + " 与 " + book.root);
    }
    if (!first) first.emplace(argument, book.root);
    argument = std::move(book.bookId);
  }
  if (!first) return std::nullopt;
  return first->second;
}

}  // namespace audiolist
