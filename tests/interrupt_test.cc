// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// End to end: a run that the user stops with Ctrl+C, or a service manager
// with SIGTERM, sent to the real program mid-run. It stops within a second,
// keeps whole entries, says how far the list got and how to go on, and ends
// by the signal; the way on, run as printed, completes the list.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "list/list_format.h"
#include "program_runner.h"
#include "report_text.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::Invocation;
using testing::lines_of;
using testing::list_line_end;
using testing::read_file;
using testing::Reply;
using testing::TempDir;
using testing::TestSite;
using Lines = std::vector<std::string>;

constexpr ListFormat AllFormats[] = {ListFormat::list, ListFormat::aria2, ListFormat::m3u};
constexpr std::size_t Chapters = 20;
// Long enough for the signal to land mid-run, short enough for a quick suite.
constexpr std::chrono::milliseconds PageDelay{40};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string audio(const std::string& id, std::size_t chapter) {
  return "http://cdn.books.localhost/" + id + "/" + std::to_string(chapter) + ".mp3";
}
std::string title(const std::string& id) { return "书" + id; }
std::string chapter_target(const std::string& id, std::size_t chapter) {
  return "/down/?" + id + "-" + std::to_string(chapter - 1) + ".html";
}

std::string with_line_ends(const std::string& text, const std::string& line_end) {
  std::string out;
  for (char c : text) out += c == '\n' ? line_end : std::string(1, c);
  return out;
}

// The Windows program under Wine: Ctrl+C comes to it as a console event, and
// it ends as Windows ends a process on Ctrl+C (the low byte of
// STATUS_CONTROL_C_EXIT is what Wine's process gives back).
bool windows_program() { return list_line_end() == "\r\n"; }
constexpr int WindowsCtrlCStatus = 0xC000013A & 0xFF;

// A runner such as valgrind does work of its own once the program ends.
std::chrono::milliseconds exit_bound() {
  return std::getenv("AUDIOLIST_TEST_PROGRAM") != nullptr ? std::chrono::milliseconds(3000)
                                                          : std::chrono::milliseconds(1000);
}

const char* signal_name(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// What the stop line names as its cause.
std::string cause(int signal) {
  if (windows_program()) return "Ctrl+C";
  return signal == SIGINT ? "Ctrl+C（SIGINT）" : "SIGTERM";
}

class CommandLineStopTest : public ::testing::Test {
 protected:
  // A book whose chapter pages answer after PageDelay.
  void serve_slow_book(const std::string& id, std::size_t chapters) {
    site.serve_page(
        "/books/" + id + ".html",
        testing::book_page(title(id), testing::chapter_list(static_cast<int>(chapters))));
    for (std::size_t n = 1; n <= chapters; ++n) {
      Reply page;
      page.body = testing::to_gbk(testing::chapter_page(audio(id, n)));
      page.delay = PageDelay;
      site.serve(chapter_target(id, n), page);
    }
  }
  // Whether `target` was asked for since the site had answered `before` requests.
  bool requested(const std::string& target, std::size_t before) const {
    const Lines all = site.targets();
    return std::find(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), target) !=
           all.end();
  }
  // Runs with arguments name the site; the dialogue reaches it as its built-in one.
  Invocation on_site(Invocation invocation) const {
    if (!invocation.args.empty()) {
      invocation.args.insert(invocation.args.begin(), {"--site", site.base_url()});
    }
    return invocation;
  }

  TestSite site;
  testing::BuiltInSite built_in{site.port()};
};

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Lines format_args(ListFormat format) {
  if (format == ListFormat::list) return {};
  return {"--format", std::string(format_name(format))};
}

// The list after each whole entry of book `id`, from none to all.
std::vector<std::string> whole_lists(ListFormat format, const std::string& id, std::size_t chapters,
                                     const std::string& line_end) {
  std::vector<std::string> whole = {""};
  std::string text(list_header(format));
  for (std::size_t n = 1; n <= chapters; ++n) {
    text += list_entry(format, audio(id, n), title(id), {n, chapters});
    whole.push_back(with_line_ends(text, line_end));
  }
  return whole;
}

