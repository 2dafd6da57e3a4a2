// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// End to end in a real terminal: tmux runs the program, keys are typed into
// it and its screen is read. On a terminal the dialogue's answers are edited
// as typed; everything the program writes stays as with piped input.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::Invocation;
using testing::lines_of;
using testing::list_line_end;
using testing::read_file;
using testing::TempDir;
using testing::Terminal;
using testing::TestSite;
using Lines = std::vector<std::string>;

std::string audio(const std::string& id, int chapter) {
  return "http://cdn.books.localhost/" + id + "/" + std::to_string(chapter) + ".mp3";
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The screen of a run that lists book 202 (typed as the first line).
const Lines Listed202 = {"输入书籍id:",
                         "202",
                         "获取202书籍",
                         "书籍名称:聊斋",
                         "共2章",
                         "输入1开始下载，输入2重新输入id",
                         "1",
                         "开始下载",
                         "下载1章",
                         "获取1章地址",
                         "下载2章",
                         "获取2章地址",
                         "下载完成回车退出"};
const Lines Chapters202 = {"/down/?202-0.html", "/down/?202-1.html"};
const std::string Id = "输入书籍id:";
const std::string Confirm = "输入1开始下载，输入2重新输入id";
const std::string Done = "下载完成回车退出";

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Windows console edits a line itself; Wine's stands for it badly.
    if (list_line_end() == "\r\n") GTEST_SKIP() << "a Linux terminal's editing";
    serve_book("202", "聊斋", 2);
    serve_book("101", "甲", 1);
  }

  void serve_book(const std::string& id, const std::string& title, int chapters) {
    site.serve_page("/books/" + id + ".html",
                    testing::book_page(title, testing::chapter_list(chapters)));
    for (int n = 0; n < chapters; ++n) {
      site.serve_page("/down/?" + id + "-" + std::to_string(n) + ".html",
                      testing::chapter_page(audio(id, n + 1)));
    }
  }

  Invocation invocation(const std::string& locale = "C.UTF-8") const {
    return {{}, std::nullopt, {"LC_ALL=" + locale, "HOME=" + home.path().string()}};
  }

  // Types `keys` once the program has written `prompt` and its line editor
  // waits, and waits until the line below shows `shown` (none: does not wait).
  static void at(const Terminal& terminal, const std::string& prompt, const Lines& keys,
                 const char* shown = nullptr) {
    ASSERT_TRUE(Terminal::wait_for([&] {
      const Lines screen = terminal.screen();
      return !screen.empty() && screen.back() == prompt && terminal.editing();
    })) << "no line editor waits at '"
        << prompt << "'; the screen:\n"
        << ::testing::PrintToString(terminal.screen());
    terminal.keys(keys);
    if (shown == nullptr) return;
    ASSERT_TRUE(Terminal::wait_for([&] {
      const Lines screen = terminal.screen();
      return !screen.empty() && screen.back() == shown;
    })) << "the line does not show '"
        << shown << "'; the screen:\n"
        << ::testing::PrintToString(terminal.screen());
  }

  static std::optional<int> ended(const Terminal& terminal) {
    Terminal::wait_for([&] { return terminal.status().has_value(); });
    return terminal.status();
  }

  std::string list_202() const {
    return audio("202", 1) + list_line_end() + audio("202", 2) + list_line_end();
  }

  TestSite site;
  testing::BuiltInSite built_in{site.port()};
  TempDir work;
  TempDir home;
};

