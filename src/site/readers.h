// The two page readers: the book page and a chapter's download page.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/gbk.h"
#include "site/html/html.h"
#include "site/http.h"

namespace audiolist {

struct BookLookup {
  std::size_t total = 0;
  std::string title;
};

// The GBK decoders of a run's threads: a page read takes one (a new one
// where none is free) and gives it back, so that a run makes one a thread.
class GbkDecoders {
 public:
  GbkDecoder take();
  void give_back(GbkDecoder decoder);

 private:
  std::mutex mutex_;
  std::vector<GbkDecoder> free_;
};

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
std::string get_chapter_url(const Site& site, std::size_t number, const std::string& id,
                            std::ostream& out, const PageSource& source = {});
// The same with the thread's GBK decoder, kept from page to page.
std::string get_chapter_url(const Site& site, std::size_t number, const std::string& id,
                            std::ostream& out, GbkDecoder& decoder, const PageSource& source = {});

// A fetched body as a document: decoded from GBK and parsed (up to the end of
// the first `stop_after` element, where one is named). Throws PageRefused for
// a page the parser will not read. With a `filter`, the tree holds what it keeps.
Document page_of(std::string body, std::string_view stop_after = {}, TreeFilter* filter = nullptr);

// A book page's body as a document that read_book reads as it reads the whole
// page, holding only what read_book looks at.
Document book_page_of(std::string body);

// A chapter page's body as a document that holds its first frame as the whole
// page would: the frame's markup alone where a scan finds it, else the page
// parsed up to the end of that frame.
Document chapter_page_of(std::string_view body);
// The same, decoded by `decoder`; the page's text is made as the parser reads it.
Document chapter_page_of(std::string_view body, GbkDecoder& decoder);

// Title and chapter count from a parsed book page; `address` names the page in reports.
BookLookup read_book(const Document& page, std::string_view address);

// The audio address in the first iframe of a parsed chapter page.
std::string read_chapter(const Document& page, std::string_view address, std::size_t number);

// What "(?<=url=).*(mp3)" matches in `text`, with "." stopping only at a line feed.
std::optional<std::string_view> find_audio_address(std::string_view text);

// Undoes the character references that serialisation writes.
std::string unescape_references(std::string_view text);

}  // namespace audiolist