TEST_F(CommandLineStopTest, AStoppedRunKeepsWholeEntriesSaysHowToGoOnAndEndsByTheSignal) {
  serve_slow_book("30", Chapters);
  serve_slow_book("29", 2);
  // What chapter 5, being fetched when the signal comes, answers first: a
  // stop must not wait for it.
  enum class Fifth { on_time, late, busy };
  Reply on_time;
  on_time.body = testing::to_gbk(testing::chapter_page(audio("30", 5)));
  on_time.delay = PageDelay;
  Reply late = on_time;
  late.delay = std::chrono::seconds(2);
  // The longest wait the server may ask for before a retry (a Retry-After of
  // a minute, scaled as this build scales its waits) is past a second.
  Reply busy;
  busy.status = 503;
  busy.headers = {{"Retry-After", "60"}};
  struct {
    const char* name;
    Lines args;
    std::optional<std::string> input;  // the dialogue's answers
    int signal;
    int times;  // a second one while the line is written ends the program at once
    bool stream;
    Fifth fifth;
  } cases[] = {
      {"unattended", {"30"}, {}, SIGINT, 1, false, Fifth::late},
      {"unattended, in a retry's wait",
       {"--retries", "3", "30"},
       {},
       SIGTERM,
       1,
       false,
       Fifth::busy},
      {"unattended, stopped twice", {"30"}, {}, SIGINT, 2, false, Fifth::on_time},
      {"unattended with jobs", {"--jobs", "4", "30"}, {}, SIGINT, 1, false, Fifth::late},
      {"the second of two books", {"29", "30"}, {}, SIGTERM, 1, false, Fifth::on_time},
      {"standard output", {"-o", "-", "30"}, {}, SIGINT, 1, true, Fifth::late},
      {"standard output with jobs",
       {"-o", "-", "--jobs", "4", "30"},
       {},
       SIGTERM,
       1,
       true,
       Fifth::on_time},
      {"the dialogue, after confirming", {}, "30\n1\n\n", SIGINT, 1, false, Fifth::late},
      {"the dialogue with jobs",
       {"--jobs", "3", "--retries", "2"},
       "30\n1\n\n",
       SIGTERM,
       1,
       false,
       Fifth::busy},
  };
  for (const ListFormat format : AllFormats) {
    // Standard output carries plain line feeds on every system.
    const std::vector<std::string> in_file = whole_lists(format, "30", Chapters, list_line_end());
    const std::vector<std::string> in_stream = whole_lists(format, "30", Chapters, "\n");
    for (const auto& c : cases) {
      const std::string name = std::string(format_name(format)) + ", " + c.name + ", " +
                               signal_name(c.signal) + " x" + std::to_string(c.times);
      if (windows_program() && c.signal != SIGINT) continue;  // Windows knows no SIGTERM
      TempDir dir;
      const auto list_file = dir.path() / list_file_name(format, title("30"));
      site.serve_in_turn(chapter_target("30", 5), {c.fifth == Fifth::late   ? late
                                                   : c.fifth == Fifth::busy ? busy
                                                                            : on_time,
                                                   on_time});
      Invocation invocation{format_args(format) + c.args, c.input, {}};
      const std::size_t before = site.targets().size();
      const auto stopped = testing::run_program_signalled(
          on_site(invocation), dir.path(), c.signal,
          [&](const testing::Run&) { return requested(chapter_target("30", 5), before); }, c.times);

      ASSERT_EQ(stopped.signals_sent, c.times) << name << ": " << stopped.run.err;
      if (windows_program()) {
        EXPECT_EQ(stopped.run.status, WindowsCtrlCStatus) << name << ": " << stopped.run.err;
      } else {
        EXPECT_EQ(stopped.signal, c.signal)
            << name << ": status " << stopped.run.status << ", " << stopped.run.err;
      }
      EXPECT_LT(stopped.signal_to_end, exit_bound()) << name;
      EXPECT_TRUE(stopped.run.err.empty() || stopped.run.err.ends_with("\n"))
          << name << ": a line left half written: " << stopped.run.err;

      const std::string kept = c.stream                             ? stopped.run.out
                               : std::filesystem::exists(list_file) ? read_file(list_file)
                                                                    : "";
      const std::vector<std::string>& whole = c.stream ? in_stream : in_file;
      const auto at = std::find(whole.begin(), whole.end(), kept);
      ASSERT_NE(at, whole.end()) << name << ": not whole entries:\n" << kept;
      const auto entries_kept = static_cast<std::size_t>(at - whole.begin());
      EXPECT_LT(entries_kept, Chapters) << name << ": the run was not stopped";
      if (c.times > 1) continue;  // ended at once, with no word

      const Lines err = lines_of(stopped.run.err);
      ASSERT_FALSE(err.empty()) << name;
      const std::string& report = err.back();
      EXPECT_TRUE(report.starts_with("已停止：收到" + cause(c.signal))) << name << ": " << report;
      const std::string counted =
          std::to_string(entries_kept) + (format == ListFormat::list ? "行" : "章");
      if (c.stream) {
        EXPECT_TRUE(contains(report, "--from " + std::to_string(entries_kept + 1) + " "))
            << name << ": " << report;
      } else {
        EXPECT_TRUE(contains(report, "（列表文件现有" + counted + "；继续：audiolist --resume "))
            << name << ": " << report;
      }

      const auto resumed = testing::run_in_shell(testing::way_on_text(report), dir.path());
      EXPECT_EQ(resumed.status, 0) << name << ": " << report << "\n" << resumed.err;
      if (c.stream) {
        // The rest of the book, as a stream of its own.
        std::string rest(list_header(format));
        for (std::size_t n = entries_kept + 1; n <= Chapters; ++n) {
          rest += list_entry(format, audio("30", n), title("30"), {n, Chapters});
        }
        // cmd.exe shows its banner and prompt before the program's output.
        ASSERT_TRUE(resumed.out.ends_with(rest)) << name << ": " << resumed.out;
        EXPECT_FALSE(contains(resumed.out.substr(0, resumed.out.size() - rest.size()), "http:"))
            << name << ": " << resumed.out;
      } else {
        EXPECT_EQ(read_file(list_file), whole.back()) << name << ": every address once, in order";
      }
    }
  }
}

