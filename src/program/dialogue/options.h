// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The command line: options and book ids, as the program was started with them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list/list_format.h"

namespace audiolist {

inline constexpr unsigned MaxRetries = 100;
inline constexpr std::chrono::seconds MaxDelay{3600};
// Chapter pages fetched at once, at most: enough to hide round trips, few
// enough to stay polite to the site.
inline constexpr unsigned MaxJobs = 16;

struct Options {
  bool help = false;
  bool version = false;
  bool resume = false;
  std::size_t from = 1;           // first chapter, counted from 1
  std::optional<std::size_t> to;  // last chapter; none: the book's last
  unsigned retries = 0;
  std::chrono::milliseconds delay{0};
  unsigned jobs = 1;                  // chapter pages fetched at once
  std::vector<std::string> book_ids;  // none: the dialogue
  // --site, or the site of the book page addresses given for ids, as a root
  // address: "http://host[:port]/"
  std::optional<std::string> site;
  std::optional<std::string> output;  // -o: a file for every book, or "-" for standard output
  ListFormat format = ListFormat::list;
};

// Parses the arguments (UTF-8; the first is the program's name). A book
// page's address in place of an id gives the id and the site. A bad option
// or value is a usage failure whose report points to --help.
Options parse_options(const std::vector<std::string>& arguments);

// What --help prints, several lines.
std::string usage_text();

// What --version prints, one line: the version, the libxml2 it runs with and
// the one it was built with, and the site's root address.
std::string version_text(std::string_view base_url);

}  // namespace audiolist
