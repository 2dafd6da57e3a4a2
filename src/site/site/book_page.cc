// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
#include "site/book_page.h"

#include <utility>

#include "html/tree_queries.h"
#include "site/book_page_filter.h"
#include "site/page.h"

namespace audiolist {

// Turns a book page into its title and chapter count. book_page_of parses the body through a
// BookPageFilter, which drops subtrees during the parse, and read_book then searches the slim
// tree. A node that read_book newly looks at must therefore also be kept by that filter.
Document book_page_of(std::string body) {
  BookPageFilter filter;
  return page_of(std::move(body), {}, &filter);
}

BookLookup read_book(const Document& page, std::string_view address) {
  BookLookup book;
  const xmlNode* image = first_element(page.root(), "img", "imgd");
  if (image == nullptr) missing(address, "没有 class 为 imgd 的 img 元素（书名）");
  auto title = attribute(image, "alt");
  if (!title) missing(address, "class 为 imgd 的 img 元素没有 alt 属性（书名）");
  book.title = std::move(*title);

  const xmlNode* span = first_element(page.root(), "span", "gaosuxiazai");
  if (span == nullptr) missing(address, "没有 class 为 gaosuxiazai 的 span 元素（章节列表）");
  // The list is whatever node directly follows the span's parent, so even whitespace text between
  // the two is taken here and refused below.
  const xmlNode* container = span->parent != nullptr ? span->parent->next : nullptr;
  if (container == nullptr) missing(address, "gaosuxiazai 所在元素之后没有章节列表");
  if (container->type != XML_ELEMENT_NODE) {
    missing(address, "gaosuxiazai 所在元素之后是文本或注释，不是章节列表");
  }
  // The items are counted among the children of the list's first child; a list without children
  // leaves total at 0 instead of failing.
  if (container->children != nullptr) book.total = number_of_items(container->children);
  return book;
}

}  // namespace audiolist