// A stop while a book page is on its way: nothing of that book is listed,
// and the way on names it and the books after it.
TEST_F(CommandLineStopTest, AStopDuringALookupNamesTheBooksStillToDo) {
  serve_slow_book("29", 2);
  serve_slow_book("28", 3);
  serve_slow_book("30", 2);
  Reply late_book;
  late_book.body = testing::to_gbk(testing::book_page(title("28"), testing::chapter_list(3)));
  late_book.delay = std::chrono::seconds(2);
  Reply book = late_book;
  book.delay = {};
  struct {
    const char* name;
    Lines args;
    std::string way_on;  // what the report ends with, after the site
    bool stream;
  } cases[] = {
      {"each book's own file", {"29", "28", "30"}, " 28 30）", false},
      {"standard output", {"-o", "-", "29", "28", "30"}, " -o - 28 30）", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    site.serve_in_turn("/books/28.html", {late_book, book});
    const std::size_t before = site.targets().size();
    const auto stopped = testing::run_program_signalled(
        on_site(Invocation{c.args, {}, {}}), dir.path(), SIGINT,
        [&](const testing::Run&) { return requested("/books/28.html", before); });
    ASSERT_EQ(stopped.signals_sent, 1) << c.name;
    if (windows_program()) {
      EXPECT_EQ(stopped.run.status, WindowsCtrlCStatus) << c.name << ": " << stopped.run.err;
    } else {
      EXPECT_EQ(stopped.signal, SIGINT) << c.name << ": " << stopped.run.err;
    }
    EXPECT_LT(stopped.signal_to_end, exit_bound()) << c.name;
    const Lines err = lines_of(stopped.run.err);
    ASSERT_FALSE(err.empty()) << c.name;
    EXPECT_TRUE(err.back().starts_with("已停止：收到" + cause(SIGINT) + "（继续：audiolist "))
        << c.name << ": " << err.back();
    EXPECT_TRUE(err.back().ends_with(site.base_url() + c.way_on)) << c.name << ": " << err.back();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / (title("28") + "下载地址.txt"))) << c.name;

    const auto resumed = testing::run_in_shell(testing::way_on_text(err.back()), dir.path());
    EXPECT_EQ(resumed.status, 0) << c.name << ": " << resumed.err;
    const auto whole = [](const std::string& id, std::size_t chapters, const std::string& end) {
      return whole_lists(ListFormat::list, id, chapters, end).back();
    };
    if (c.stream) {
      EXPECT_EQ(stopped.run.out, whole("29", 2, "\n")) << c.name;
      // After cmd.exe's banner, where the way on runs there.
      EXPECT_TRUE(resumed.out.ends_with(whole("28", 3, "\n") + whole("30", 2, "\n")))
          << c.name << ": " << resumed.out;
    } else {
      for (const auto& [id, chapters] : {std::pair{"29", 2}, {"28", 3}, {"30", 2}}) {
        EXPECT_EQ(read_file(dir.path() / (title(id) + "下载地址.txt")),
                  whole(id, static_cast<std::size_t>(chapters), list_line_end()))
            << c.name << ", book " << id;
      }
    }
  }
}

