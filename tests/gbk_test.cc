#include "gbk.h"

#include <gtest/gtest.h>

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

TEST(GbkTest, RoundTripsLongText) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += i % 7 == 0 ? "a\n" : "书名第章";
  EXPECT_EQ(gbk_to_utf8(testing::to_gbk(text)), text);

  // A byte that is not GBK anywhere around the point where the decoder's
  // output fills its first piece (16 KB, about 10,900 bytes of GBK in).
  std::string book;
  for (int i = 0; i < 10000; ++i) book += "书";
  const std::string chinese = testing::to_gbk(book);
  for (std::size_t at = 10890; at < 10940; at += 2) {
    const std::string input = chinese.substr(0, at) + "\xFF" + chinese.substr(at);
    EXPECT_EQ(gbk_to_utf8(input),
              gbk_to_utf8(chinese.substr(0, at)) + "\uFFFD" + gbk_to_utf8(chinese.substr(at)))
        << "at " << at;
  }

  std::string broken(100000, '\xFF');
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "\uFFFD";
  EXPECT_EQ(gbk_to_utf8(broken), expected);
}

}  // namespace
}  // namespace audiolist
