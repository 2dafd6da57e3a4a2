// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
#include "site/chapter_page.h"

#include <array>
#include <utility>

#include "html/frame_scan.h"
#include "html/serialise.h"
#include "html/tree_queries.h"
#include "site/gbk_page_text.h"
#include "site/page.h"

namespace audiolist {

// Gets the audio address out of a chapter page. chapter_page_of yields a document holding the
// first iframe, read_chapter writes that element back to markup, and find_audio_address cuts the
// address out of it, which unescape_references then turns into plain text. The overload without a
// decoder makes one for the single call.
Document chapter_page_of(std::string_view body) {
  GbkDecoder decoder;
  return chapter_page_of(body, decoder);
}

Document chapter_page_of(std::string_view body, GbkDecoder& decoder) {
  // Only the first frame is read, so the rest of the page need not be parsed.
  if (frame_scan_applies()) {
    // The scan runs on the undecoded GBK bytes, so only the frame's own markup is decoded and
    // parsed.
    if (const auto frame = first_frame_markup(body)) {
      std::string text;
      decoder.decode(*frame, text);
      return Document::parse(std::move(text), "iframe");
    }
  }
  // Without a scanned frame, the parser pulls decoded text piece by piece and stops once the first
  // iframe is complete.
  GbkPageText text(body, decoder);
  return Document::parse_first(text, "iframe");
}

std::string read_chapter(const Document& page, std::string_view address, std::size_t number) {
  // The number counts from 0 and reports count from 1, so number 0 is named 第1章.
  const std::string chapter = "第" + std::to_string(number + 1) + "章";
  const xmlNode* frame = first_element(page.root(), "iframe");
  if (frame == nullptr) missing(address, chapter + "没有 iframe 元素");
  // The search works on text, not on one attribute, so the address may stand anywhere in the
  // frame's markup.
  const std::string html = serialise(frame);
  auto found = find_audio_address(html);
  if (!found) missing(address, chapter + "的第一个 iframe 里没有 url=…mp3 地址");
  return unescape_references(*found);
}

std::optional<std::string_view> find_audio_address(std::string_view text) {
  constexpr std::string_view key = "url=";
  constexpr std::string_view tail = "mp3";
  std::size_t at = text.find(key);
  while (at != std::string_view::npos) {
    const std::size_t start = at + key.size();
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // The last "mp3" on the line ends the match, as the greedy pattern does: "url=a.mp3?b.mp3&c"
    // gives "a.mp3?b.mp3".
    if (auto last = line.rfind(tail); last != std::string_view::npos) {
      return line.substr(0, last + tail.size());
    }
    // Every later occurrence on this line sees the same line without an "mp3".
    at = text.find(key, end);
  }
  return std::nullopt;
}

std::string unescape_references(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 4> references = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [reference, ch] : references) {
        if (text.substr(i, reference.size()) == reference) {
          out += ch;
          // Stepping over the whole reference undoes one level only: "&amp;lt;" becomes "&lt;",
          // not "<". An "&" that starts none of the four is copied as it stands.
          i += reference.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace audiolist