// At a prompt nothing is under way and nothing is written: the signal ends
// the program as it ends any, with no word.
TEST_F(CommandLineStopTest, AtAPromptTheSignalEndsTheProgramWithNothingWritten) {
  serve_slow_book("30", 3);
  struct {
    const char* name;
    std::string input;
    std::string prompt;  // the last line before the wait
    int signal;
    std::size_t lookups;  // book pages read before it
  } cases[] = {
      {"the id prompt", "", "输入书籍id:", SIGINT, 0},
      {"the id prompt", "", "输入书籍id:", SIGTERM, 0},
      {"the confirm prompt", "30\n", "输入1开始下载，输入2重新输入id", SIGINT, 1},
      {"the confirm prompt, a second book", "30\n2\n30\n", "输入1开始下载，输入2重新输入id",
       SIGTERM, 2},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.name) + ", " + signal_name(c.signal);
    if (windows_program() && c.signal != SIGINT) continue;
    TempDir dir;
    const std::size_t before = site.targets().size();
    const auto stopped = testing::run_program_signalled(
        Invocation{{}, c.input, {}}, dir.path(), c.signal, [&](const testing::Run& so_far) {
          const Lines out = lines_of(so_far.out);
          const auto shown = static_cast<std::size_t>(
              std::count_if(out.begin(), out.end(),
                            [](const std::string& line) { return line.starts_with("书籍名称:"); }));
          return shown == c.lookups && !out.empty() && out.back() == c.prompt &&
                 so_far.out.ends_with("\n");
        });
    ASSERT_EQ(stopped.signals_sent, 1) << name << ": " << stopped.run.out << stopped.run.err;
    if (windows_program()) {
      // The status is that of the system's own handler: STATUS_CONTROL_C_EXIT
      // on Windows, 0 from Wine 8's. It ended, and on time.
      EXPECT_NE(stopped.run.status, -1) << name << ": " << stopped.run.err;
    } else {
      EXPECT_EQ(stopped.signal, c.signal) << name << ": status " << stopped.run.status;
    }
    EXPECT_LT(stopped.signal_to_end, exit_bound()) << name;
    EXPECT_EQ(stopped.run.err, "") << name;
    EXPECT_EQ(lines_of(stopped.run.out).back(), c.prompt) << name << ": " << stopped.run.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << name;
    EXPECT_EQ(site.targets().size() - before, c.lookups) << name << ": only the book pages";
  }
}

