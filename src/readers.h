// The two page readers: the book page and a chapter's download page.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "html.h"
#include "site.h"

namespace audiolist {

struct BookLookup {
  std::size_t total = 0;
  std::string title;
};

// Reads the book page of the site the program was built for.
BookLookup get_directory(const std::string& bookId);
// Reads the download page of chapter `number` (counted from 0).
std::string get_chapter_url(std::size_t number, const std::string& id);

// The same, for a site at `base_url`, printing progress to `out`.
BookLookup read_book_page(std::string_view base_url, const std::string& bookId, std::ostream& out,
                          const RetrievalOptions& options = {});
std::string read_chapter_page(std::string_view base_url, std::size_t number, const std::string& id,
                              std::ostream& out, const RetrievalOptions& options = {});

// Title and chapter count from a parsed book page; `address` names the page in reports.
BookLookup read_book(const Document& page, std::string_view address);

// The audio address in the first iframe of a parsed chapter page.
std::string read_chapter(const Document& page, std::string_view address, std::size_t number);

// What "(?<=url=).*(mp3)" matches in `text`, with "." stopping only at a line feed.
std::optional<std::string_view> find_audio_address(std::string_view text);

// Undoes the character references that serialisation writes.
std::string unescape_references(std::string_view text);

}  // namespace audiolist
