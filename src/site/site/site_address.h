// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The site's page addresses and the proxy bypass for the site's own hosts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audiolist {

// The fixed parts of the site's page addresses: BaseUrl, then listUrl, the
// book id and SuffixUrl for a book page; downUrl, the book id, "-", the
// chapter's index and SuffixUrl for a chapter page.
inline constexpr std::string_view listUrl = "books/";
inline constexpr std::string_view downUrl = "down/?";
inline constexpr std::string_view SuffixUrl = ".html";

// The hosts that are the site's own, as a NO_PROXY entry: the host of
// `base_url` without its first label and without any port; the host itself
// where it is an address or has only one or two labels.
std::string site_domain(std::string_view base_url);

std::string book_page_url(std::string_view base_url, std::string_view bookId);
std::string chapter_page_url(std::string_view base_url, std::size_t number,
                             std::string_view bookId);

// The book id that the path of a book page's address names, as book_page_url
// writes it ("/", listUrl, the id, SuffixUrl); where the path names none, why.
struct BookIdInPath {
  std::optional<std::string> bookId;
  std::string why;
};
BookIdInPath book_id_in_path(std::string_view path);

// Sets NO_PROXY (and no_proxy, which libcurl reads first) to the site's
// domain: hosts that end in it go direct, an address matches itself alone.
void bypass_proxy(std::string_view base_url);

}  // namespace audiolist
