// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// Fetching the site's pages for the readers, with a progress line for each.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "gbk/gbk.h"
#include "net/http.h"
#include "site/book_page.h"
#include "site/decoder_pool.h"

namespace audiolist {

// The site a run reads, and how its pages are fetched.
struct Site {
  std::string base_url;
  RetrievalOptions retrieval;
  // Shared by the copies of the Site and the threads that read with them.
  std::shared_ptr<GbkDecoders> decoders = std::make_shared<GbkDecoders>();
};

// Reads the book page, printing progress to `out`.
BookLookup get_directory(const Site& site, const std::string& bookId, std::ostream& out);
// Where a chapter page's body comes from, given the page's address.
using PageSource = std::function<std::string(const std::string& address)>;

// Reads the download page of chapter `number` (counted from 0), fetched by
// `source` where one is given.
std::string get_chapter_url(const Site& site, std::size_t number, const std::string& bookId,
                            std::ostream& out, const PageSource& source = {});
// The same with the thread's GBK decoder, kept from page to page.
std::string get_chapter_url(const Site& site, std::size_t number, const std::string& bookId,
                            std::ostream& out, GbkDecoder& decoder, const PageSource& source = {});

}  // namespace audiolist