// Whoever started the program with the signal ignored meant it to run on
// through it: a background job of a script, nohup.
TEST_F(CommandLineStopTest, ASignalIgnoredAtTheStartStaysIgnored) {
  if (windows_program()) GTEST_SKIP() << "Windows has no ignored signals to inherit";
  constexpr std::size_t chapters = 8;
  serve_slow_book("30", chapters);
  for (const int signal : {SIGINT, SIGTERM}) {
    TempDir dir;
    const std::size_t before = site.targets().size();
    const auto run = testing::run_program_signalled(
        on_site(Invocation{{"30"}, {}, {}}), dir.path(), signal,
        [&](const testing::Run&) { return requested(chapter_target("30", 3), before); }, 1, true);
    ASSERT_EQ(run.signals_sent, 1) << signal_name(signal);
    EXPECT_EQ(run.signal, 0) << signal_name(signal);
    EXPECT_EQ(run.run.status, 0) << signal_name(signal) << ": " << run.run.err;
    EXPECT_EQ(read_file(dir.path() / (title("30") + "下载地址.txt")),
              whole_lists(ListFormat::list, "30", chapters, list_line_end()).back())
        << signal_name(signal);
  }
}

// Under Wine in a terminal the program is alone on a console of its own, as
// after a double click in Explorer, whose window closes when it ends: the
// stop line is held there until Enter, as a failure's report is, and a
// second Ctrl+C ends it at once; either way it ends as the stop does. The
// list keeps whole lines throughout.
TEST_F(CommandLineStopTest, InAConsoleOfItsOwnTheStopLineIsHeldUntilEnter) {
  if (!windows_program()) GTEST_SKIP() << "a Windows console of the program's own";
  using testing::Terminal;
  serve_slow_book("30", Chapters);
  const std::vector<std::string> whole =
      whole_lists(ListFormat::list, "30", Chapters, list_line_end());
  struct {
    const char* name;
    Lines first;  // at 按回车键退出, keys that leave it waiting
    Lines keys;   // then the keys that end it
  } cases[] = {
      {"Enter", {}, {"Enter"}},
      {"a letter, then Enter", {"x"}, {"Enter"}},
      {"a second Ctrl+C", {}, {"C-c"}},
      {"a letter, then a second Ctrl+C", {"x"}, {"C-c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto list_file = dir.path() / list_file_name(ListFormat::list, title("30"));
    const std::size_t before = site.targets().size();
    const Terminal terminal(on_site(Invocation{{"30"}, {}, {}}), dir.path());
    ASSERT_TRUE(Terminal::wait_for([&] { return requested(chapter_target("30", 5), before); }));
    terminal.keys({"C-c"});
    ASSERT_TRUE(Terminal::wait_for([&] {
      const Lines screen = terminal.screen();
      return !screen.empty() && screen.back() == "按回车键退出";
    })) << ::testing::PrintToString(terminal.screen());
    const Lines screen = terminal.screen();
    ASSERT_GE(screen.size(), 2u);
    // After the "^C" that the console itself echoes.
    EXPECT_TRUE(contains(screen[screen.size() - 2], "已停止：收到Ctrl+C（列表文件现有"))
        << screen[screen.size() - 2];
    // It waits for the key, however long.
    if (!c.first.empty()) terminal.keys(c.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(terminal.status().has_value());
    const std::string kept = std::filesystem::exists(list_file) ? read_file(list_file) : "";
    EXPECT_NE(std::find(whole.begin(), whole.end(), kept), whole.end()) << kept;

    terminal.keys(c.keys);
    const auto key_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(Terminal::wait_for([&] { return terminal.status().has_value(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - key_at, exit_bound());
    EXPECT_EQ(terminal.status(), WindowsCtrlCStatus);
    EXPECT_EQ(std::filesystem::exists(list_file) ? read_file(list_file) : "", kept);
  }
}

}  // namespace
}  // namespace audiolist
