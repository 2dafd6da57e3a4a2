// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// The book page reader: the book's title and chapter count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "html/html.h"

namespace audiolist {

struct BookLookup {
  std::size_t total = 0;
  std::string title;
};

// A book page's body as a document that read_book reads as it reads the whole
// page, holding only what read_book looks at.
Document book_page_of(std::string body);

// Title and chapter count from a parsed book page; `address` names the page in reports.
BookLookup read_book(const Document& page, std::string_view address);

}  // namespace audiolist
