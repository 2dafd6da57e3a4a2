// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
#include "site/page_fetching.h"

#include "console/console.h"
#include "net/web_address.h"
#include "site/chapter_page.h"
#include "site/page.h"
#include "site/site_address.h"

namespace audiolist {

// Fetches a page, has it parsed and passes the document to its reader. Fetching uses the plain
// address, while failures name the encoded one. Parsing runs inside parsed, so a page the parser
// refuses is reported in the same way as one that lacks a needed element.
BookLookup get_directory(const Site& site, const std::string& bookId, std::ostream& out) {
  say(out, "获取" + bookId + "书籍");
  const std::string address = book_page_url(site.base_url, bookId);
  const std::string sent = encode_address(address);
  return read_book(parsed(sent, [&] { return book_page_of(fetch(address, site.retrieval)); }),
                   sent);
}

std::string get_chapter_url(const Site& site, std::size_t number, const std::string& bookId,
                            std::ostream& out, const PageSource& source) {
  // This decoder lasts for one page; a caller reading many pages can keep one and use the overload
  // below.
  GbkDecoder decoder;
  return get_chapter_url(site, number, bookId, out, decoder, source);
}

std::string get_chapter_url(const Site& site, std::size_t number, const std::string& bookId,
                            std::ostream& out, GbkDecoder& decoder, const PageSource& source) {
  // The progress line counts from 1, but the address is built from the number counted from 0.
  say(out, "获取" + std::to_string(number + 1) + "章地址");
  const std::string address = chapter_page_url(site.base_url, number, bookId);
  const std::string sent = encode_address(address);
  // An empty source means an ordinary fetch with the site's retrieval options.
  const std::string body = source ? source(address) : fetch(address, site.retrieval);
  return read_chapter(parsed(sent, [&] { return chapter_page_of(body, decoder); }), sent, number);
}

}  // namespace audiolist
