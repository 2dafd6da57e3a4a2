// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "console/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/failure.h"
#include "base/text_length.h"

namespace audiolist {
namespace {

// Exercises the console layer with string streams and plain calls, so no real terminal is needed.
// Reading or writing a line reports trouble by throwing Failure, and the tests look at its kind as
// well as its text, which has to name the prompt or the stream concerned. The other tests go
// through lengths, texts and console situations and compare each result with an expected one. The
// tests share no state and can run in whatever order.
TEST(ConsoleTest, ReadsLinesWithoutTheirEnds) {
  // Three line ends in one stream: CRLF, a bare LF and none. The blanks around 2 must survive, and
  // "last" counts as a line although nothing ends it.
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
  // One line end makes one empty line, while a stream without characters holds no line at all. A
  // reader that judged by the empty string alone would mix up the two.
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
  // The sum is formed in std::size_t, since INT_MAX + 1 in int would overflow before the call.
  EXPECT_THROW(conversion_length(std::size_t{INT_MAX} + 1), std::length_error);
  EXPECT_THROW(conversion_length(SIZE_MAX), std::length_error);
}

TEST(ConsoleTest, PrintableReplacesControlsAndBrokenUtf8) {
  struct {
    // A valid C2 9B encodes one control character and becomes one U+FFFD, while the cut E4 B8
    // becomes two, one for each stray byte. Tab is the control that stays.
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
    // PrintToString escapes control bytes, so a failing case doesn't send its raw input to the
    // terminal.
    EXPECT_EQ(printable(c.input), c.expected) << "input: " << ::testing::PrintToString(c.input);
  }
}

// Only a console that closes with the program, and a run that would end
// without a last prompt, keep the console open.
TEST(ConsoleTest, TheConsoleIsKeptOpenOnlyWhereItWouldCloseOnAReport) {
  constexpr int Stopped = static_cast<int>(FailureKind::stopped);
  struct {
    const char* name;
    unsigned processes;  // on the console, the program included; 0: no console
    bool input_is_console;
    int status;
    bool unattended;
    bool keep;
  } cases[] = {
      {"double click, failure in the dialogue", 1, true, 2, false, true},
      {"double click, usage error", 1, true, 7, false, true},
      {"double click, unattended success", 1, true, 0, true, true},
      {"double click, unattended failure", 1, true, 3, true, true},
      {"double click, dialogue done (it waited itself)", 1, true, 0, false, false},
      // A stop's line is held as a failure's.
      {"double click, the dialogue stopped", 1, true, Stopped, false, true},
      {"double click, unattended, stopped", 1, true, Stopped, true, true},
      {"from cmd, stopped", 2, true, Stopped, false, false},
      {"from cmd, unattended, stopped", 2, true, Stopped, true, false},
      {"alone, input redirected, stopped", 1, false, Stopped, true, false},
      {"from cmd", 2, true, 2, false, false},
      {"from cmd, unattended", 2, true, 0, true, false},
      {"from a script under cmd", 3, true, 4, true, false},
      {"no console", 0, false, 2, true, false},
      {"alone, input redirected", 1, false, 2, true, false},
  };
  // In the rows, keep is true where the program is alone on a console that is also its input, and
  // the run failed, was stopped or was unattended. A second process or redirected input makes it
  // false whatever the status.
  for (const auto& c : cases) {
    EXPECT_EQ(keep_console_open(c.processes, c.input_is_console, c.status, c.unattended), c.keep)
        << c.name;
  }
}

}  // namespace
}  // namespace audiolist
