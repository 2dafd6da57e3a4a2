// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Writes the made-up site into a folder, laid out as the web server serves it:
//   books/ID.html, down/ID-INDEX.html (the query of /down/?ID-INDEX.html),
//   expected-ID.txt (the audio addresses, one a line, in chapter order).
// Usage: audiolist_bench_gen DIR ID:CHAPTERS[:pages[:top]] | ID:hostile ...
//   ":pages" writes the chapter pages too; ":top" puts their frame near the top.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pages.h"

namespace {

namespace fs = std::filesystem;
using audiolist::bench::Book;

// The stream is tested once, after the flush: a failed open or write leaves it in a failed state,
// so the flush fails too and the path is reported. Left to the destructor, such an error would
// pass unseen. Binary mode keeps the GBK bytes as they are.
void write_file(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

struct Request {
  Book book;
  bool pages = false;
  audiolist::bench::FramePlace place = audiolist::bench::FramePlace::middle;
};

// Splits at the first colon and lets stoul say how many characters the number took:
// "20231:1000:pages" gives the id 20231, rest "1000:pages", used 4 and so the ending ":pages". An
// ending has to match in full. Where no number leads, stoul itself throws, and main reports that
// as well. n only picks the title.
Request parse_argument(std::size_t n, const std::string& arg) {
  const auto colon = arg.find(':');
  if (colon == std::string::npos || colon == 0)
    throw std::runtime_error("expected ID:CHAPTERS, got " + arg);
  Request request;
  std::size_t used = 0;
  const std::string rest = arg.substr(colon + 1);
  const std::size_t chapters = std::stoul(rest, &used);
  if (rest.substr(used) == ":pages") {
    request.pages = true;
  } else if (rest.substr(used) == ":pages:top") {
    request.pages = true;
    request.place = audiolist::bench::FramePlace::top;
  } else if (used != rest.size()) {
    throw std::runtime_error("expected ID:CHAPTERS[:pages[:top]], got " + arg);
  }
  request.book = audiolist::bench::sample_book(n, arg.substr(0, colon), chapters);
  return request;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " DIR ID:CHAPTERS[:pages[:top]] | ID:hostile ...\n";
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir / "books");
  fs::create_directories(dir / "down");
  for (int i = 2; i < argc; ++i) {
    // Tested before parse_argument, whose stoul would throw on the word. The 8 characters cut off
    // are ":hostile", which leaves the id.
    if (const std::string arg = argv[i]; arg.ends_with(":hostile")) {
      const std::string page = audiolist::bench::hostile_page(std::size_t{16} << 20);
      write_file(dir / "books" / (arg.substr(0, arg.size() - 8) + ".html"), page);
      std::cout << "book " << arg.substr(0, arg.size() - 8) << ": hostile page " << page.size()
                << " bytes\n";
      continue;
    }
    // The position counts hostile arguments too, so a book's title depends on its place on the
    // command line.
    const Request request = parse_argument(static_cast<std::size_t>(i - 2), argv[i]);
    const Book& book = request.book;
    const std::string page = audiolist::bench::book_page(book);
    write_file(dir / "books" / (book.id + ".html"), page);
    std::cout << "book " << book.id << ": " << book.chapters << " chapters, page " << page.size()
              << " bytes";
    if (request.pages) {
      std::string expected;
      // smallest starts at the highest value so that the first page's size replaces it.
      std::size_t total = 0, smallest = SIZE_MAX, largest = 0;
      for (std::size_t k = 0; k < book.chapters; ++k) {
        const std::string chapter = audiolist::bench::chapter_page(book, k, request.place);
        write_file(dir / "down" / (book.id + "-" + std::to_string(k) + ".html"), chapter);
        // Built by the same function that fills the page's frame, so the two cannot drift apart.
        // The addresses stay in UTF-8 here, while the page holds them in GBK.
        expected += audiolist::bench::audio_address(book, k) + "\n";
        total += chapter.size();
        smallest = std::min(smallest, chapter.size());
        largest = std::max(largest, chapter.size());
      }
      write_file(dir / ("expected-" + book.id + ".txt"), expected);
      // With no chapters the expected file is still written, empty, but there is no smallest page
      // to name and the average would divide by zero.
      if (book.chapters > 0) {
        std::cout << "; chapter pages " << smallest << " to " << largest << " bytes, "
                  << total / book.chapters << " on average";
      }
    }
    std::cout << "\n";
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "audiolist_bench_gen: " << error.what() << "\n";
  return 1;
}
