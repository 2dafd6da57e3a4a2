// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A chapter page: GBK bytes, decoded, parsed up to the end of the first
// iframe, that iframe serialised and searched. The raw bytes also go straight into the address search and the
// reference decoder, which see whatever text the serialisation could hold.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "fuzz_support.h"
#include "gbk/gbk.h"
#include "html/html.h"
#include "site/readers.h"
#include "html/serialise.h"

namespace {

using audiolist::fuzz::require;

// The search done another way: for each line, where its last "mp3" starts;
// the first "url=" whose rest of line reaches such an "mp3" wins.
std::optional<std::string_view> reference_search(std::string_view text) {
  constexpr std::size_t none = std::string_view::npos;
  std::vector<std::size_t> last_mp3_of_line;  // indexed by line number
  std::vector<std::size_t> line_of(text.size() + 1);
  std::size_t line = 0;
  last_mp3_of_line.push_back(none);
  for (std::size_t i = 0; i < text.size(); ++i) {
    line_of[i] = line;
    if (text[i] == '\n') {
      ++line;
      last_mp3_of_line.push_back(none);
    } else if (text.substr(i, 3) == "mp3") {
      last_mp3_of_line[line] = i;
    }
  }
  line_of[text.size()] = line;
  for (std::size_t at = text.find("url="); at != none; at = text.find("url=", at + 1)) {
    const std::size_t start = at + 4;
    const std::size_t mp3 = last_mp3_of_line[line_of[start]];
    if (mp3 != none && mp3 >= start) return text.substr(start, mp3 + 3 - start);
  }
  return std::nullopt;
}

void check_search(std::string_view text) {
  const auto found = audiolist::find_audio_address(text);
  const auto expected = reference_search(text);
  require(found.has_value() == expected.has_value(), "find_audio_address disagrees on whether there is a match");
  if (!found) return;
  require(found->data() >= text.data() && found->data() + found->size() <= text.data() + text.size(),
          "find_audio_address result is not a piece of its input");
  require(found->find('\n') == std::string_view::npos, "find_audio_address result holds a line feed");
  require(found->size() >= 3 && found->substr(found->size() - 3) == "mp3", "find_audio_address result does not end in mp3");
  require(found->data() - text.data() >= 4 && std::string_view(found->data() - 4, 4) == "url=",
          "find_audio_address result does not follow url=");
  require(found->data() == expected->data() && found->size() == expected->size(),
          "find_audio_address differs from the reference search");
}

// What serialisation does to text, for the round trip through unescape_references.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void check_unescape(std::string_view text) {
  const std::string plain = audiolist::unescape_references(text);
  require(plain.size() <= text.size(), "unescape_references made the text longer");
  if (text.find('&') == std::string_view::npos) require(plain == text, "unescape_references changed text without &");
  require(audiolist::unescape_references(escape(text)) == text, "unescape_references does not undo escaping");
}

void check_page(const std::string& text);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  check_search(raw);
  check_unescape(raw);
  const std::string text = audiolist::gbk_to_utf8(raw);
  try {
    check_page(text);
  } catch (const audiolist::PageRefused&) {
    // a page past the parser's limits: refused is the expected answer
  }
  audiolist::fuzz::parse_within_small_limits(text, size, "iframe");
  return 0;
}

namespace {

void check_page(const std::string& text) {
  // The program parses a chapter page only up to the end of its first frame.
  const audiolist::Document page = audiolist::Document::parse(text, "iframe");
  const xmlNode* frame = audiolist::first_element(page.root(), "iframe");
  std::optional<std::string> html;
  if (frame != nullptr) {
    html = audiolist::serialise(frame);
    require(audiolist::fuzz::is_valid_utf8(*html), "serialisation of valid UTF-8 is not valid UTF-8");
    require(html->starts_with("<iframe"), "serialisation does not start with the tag");
    check_search(*html);
  }
  // Stopping early must not change the first frame.
  {
    const audiolist::Document whole = audiolist::Document::parse(text);
    const xmlNode* whole_frame = audiolist::first_element(whole.root(), "iframe");
    require((whole_frame != nullptr) == html.has_value(), "stopping early changed whether there is an iframe");
    if (whole_frame != nullptr) {
      require(audiolist::serialise(whole_frame) == *html, "stopping early changed the first iframe");
    }
  }
  // Nor must building no tree outside it.
  {
    const audiolist::Document slim = audiolist::Document::parse_first(text, "iframe");
    const xmlNode* slim_frame = audiolist::first_element(slim.root(), "iframe");
    require((slim_frame != nullptr) == html.has_value(), "the slim reading changed whether there is an iframe");
    if (slim_frame != nullptr) {
      require(audiolist::serialise(slim_frame) == *html, "the slim reading changed the first iframe");
    }
  }
  try {
    const std::string address = audiolist::read_chapter(page, "http://www.fuzz.localhost/down/?1-0.html", 0);
    require(html.has_value(), "read_chapter found an address without an iframe");
    const auto found = audiolist::find_audio_address(*html);
    require(found.has_value() && address == audiolist::unescape_references(*found),
            "read_chapter differs from the search in the serialised iframe");
  } catch (const audiolist::Failure&) {
    require(!html || !audiolist::find_audio_address(*html), "read_chapter failed on an iframe with an address");
  }
}

}  // namespace
