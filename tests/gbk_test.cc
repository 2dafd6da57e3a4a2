// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "gbk/gbk.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_site.h"

namespace audiolist {
namespace {

TEST(GbkTest, DecodesAndReplacesWhatIsNotGbk) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain ascii <b>&amp;</b>", "plain ascii <b>&amp;</b>"},
      {"\xD6\xD0\xCE\xC4", "中文"},
      {"\xA1\xA1", "\u3000"},  // ideographic space
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},                     // never a GBK byte
      {"\x81<p>", "\uFFFD<p>"},  // an ASCII trail is read again
      {"\x81\xFFz", "\uFFFDz"},  // a bad non-ASCII trail goes with its lead
      {"ok\xD6", "ok\uFFFD"},    // lead byte cut off at the end
      {std::string("\xD6\xD0\x00\xCE\xC4", 5), std::string("中\0文", 7)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gbk_to_utf8(c.input), c.expected) << "input: " << ::testing::PrintToString(c.input);
  }
}

// A text decoded in pieces, cut anywhere, reads as the whole: a pair cut by a
// piece's end waits for its second byte, and one decoder serves every page.
TEST(GbkTest, PiecesCutAnywhereReadAsTheWhole) {
  const std::string texts[] = {
      "\xD6\xD0\xCE\xC4<p>a&amp;b</p>\xA1\xA1",
      "a\xFF"
      "b\x81<p>\x81\xFFz\x80\xD6\xD0",
      std::string("\xD6\xD0\x00\xCE\xC4\x81", 6),
      "ok\xD6",
      "\x81\x81\x81\x81\x81",
  };
  GbkDecoder decoder;
  for (const std::string& text : texts) {
    const std::string whole = gbk_to_utf8(text);
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
      // What a piece leaves unread goes before the next one.
      std::string out;
      std::string unread;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        unread += text.substr(at, piece);
        unread.erase(0, decoder.decode(unread, out, at + piece < text.size()));
      }
      EXPECT_EQ(unread, "");
      EXPECT_EQ(out, whole) << ::testing::PrintToString(text) << " in pieces of " << piece;
    }
  }
}

TEST(GbkTest, RoundTripsLongText) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += i % 7 == 0 ? "a\n" : "书名第章";
  EXPECT_EQ(gbk_to_utf8(testing::to_gbk(text)), text);

  // Every GB2312 hanzi twice, more characters than the decoder keeps at
  // once, with ASCII between some; then a byte that is not GBK here and there.
  std::string hanzi;
  std::vector<std::size_t> boundaries;
  for (int round = 0; round < 2; ++round) {
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
      for (int trail = 0xA1; trail <= 0xFE; ++trail) {
        if (lead == 0xD7 && trail > 0xF9) continue;  // the row ends early
        boundaries.push_back(hanzi.size());
        hanzi += static_cast<char>(lead);
        hanzi += static_cast<char>(trail);
        if (trail % 5 == 0) hanzi += "<b>";
      }
    }
  }
  const std::string decoded = gbk_to_utf8(hanzi);
  EXPECT_EQ(decoded.find("\uFFFD"), std::string::npos);
  EXPECT_EQ(testing::to_gbk(decoded), hanzi);
  for (std::size_t k = 500; k < boundaries.size(); k += 3001) {
    const std::size_t at = boundaries[k];
    const std::string input = hanzi.substr(0, at) + "\xFF" + hanzi.substr(at);
    EXPECT_EQ(gbk_to_utf8(input), gbk_to_utf8(hanzi.substr(0, at)) + "\uFFFD" + gbk_to_utf8(hanzi.substr(at)))
        << "at " << at;
  }

  std::string broken(100000, '\xFF');
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "\uFFFD";
  EXPECT_EQ(gbk_to_utf8(broken), expected);
}

}  // namespace
}  // namespace audiolist
