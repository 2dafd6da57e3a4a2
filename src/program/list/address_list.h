// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The address list file: one entry per chapter (one address per line, or the
// lines of another format), only ever appended to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "list/list_format.h"

namespace audiolist {

// The form of an absolute Windows path that is not held to MAX_PATH (260):
// C:\d\f becomes \\?\C:\d\f and \\server\share\f becomes \\?\UNC\server\share\f,
// every "/" turned into "\" on the way. A relative path, or one already in
// that form or naming a device, stays as it is.
std::wstring long_path_form(std::wstring_view path);

// The list file for a title inside `directory`.
std::filesystem::path list_path(const std::filesystem::path& directory, std::string_view title,
                                ListFormat format = ListFormat::list);

// Puts bytes into an open list file that has no buffer of its own: true when
// all of them went, else false with errno telling why. Tests hand the list a
// failing one in its place.
using PutBytes = std::function<bool(std::FILE* file, std::string_view bytes)>;
bool put_bytes(std::FILE* file, std::string_view bytes);

// Appends `text` (each line feed written as the platform's line end) to the
// file at `path`, created if missing; opened and closed on every call. Text
// that cannot be written whole is taken back: the file keeps the length it
// had, so it never ends in part of a line, and the failure is reported.
// `header` goes before the text into a file that is new or empty, in the same
// write.
void append_lines(const std::filesystem::path& path, std::string_view text,
                  const PutBytes& put = put_bytes, std::string_view header = {});

// How many entries of `format` the file at `path` holds; 0 where there is
// none. A file of another format, one whose last line has no line end, and
// one whose last entry is not whole are failures that leave it as it is.
std::size_t count_entries(const std::filesystem::path& path, ListFormat format);

// Appends `text` to the title's list file of `format` in the working
// directory (a new or empty one gets the format's header first).
void write_txt(std::string_view text, std::string_view title, const PutBytes& put = put_bytes,
               ListFormat format = ListFormat::list);

// Where one run puts its addresses, as entries of one format: each title's
// list file in the working directory, one file that -o names, or a stream (-o -).
class AddressList {
 public:
  // `output` as -o gives it (UTF-8): none for the titles' files, "-" for `stream`.
  AddressList(const std::optional<std::string>& output, std::ostream& stream,
              PutBytes put = put_bytes, ListFormat format = ListFormat::list);

  // One chapter's address, as an entry of the list.
  void append(std::string_view address, std::string_view title, ChapterPlace place = {}) const;

  // Whole entries the list holds (lines, for a plain list); never asked of a stream.
  std::size_t listed(std::string_view title) const;

  ListFormat format() const { return format_; }

  bool is_stream() const { return stream_ != nullptr; }
  // One file for every title (-o FILE): books follow one another in it.
  bool is_shared_file() const { return file_.has_value(); }

 private:
  std::filesystem::path path_for(std::string_view title) const;

  std::optional<std::filesystem::path> file_;
  std::ostream* stream_ = nullptr;
  PutBytes put_;
  ListFormat format_;
  // Whether the stream has had its header.
  mutable bool stream_started_ = false;
};

}  // namespace audiolist
