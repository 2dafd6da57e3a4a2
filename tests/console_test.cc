#include "console/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/failure.h"
#include "base/text_length.h"

namespace audiolist {
namespace {

TEST(ConsoleTest, ReadsLinesWithoutTheirEnds) {
  std::istringstream in("123\r\n 2 \nlast");
  EXPECT_EQ(read_line(in, "p"), "123");
  EXPECT_EQ(read_line(in, "p"), " 2 ");
  EXPECT_EQ(read_line(in, "p"), "last");
  try {
    read_line(in, "输入书籍id:");
    FAIL() << "end of input was not a failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::input);
    EXPECT_NE(std::string(failure.what()).find("输入书籍id:"), std::string::npos) << failure.what();
  }
}

TEST(ConsoleTest, EmptyInputIsAFailureButAnEmptyLineIsNot) {
  std::istringstream empty("");
  EXPECT_THROW(read_line(empty, "p"), Failure);
  std::istringstream blank("\n");
  EXPECT_EQ(read_line(blank, "p"), "");
}

TEST(ConsoleTest, LineThatCannotBeWrittenIsAFailure) {
  std::ostream nowhere(nullptr);  // every write fails
  try {
    say(nowhere, "输入书籍id:");
    FAIL() << "a failed write was not a failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::output);
    EXPECT_NE(std::string(failure.what()).find("标准输出"), std::string::npos) << failure.what();
  }
}

TEST(ConsoleTest, WindowsConversionsRefuseWhatAnIntCannotCount) {
  EXPECT_EQ(conversion_length(0), 0);
  EXPECT_EQ(conversion_length(INT_MAX), INT_MAX);
  EXPECT_THROW(conversion_length(std::size_t{INT_MAX} + 1), std::length_error);
  EXPECT_THROW(conversion_length(SIZE_MAX), std::length_error);
}

TEST(ConsoleTest, PrintableReplacesControlsAndBrokenUtf8) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"三体 第一部", "三体 第一部"},
      {"tab\tkept", "tab\tkept"},
      {"line\nbreak", "line\uFFFDbreak"},
      {"cr\rhere", "cr\uFFFDhere"},
      {"\x1b[2Jclear", "\uFFFD[2Jclear"},
      {"del\x7f", "del\uFFFD"},
      {"c1\xC2\x9b"
       "31m",
       "c1\uFFFD31m"},
      {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
      {"bad\xFF", "bad\uFFFD"},
      {"cut\xE4\xB8", "cut\uFFFD\uFFFD"},
      {"😀", "😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.input), c.expected) << "input: " << ::testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace audiolist
