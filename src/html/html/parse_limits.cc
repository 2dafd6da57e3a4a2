// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/parse_limits.h"

#include "html/markup_chars.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace audiolist {
namespace {

// What htmlParseStartTag does after its "<": where a tag stands is not known
// here, so one walk starts at every "<" and a letter, and walks that meet in
// the same place go on as one, keeping the larger count. A few walks are ever
// under way at once, so this takes time in proportion to the text.
enum class Step : std::uint8_t {
  tag_name,       // the element's name
  blanks,         // blanks before the next attribute or the end of the tag
  head,           // the start of an attribute, or the end of the tag
  bogus,          // something that is no attribute name, skipped to a blank
  name,           // an attribute's name
  after_name,     // blanks after the name, before a possible "="
  after_equals,   // blanks after "="
  double_quoted,  // a value in double quotes
  single_quoted,  // a value in single quotes
  unquoted,       // a value without quotes
};

constexpr std::uint32_t MaxName = markup::NameLimit;  // libxml2 reads a name in pieces of at most this

struct Walk {
  Step step;
  std::uint32_t length;  // of the name read so far
  std::size_t count;     // attributes so far
};

using markup::is_blank;
using markup::is_letter;
using markup::is_name_char;
using markup::is_name_start;

void add(std::vector<Walk>& walks, Walk walk) {
  for (Walk& other : walks) {
    if (other.step == walk.step && other.length == walk.length) {
      other.count = std::max(other.count, walk.count);
      return;
    }
  }
  walks.push_back(walk);
}

// The walk takes the character at `at` (the end of the text when `at` is its
// size), after any steps that take none: false where its tag ends there, the
// count of attributes going into `most`.
bool take(Walk& walk, std::string_view text, std::size_t at, std::size_t& most) {
  const std::size_t size = text.size();
  const char c = at < size ? text[at] : '\0';
  const bool end_of_tag =
      at == size || c == '>' || (c == '/' && at + 1 < size && text[at + 1] == '>');
  while (true) {
    switch (walk.step) {
      case Step::tag_name:
      case Step::name:
        if (is_name_char(c) && walk.length < MaxName) {
          ++walk.length;
          return true;
        }
        if (walk.step == Step::name && !is_name_char(c)) {
          walk = {Step::after_name, 0, walk.count};
        } else {
          walk = {Step::blanks, 0, walk.count};
        }
        break;
      case Step::blanks:
        if (is_blank(c)) return true;
        walk.step = Step::head;
        break;
      case Step::head:
        if (end_of_tag) {
          most = std::max(most, walk.count);
          return false;
        }
        if (is_name_start(c)) {
          // The name's first character is taken as the name's.
          walk = {Step::name, 0, walk.count + 1};
        } else {
          walk.step = Step::bogus;
        }
        break;
      case Step::bogus:
        if (at == size || is_blank(c) || end_of_tag) {
          walk.step = Step::blanks;
          break;
        }
        return true;
      case Step::after_name:
        if (is_blank(c)) return true;
        if (c == '=') {
          walk.step = Step::after_equals;
          return true;
        }
        walk.step = Step::blanks;
        break;
      case Step::after_equals:
        if (is_blank(c)) return true;
        if (c == '"' && at < size) {
          walk.step = Step::double_quoted;
          return true;
        }
        if (c == '\'' && at < size) {
          walk.step = Step::single_quoted;
          return true;
        }
        walk.step = Step::unquoted;
        break;
      case Step::double_quoted:
      case Step::single_quoted:
        if (at == size) {
          walk.step = Step::blanks;  // the end of the text ends the tag
          break;
        }
        if (c == (walk.step == Step::double_quoted ? '"' : '\'')) walk.step = Step::blanks;
        return true;
      case Step::unquoted:
        if (at == size || is_blank(c) || c == '>') {
          walk.step = Step::blanks;
          break;
        }
        return true;
    }
  }
}

// Where a lone walk stops taking characters one after another without a
// change of step, and no other walk could start: it goes straight there.
std::size_t lone_walk_end(std::string_view text, std::size_t at, Walk& walk) {
  const std::size_t size = text.size();
  switch (walk.step) {
    case Step::tag_name:
    case Step::name:
      while (at < size && walk.length < MaxName && is_name_char(text[at])) {
        ++at;
        ++walk.length;
      }
      return at;
    case Step::blanks:
    case Step::after_name:
    case Step::after_equals:
      while (at < size && is_blank(text[at])) ++at;
      return at;
    case Step::head:
      return at;
    case Step::bogus:
    case Step::unquoted:
      // Up to a blank, the end of the tag or a "<"; a "/" may be the end.
      while (at < size && !is_blank(text[at]) && text[at] != '>' && text[at] != '<' &&
             (walk.step == Step::unquoted || text[at] != '/')) {
        ++at;
      }
      return at;
    case Step::double_quoted:
    case Step::single_quoted: {
      // Everything up to the closing quote.
      const char quote = walk.step == Step::double_quoted ? '"' : '\'';
      while (at < size && text[at] != quote && text[at] != '<') ++at;
      return at;
    }
  }
  return at;
}

}  // namespace

std::size_t most_attributes_in_a_tag(std::string_view text, std::size_t enough) {
  std::size_t most = 0;
  std::vector<Walk> now;
  std::vector<Walk> next;
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at <= size) {
    if (now.empty()) {
      // Outside every tag: on to the next "<" and a letter.
      at = text.find('<', at);
      if (at == std::string_view::npos) break;
      if (at + 1 < size && is_letter(text[at + 1])) now.push_back({Step::tag_name, 0, 0});
      ++at;
      continue;
    }
    if (now.size() == 1) {
      // A lone walk goes on by itself until it ends, or until a "<" that may
      // start another.
      Walk& walk = now[0];
      at = lone_walk_end(text, at, walk);
      while (at <= size && (at == size || text[at] != '<')) {
        if (!take(walk, text, at, most)) {
          now.clear();
          break;
        }
        if (walk.count > enough) return walk.count;
        ++at;
        if (at <= size) at = lone_walk_end(text, at, walk);
      }
      if (now.empty()) {
        ++at;
        continue;
      }
      if (at > size) break;
    }
    next.clear();
    for (Walk walk : now) {
      if (!take(walk, text, at, most)) continue;
      if (walk.count > enough) return walk.count;
      add(next, walk);
    }
    // A tag may start here whatever the walks under way make of this character.
    if (text[at] == '<' && at + 1 < size && is_letter(text[at + 1])) {
      add(next, {Step::tag_name, 0, 0});
    }
    now.swap(next);
    ++at;
  }
  return most;
}

}  // namespace audiolist
