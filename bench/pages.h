// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Made-up pages in the shape of the audiobook site, as the site sends them
// (GBK), for the benchmarks. Deterministic: the same arguments give the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace audiolist::bench {

struct Book {
  std::string id;
  std::string title;  // UTF-8
  std::size_t chapters = 0;
};

// The n-th made-up book (titles differ between neighbours).
Book sample_book(std::size_t n, std::string id, std::size_t chapters);

// The book page: title in the cover image, one list entry per chapter.
std::string book_page(const Book& book);

// Where a chapter page has its player frame: after half of the page, or before
// everything but the head and the position bar.
enum class FramePlace { middle, top };

// The download page of chapter `index` (from 0): 20 to 40 KB of navigation,
// scripts, comments and links, with the player frame in the given place.
std::string chapter_page(const Book& book, std::size_t index,
                         FramePlace place = FramePlace::middle);

// The audio address that chapter `index`'s page carries (UTF-8).
std::string audio_address(const Book& book, std::size_t index);

// The costliest book page of `size` bytes found for the parser that is still
// read, not refused: elements nested as deep as a page may nest, with end tags
// that match none of them, elements of 200 attributes up to the item limit,
// and one long attribute value for the rest. Title "hostile", one chapter.
std::string hostile_page(std::size_t size);

// UTF-8 to GBK; throws if a character has no GBK form.
std::string to_gbk(std::string_view utf8);

}  // namespace audiolist::bench