TEST_F(TerminalTest, AnIdEditedWithTheKeysIsTheIdLookedUp) {
  struct {
    const char* name;
    Lines keys;  // each makes "202"
    std::string locale = "C.UTF-8";
  } cases[] = {
      {"Left, then a digit", {"22", "Left", "0"}},
      {"Home", {"02", "Home", "2"}},
      {"End after Home", {"20", "Home", "End", "2"}},
      {"Backspace over a Chinese character", {"20中", "BSpace", "2"}},
      {"Delete over a Chinese character", {"中202", "Home", "DC"}},
      {"Left over a Chinese character, then Backspace", {"2中02", "Left", "Left", "BSpace"}},
      {"Right over Chinese characters",
       {"中文", "Home", "Right", "Right", "202", "Home", "DC", "DC"}},
      {"Ctrl+D under the cursor", {"20x2", "Left", "Left", "C-d"}},
      // The terminal speaks UTF-8 as the program does: C.UTF-8 stands in.
      {"in the C locale", {"20中", "BSpace", "2"}, "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::size_t before = site.targets().size();
    const Terminal terminal(invocation(c.locale), dir.path());
    at(terminal, Id, c.keys, "202");
    terminal.keys({"Enter"});
    at(terminal, Confirm, {"1", "Enter"});
    at(terminal, Done, {"Enter"});
    EXPECT_EQ(ended(terminal), 0);
    EXPECT_TRUE(terminal.modes_as_before());
    EXPECT_EQ(terminal.screen(), Listed202);
    const Lines targets = site.targets();
    EXPECT_EQ(Lines(targets.begin() + static_cast<std::ptrdiff_t>(before), targets.end()),
              Lines{"/books/202.html"} + Chapters202);
    EXPECT_EQ(read_file(dir.path() / "聊斋下载地址.txt"), list_202());
  }
}

TEST_F(TerminalTest, UpAndDownBringBackTheIdsTypedBeforeInTheRunAlone) {
  const Terminal terminal(invocation(), work.path());
  const Lines again = {Confirm, "2"};
  at(terminal, Id, {"101", "Enter"});
  at(terminal, Confirm, {"2", "Enter"});
  at(terminal, Id, {"Up"}, "101");
  terminal.keys({"Enter"});
  at(terminal, Confirm, {"2", "Enter"});
  at(terminal, Id, {"202", "Enter"});
  at(terminal, Confirm, {"2", "Enter"});
  at(terminal, Id, {"Up", "Up"}, "101");
  at(terminal, "101", {"Down"}, "202");
  terminal.keys({"Enter"});
  // The answers to the other prompts are not ids, and are not brought back.
  at(terminal, Confirm, {"Up", "1"}, "1");
  terminal.keys({"Enter"});
  at(terminal, Done, {"Enter"});
  EXPECT_EQ(ended(terminal), 0);

  const Lines book101 = {"获取101书籍", "书籍名称:甲", "共1章"};
  const Lines book202 = {"获取202书籍", "书籍名称:聊斋", "共2章"};
  EXPECT_EQ(terminal.screen(), (Lines{Id, "101"} + book101 + again + Lines{Id, "101"} + book101 +
                                again + Lines{Id, "202"} + book202 + again + Listed202));
  EXPECT_EQ(site.targets(),
            (Lines{"/books/101.html", "/books/101.html", "/books/202.html", "/books/202.html"} +
             Chapters202));
  EXPECT_EQ(read_file(work.path() / "聊斋下载地址.txt"), list_202());
  // Held in memory: nothing is kept in the home folder (no history file).
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// Ctrl+Z stops the program at a prompt as it stops any, and the shell takes
// the terminal back meanwhile; once it goes on (fg) the line is edited again.
TEST_F(TerminalTest, AfterCtrlZAndFgTheLineIsEditedAgain) {
  if (const char* runner = std::getenv("AUDIOLIST_TEST_PROGRAM");
      runner != nullptr && std::string_view(runner).find("valgrind") != std::string_view::npos) {
    GTEST_SKIP() << "valgrind (3.19) does not stop its program on the terminal's Ctrl+Z";
  }
  const Terminal terminal(invocation(), work.path(), true);
  at(terminal, Id, {"2中0"}, "2中0");
  terminal.keys({"C-z"});
  ASSERT_TRUE(Terminal::wait_for([&] { return terminal.stopped(); }));
  ASSERT_TRUE(Terminal::wait_for([&] { return terminal.screen().back() == "$"; }));
  terminal.fg();
  ASSERT_TRUE(Terminal::wait_for([&] { return !terminal.stopped(); }));
  at(terminal, "2中0", {"Left", "BSpace", "End", "2"}, "202");
  terminal.keys({"Enter"});
  at(terminal, Confirm, {"1", "Enter"});
  at(terminal, Done, {"Enter"});
  EXPECT_EQ(ended(terminal), 0);
  EXPECT_TRUE(terminal.modes_as_before());
  // What the program wrote after fg: the line again, then the run.
  const Lines screen = terminal.screen();
  const auto again = std::find(screen.rbegin(), screen.rend(), "202");
  ASSERT_NE(again, screen.rend()) << ::testing::PrintToString(screen);
  const Lines after(again.base() - 1, screen.end());
  ASSERT_GE(after.size(), Listed202.size() - 1) << ::testing::PrintToString(screen);
  EXPECT_EQ(Lines(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(Listed202.size() - 1)),
            Lines(Listed202.begin() + 1, Listed202.end()));
  EXPECT_EQ(site.targets(), Lines{"/books/202.html"} + Chapters202);
  EXPECT_EQ(read_file(work.path() / "聊斋下载地址.txt"), list_202());
}

TEST_F(TerminalTest, CtrlDOnAnEmptyLineEndsTheInputAsTheEndOfAPipeDoes) {
  struct {
    const char* name;
    Lines before;  // lines typed first
    std::string piped;
  } cases[] = {
      {"at the id", {}, ""},
      {"at the confirmation", {"202"}, "202\n"},
      {"at the last prompt", {"202", "1"}, "202\n1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir piped_dir;
    const auto piped = testing::run_program(c.piped, piped_dir.path());
    const Terminal terminal(invocation(), dir.path());
    const Lines prompts = {Id, Confirm, Done};
    for (std::size_t i = 0; i < c.before.size(); ++i)
      at(terminal, prompts[i], {c.before[i], "Enter"});
    at(terminal, prompts[c.before.size()], {"C-d"});
    EXPECT_EQ(ended(terminal), piped.status);
    EXPECT_TRUE(terminal.modes_as_before());
    // The screen: what the program wrote, the lines typed in their places.
    Lines expected;
    std::size_t typed = 0;
    for (const auto& line : lines_of(piped.out)) {
      expected.push_back(line);
      if (line.find("输入") == 0 && typed < c.before.size()) expected.push_back(c.before[typed++]);
    }
    EXPECT_EQ(terminal.screen(), expected + lines_of(piped.err));
    EXPECT_EQ(read_file(dir.path() / "聊斋下载地址.txt"),
              read_file(piped_dir.path() / "聊斋下载地址.txt"));
  }
}

TEST_F(TerminalTest, CtrlCAtAPromptEndsTheProgramWithNothingWritten) {
  struct {
    const char* name;
    Lines before;  // lines typed first
    const char* typing;
  } cases[] = {
      {"at the id", {}, "20"},
      {"at the confirmation", {"202"}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Terminal terminal(invocation(), dir.path());
    const Lines prompts = {Id, Confirm};
    for (std::size_t i = 0; i < c.before.size(); ++i)
      at(terminal, prompts[i], {c.before[i], "Enter"});
    at(terminal, prompts[c.before.size()], {c.typing}, c.typing);
    const Lines before = terminal.screen();
    terminal.keys({"C-c"});
    EXPECT_EQ(ended(terminal), 128 + SIGINT);
    EXPECT_EQ(terminal.screen(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // The terminal is as the shell had it.
    EXPECT_TRUE(terminal.modes_as_before());
  }
}

}  // namespace
}  // namespace audiolist
