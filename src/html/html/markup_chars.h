// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The characters of markup as libxml2 2.9's HTML parser reads them: the
// frame scan and the attribute pre-count follow it, and must agree with it
// and with each other.
#pragma once

#include <array>
#include <cstddef>

namespace audiolist::markup {

// libxml2 cuts a tag or attribute name at 100 characters and reads the rest
// as something else.
inline constexpr std::size_t NameLimit = 100;

// Character classes by table: the scans look at most bytes of a page once.
enum : unsigned char { Letter = 1, Digit = 2, NameStart = 4, NameChar = 8, Blank = 16 };

inline constexpr std::array<unsigned char, 256> Classes = [] {
  std::array<unsigned char, 256> classes{};
  for (std::size_t c = 'a'; c <= 'z'; ++c) classes[c] = Letter | NameStart | NameChar;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) classes[c] = Letter | NameStart | NameChar;
  for (std::size_t c = '0'; c <= '9'; ++c) classes[c] = Digit | NameChar;
  // Tag and attribute names.
  for (std::size_t c : {std::size_t{'_'}, std::size_t{':'}, std::size_t{'.'}})
    classes[c] = NameStart | NameChar;
  classes['-'] = NameChar;
  // libxml2's blanks: no form feed.
  for (std::size_t c : {std::size_t{' '}, std::size_t{'\t'}, std::size_t{'\n'}, std::size_t{'\r'}})
    classes[c] = Blank;
  return classes;
}();

constexpr bool is(char c, unsigned char of_class) {
  return (Classes[static_cast<unsigned char>(c)] & of_class) != 0;
}
constexpr bool is_letter(char c) { return is(c, Letter); }
constexpr bool is_name_start(char c) { return is(c, NameStart); }
constexpr bool is_name_char(char c) { return is(c, NameChar); }
constexpr bool is_blank(char c) { return is(c, Blank); }

}  // namespace audiolist::markup
