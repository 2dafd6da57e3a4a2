// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The forms a list can take: a plain address list, an input file for aria2c,
// or an M3U playlist. Each chapter is one entry of one or more lines; this
// unit writes entries and reads a file back as entries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audiolist {

enum class ListFormat {
  list,   // one address per line
  aria2,  // the address, then " dir=<title>" and " out=<chapter>.<extension>"
  m3u,    // "#EXTM3U" once, then "#EXTINF:-1,<title> 第N章" and the address
};

// The name that --format takes and the way on repeats.
std::string_view format_name(ListFormat format);
// The format of that name, in any ASCII letter case; none for another name.
std::optional<ListFormat> format_named(std::string_view name);

// Where a chapter stands in its book: its number (from 1) and the book's
// chapter count, which sets the width of the number in file names.
struct ChapterPlace {
  std::size_t number = 1;
  std::size_t count = 1;
};

// The title as a single name: "/", "\" and ":" become "_".
std::string file_name_form(std::string_view title);

// The title as the name of the folder aria2c saves a book in: the file-name
// form of its printable text, with a name of dots only (or none), which would
// name this folder or the one above, written as that many "_" (at least one).
std::string folder_name_form(std::string_view title);

// The extension of the file an address names (its last path segment, before
// any query): letters and digits after the last "."; "mp3" where it has none.
std::string audio_extension(std::string_view address);

// One chapter's entry: its lines, each ending in a line feed. A list entry is
// the address as found; the others carry it percent-encoded where it holds a
// blank, a control or a non-ASCII character (and a "#" at its start), so it
// stays one line that no reader takes for an option line or a comment.
std::string list_entry(ListFormat format, std::string_view address, std::string_view title,
                       ChapterPlace place);

// What a file of the format starts with, before its first entry.
std::string_view list_header(ListFormat format);

// The name of a title's list file in the working directory.
std::string list_file_name(ListFormat format, std::string_view title);

// A list file read back line by line, told what format the run asks for. It
// recognises the format the file has, and counts its entries.
class EntryTally {
 public:
  // The first bytes of a line, as many as tell its kind.
  static constexpr std::size_t HeadLength = 16;

  explicit EntryTally(ListFormat asked) : asked_(asked) {}

  // A whole line without its line end (a carriage return before it dropped),
  // given as its first HeadLength bytes (or fewer) and its length.
  void line(std::string_view head, std::size_t length);

  // Refuses a file whose lines show another format than the one asked for:
  // a usage of the file the user must decide. `file` names it in the report.
  void check_format(std::string_view file) const;

  // The entries counted; refuses a file whose entries are not whole, such as
  // one whose last entry lost its last lines.
  std::size_t entries(std::string_view file) const;

 private:
  struct Entry {
    std::size_t line = 0;  // its first line
    bool dir = false;
    bool out = false;
  };
  void close_entry();

  ListFormat asked_;
  std::size_t lines_ = 0;
  bool m3u_header_ = false;       // the first line is "#EXTM3U"
  std::size_t option_line_ = 0;   // the first aria2 option line (dir= or out=), 0: none
  std::size_t first_address_ = 0; // the first line that is neither blank, comment nor option
  std::size_t addresses_ = 0;     // lines that are neither blank, comment nor option
  std::size_t dangling_extinf_ = 0;  // an #EXTINF line that no address has followed yet
  std::optional<Entry> open_;     // the aria2 entry being read
  std::optional<Entry> broken_;   // the first aria2 entry without its options
  std::size_t broken_number_ = 0;
};

}  // namespace audiolist
