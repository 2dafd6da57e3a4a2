// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A second reading of book and chapter pages, to hold the program's against:
// the page parsed whole by plain htmlReadMemory, then only the rewrites the
// program documents that this reading makes its own way (references read as
// a browser reads them before 2.14, by the oracle's own reading of them, NUL
// as U+FFFD, valueless attributes as ""), then read by the readers' rules.
// None of the program's hooks, filter, stop, frame scan or reference hiding
// takes part. Three rewrites of the program's it does not copy: from 2.14 the
// carriage returns handed over as form feeds and a frame's raw text read as
// markup, and on every line the blank-text reduction. Where one of them could
// change a reading, the reading is not judged here: the table test fixes what
// the program gives on each libxml2 line. Shared by the table test and the
// fuzz target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audiolist::oracle {

// What a reader made of a page: title and count, or an audio address; or
// which element it missed; or which parse limit the page passes; or, for the
// plain parse, which rewrite it leaves out keeps it from judging the page.
struct Reading {
  enum class Kind { read, failed, refused, not_judged };
  Kind kind = Kind::failed;
  std::string what;
  bool operator==(const Reading&) const = default;
};

std::string describe(const Reading& reading);

// The program's readings of a page's GBK body, as get_directory and
// get_chapter_url read it.
Reading program_book(std::string_view body);
Reading program_chapter(std::string_view body);

// The plain parse's readings of the page's text (UTF-8, as gbk_to_utf8 gives it).
Reading plain_book(const std::string& utf8);
Reading plain_chapter(const std::string& utf8);

// Whether the plain whole parse of the text shows it past the limit a refusal
// names (the Reading::what of a refused reading).
bool shows_past_limit(const std::string& utf8, std::string_view limit);

// Where the program reads the page (GBK body) otherwise than the plain parse
// does, both readings; nothing where they agree or the plain parse does not
// judge. A refusal agrees where the plain parse shows the page past that
// limit; chapter addresses are compared with each run of blanks as one.
std::optional<std::string> book_mismatch(std::string_view body);
std::optional<std::string> chapter_mismatch(std::string_view body);

// Where the program's first frame of a page (GBK body), read with no tree
// outside it, serialises otherwise than in the whole tree (or one reading
// refuses the page and the other does not): both; nothing where they agree.
std::optional<std::string> slim_mismatch(std::string_view body);

}  // namespace audiolist::oracle
