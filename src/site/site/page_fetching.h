// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// Fetching the site's pages for the readers, with a progress line for each.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "gbk/gbk.h"
#include "net/http.h"
#include "site/book_page.h"

namespace audiolist {

// The site a run reads, and how its pages are fetched.
struct Site {
  std::string base_url;
  RetrievalOptions retrieval;
};

// Reads the book page, printing progress to `out`.
BookLookup get_directory(const Site& site, const std::string& bookId, std::ostream& out);
// Where a chapter page's body comes from, given the page's address.
using PageSource = std::function<std::string(const std::string& address)>;

// Reads the download page of chapter `number` (counted from 0), fetched by
// `source` where one is given, with the run's GBK decoder.
std::string get_chapter_url(const Site& site, std::size_t number, const std::string& bookId,
                            std::ostream& out, GbkDecoder& decoder, const PageSource& source = {});
// The same with a decoder of its own.
std::string get_chapter_url(const Site& site, std::size_t number, const std::string& bookId,
                            std::ostream& out, const PageSource& source = {});

}  // namespace audiolist
