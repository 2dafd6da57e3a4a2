// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// End to end: the real program with options and book ids on its command
// line, mostly with standard input closed, as a script would run it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

#include "list/list_format.h"
#include "program_runner.h"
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
using Numbers = std::vector<std::size_t>;

std::string audio(const std::string& id, std::size_t chapter) {
  return "http://cdn.books.localhost/" + id + "/" + std::to_string(chapter) + ".mp3";
}

// The brackets keep empty arguments and blanks visible in a failure message: -o, an empty name and
// 1 come out as [-o][][1].
std::string joined(const Lines& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The arguments of the command a report advises, without the program's name.
Lines way_on(const std::string& report) {
  Lines args = testing::advised_command(report);
  // A report without advice gives an empty list, and erasing the first element of an empty vector
  // is undefined.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

// The tests that hold for every format loop over this. A format added here also has to fit
// format_args and held, which set the plain list apart from all others.
constexpr ListFormat AllFormats[] = {ListFormat::list, ListFormat::aria2, ListFormat::m3u};

// The arguments that ask for `format`: none for the plain list, as a user runs it.
Lines format_args(ListFormat format) {
  if (format == ListFormat::list) return {};
  return {"--format", std::string(format_name(format))};
}

// What the reports count a list in: lines of a plain list, chapters of the others.
std::string held(ListFormat format, std::size_t count) {
  // held(list, 2) is "2行" and held(m3u, 2) is "2章". Only in the plain list are lines and chapters
  // the same number; an M3U chapter takes two lines and an aria2 one three.
  return std::to_string(count) + (format == ListFormat::list ? "行" : "章");
}

// list_header and list_entry end their lines with a bare \n, while the program's files use the
// platform's line end. Texts expected in a file go through here; texts expected on standard output
// do not.
std::string with_line_ends(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? list_line_end() : std::string(1, c);
  return out;
}

// Each test has its own site and its own empty directory. A test that runs the program several
// times tells the runs apart by the number of requests before each (targets_since) and mostly
// gives each run a TempDir of its own. Tests where --site must not be added, or is part of the
// case, call testing::run_program directly instead of the overloads here.
class CommandLineTest : public ::testing::Test {
 protected:
  // A book titled 书<id> of `chapters` chapters; chapter n (from 1) has audio(id, n).
  void serve_book(const std::string& id, std::size_t chapters) {
    // The site's pages are keyed by the target as it arrives, so an id that needs percent-encoding
    // has to be passed in its encoded form, as IdsAreTakenAsTyped does.
    site.serve_page(
        "/books/" + id + ".html",
        testing::book_page(title(id), testing::chapter_list(static_cast<int>(chapters))));
    for (std::size_t i = 0; i < chapters; ++i) {
      site.serve_page(chapter_target(id, i + 1), testing::chapter_page(audio(id, i + 1)));
    }
  }
  static std::string title(const std::string& id) { return "书" + id; }
  // Chapters count from 1 but their pages from 0: chapter 2 of book 5 is /down/?5-1.html. The
  // chapter must be at least 1, as the unsigned subtraction would wrap at 0.
  static std::string chapter_target(const std::string& id, std::size_t chapter) {
    return "/down/?" + id + "-" + std::to_string(chapter - 1) + ".html";
  }
  // The plain list's name is spelled out here, where the overload below asks list_file_name for
  // it. Tests that use this one therefore notice when the program's naming changes.
  std::filesystem::path file(const std::string& id, const TempDir& dir) const {
    return dir.path() / (title(id) + "下载地址.txt");
  }
  // The book's list file in that format.
  std::filesystem::path file(const std::string& id, const TempDir& dir, ListFormat format) const {
    return dir.path() / list_file_name(format, title(id));
  }
  // The list lines of the given chapters.
  static std::string list(const std::string& id, const Numbers& chapters) {
    std::string text;
    for (auto n : chapters) text += audio(id, n) + list_line_end();
    return text;
  }
  // The entries of the given chapters of a book of `count`, in `format`; the
  // header too, where `new_file`.
  static std::string entries(ListFormat format, const std::string& id, const Numbers& chapters,
                             std::size_t count, bool new_file = true) {
    // The count matters even for a few chapters, since an aria2 entry pads its file name to the
    // width of the book's last number: chapter 9 of 12 is saved as 09.mp3, chapter 3 of 3 as
    // 3.mp3.
    std::string text = new_file ? std::string(list_header(format)) : std::string();
    for (auto n : chapters) text += list_entry(format, audio(id, n), title(id), {n, count});
    return with_line_ends(text);
  }
  // What the program prints for one book, unattended, after its lookup.
  static Lines chapter_lines(const Numbers& chapters) {
    // Both lines are printed before the outcome of the page is known, so a chapter that fails has
    // them as well: in BrokenStreamTest chapter 2 is shown here but missing from the list.
    Lines lines;
    for (auto n : chapters) {
      lines.push_back("下载" + std::to_string(n) + "章");
      lines.push_back("获取" + std::to_string(n) + "章地址");
    }
    return lines;
  }
  // `before` is the size of site.targets() taken just ahead of a run. The site keeps the requests
  // of the whole test, so what comes after that point belongs to the run.
  Lines targets_since(std::size_t before) const {
    const Lines all = site.targets();
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }

  // Runs with arguments name the site with --site, as a user of any site
  // would; runs without, the dialogue, reach it as the built-in site.
  Invocation on_site(Invocation invocation) const {
    // The option goes to the front because behind a "--" it would be read as a book id. An
    // invocation without arguments is left alone, and the command such a run advises then names no
    // site either.
    if (!invocation.args.empty()) {
      invocation.args.insert(invocation.args.begin(), {"--site", site.base_url()});
    }
    return invocation;
  }
  testing::Run run_program(const Invocation& invocation, const std::filesystem::path& cwd) const {
    return testing::run_program(on_site(invocation), cwd);
  }
  testing::Run run_program(const std::string& input, const std::filesystem::path& cwd) const {
    return testing::run_program(input, cwd);
  }

  // The members' order counts: built_in is made from site.port(), so the site has to be there
  // first.
  TestSite site;
  testing::BuiltInSite built_in{site.port()};
  TempDir work;
};

// Lets the expected output be put together from pieces. A bare brace list cannot stand beside an
// operator, which is why the pieces are written as Lines{...}.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Neither option may lead to a request or a file, even with an id beside it, as in --version 123.
// An Invocation's three parts are the arguments, the text on standard input (none: it is closed)
// and the variables added to the environment.
TEST_F(CommandLineTest, HelpAndVersionPrintAndReadNothing) {
  for (const char* option : {"-h", "--help"}) {
    auto run = run_program(Invocation{{option}, {}, {}}, work.path());
    EXPECT_EQ(run.status, 0) << option << ": " << run.err;
    EXPECT_EQ(run.err, "") << option;
    EXPECT_TRUE(contains(run.out, "用法：audiolist [选项]... [书籍id]...")) << run.out;
    EXPECT_TRUE(contains(run.out, "--resume")) << run.out;
  }
  for (const char* option : {"-V", "--version"}) {
    auto run = run_program(Invocation{{option, "123"}, {}, {}}, work.path());
    EXPECT_EQ(run.status, 0) << option << ": " << run.err;
    ASSERT_EQ(lines_of(run.out).size(), 1u) << run.out;
    EXPECT_TRUE(run.out.starts_with("audiolist ")) << run.out;
    // The version line names the site in force, here the one on_site passed with --site.
    EXPECT_TRUE(contains(run.out, site.base_url())) << run.out;
  }
  EXPECT_TRUE(site.targets().empty());
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

// Options named at the start of `line`, as in "  -h, --help  ..." or ".BI \-\-from " N"".
std::set<std::string> leading_options(std::string line) {
  // Manual pages write a hyphen as \-, so the backslashes go first, and the quotes after them.
  // ".BI \-\-from " N"" is then the words .BI, --from and N, of which --from is kept. Each pass
  // removes one backslash, so the loop ends.
  for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
  std::erase(line, '"');
  std::set<std::string> options;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    if (word.ends_with(',')) word.pop_back();
    if (word.starts_with('-')) {
      options.insert(word);
    } else if (!std::all_of(word.begin(), word.end(), [](char c) { return std::isupper(c); })) {
      // A word in capitals, such as N, is an option's argument and is passed over. Any other word
      // begins the description, where options mentioned in the text must not be counted, so
      // reading stops there.
      if (!word.starts_with('.')) break;  // a roff request such as .BR
    }
  }
  return options;
}

// The sets have to be equal, so an option missing on either side fails the test. From the help
// come the lines indented by two blanks that start with a hyphen; from the manual, the tags in its
// OPTIONS section.
TEST_F(CommandLineTest, HelpAndManualPageNameTheSameOptions) {
  auto run = run_program(Invocation{{"--help"}, {}, {}}, work.path());
  std::set<std::string> in_help;
  for (const auto& line : lines_of(run.out)) {
    if (line.starts_with("  -")) in_help.merge(leading_options(line));
  }

  std::set<std::string> in_manual;
  std::istringstream manual(read_file(AUDIOLIST_MAN_PAGE));
  bool in_options = false;
  bool tag_next = false;
  for (std::string line; std::getline(manual, line);) {
    // Every section heading decides anew, so the section after OPTIONS switches the reading off
    // again.
    if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
    if (in_options && tag_next) in_manual.merge(leading_options(line));
    // In a manual page the line after .TP is the tag, here the option's names. The flag is set
    // after it was used, so it speaks of the line before the one being read.
    tag_next = line == ".TP";
  }
  // Without a least number, two empty sets would compare equal and the test would pass with
  // nothing read.
  EXPECT_GE(in_help.size(), 7u) << run.out;
  EXPECT_EQ(in_help, in_manual);
}

// Usage errors end with status 7 and one line on standard error, before the site is asked for
// anything. Among the cases are values just outside a range (0 and 17 jobs, 101 retries), a range
// that ends before it starts, and --resume with the list on standard output, where there is no
// file to count.
TEST_F(CommandLineTest, UsageErrorsSayWhatAndPointToHelp) {
  struct {
    Lines args;
    const char* says;
  } cases[] = {
      {{"--bogus", "1"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"--from"}, "--from"},
      {{"--from", "0", "1"}, "--from"},
      {{"--to", "x", "1"}, "--to"},
      {{"--from", "3", "--to", "2", "1"}, "--to 2"},
      {{"--retries", "101", "1"}, "--retries"},
      {{"--delay", "-1", "1"}, "--delay"},
      {{"--delay", "4000"}, "--delay"},
      {{"--resume=1"}, "--resume"},
      {{"--jobs", "0", "1"}, "--jobs"},
      {{"--jobs", "17", "1"}, "--jobs"},
      {{"--site", "http://www.books.localhost/books/", "1"}, "--site"},
      {{"--site", "ftp://www.books.localhost/", "1"}, "ftp"},
      {{"-o", "", "1"}, "-o"},
      {{"--resume", "-o", "-", "1"}, "--resume"},
      {{"--format", "wav", "1"}, "--format"},
      {{"http://www.books.localhost/books/1.htm"}, "http://www.books.localhost/books/1.htm"},
  };
  for (const auto& c : cases) {
    auto run = run_program(Invocation{c.args, {}, {}}, work.path());
    EXPECT_EQ(run.status, 7) << joined(c.args);
    EXPECT_EQ(run.out, "") << joined(c.args);
    const Lines err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u) << joined(c.args) << ": " << run.err;
    EXPECT_TRUE(contains(err[0], c.says)) << err[0];
    EXPECT_TRUE(contains(err[0], "audiolist --help")) << err[0];
  }
  EXPECT_TRUE(site.targets().empty());
}

// Each option alone and with the others, on a book of five chapters; the list
// file holds `listed` lines before the run.
TEST_F(CommandLineTest, RangeResumeAndRetriesChooseTheChapters) {
  // With --resume the lines held are counted off from the first chapter asked for, not from
  // chapter 1. With --from 2 and two lines they stand for chapters 2 and 3, so the run goes on at
  // 4. If --to 3 is given as well, nothing is left. Seven lines for a book of five chapters also
  // mean nothing left, and the run still succeeds.
  serve_book("5", 5);
  struct {
    Lines options;
    std::size_t listed;
    Numbers visited;
    const char* resume_line;  // "" where none is printed
  } cases[] = {
      {{}, 0, {1, 2, 3, 4, 5}, ""},
      {{"--from", "2"}, 0, {2, 3, 4, 5}, ""},
      {{"--to", "3"}, 0, {1, 2, 3}, ""},
      {{"--from", "2", "--to", "3"}, 0, {2, 3}, ""},
      {{"--from", "4", "--to", "4"}, 0, {4}, ""},
      {{"--to", "99"}, 0, {1, 2, 3, 4, 5}, ""},
      {{"--from", "6"}, 0, {}, ""},
      {{"--resume"}, 0, {1, 2, 3, 4, 5}, "续传：列表文件已有0行，从第1章开始"},
      {{"--resume"}, 2, {3, 4, 5}, "续传：列表文件已有2行，从第3章开始"},
      {{"--resume"}, 5, {}, "续传：列表文件已有5行，没有要下载的章节"},
      {{"--resume"}, 7, {}, "续传：列表文件已有7行，没有要下载的章节"},
      {{"--resume", "--from", "2"}, 2, {4, 5}, "续传：列表文件已有2行，从第4章开始"},
      {{"--resume", "--to", "3"}, 1, {2, 3}, "续传：列表文件已有1行，从第2章开始"},
      {{"--resume", "--from", "2", "--to", "3"}, 2, {}, "续传：列表文件已有2行，没有要下载的章节"},
      {{"--retries", "2"}, 0, {1, 2, 3, 4, 5}, ""},
      {{"--retries", "2", "--resume"}, 3, {4, 5}, "续传：列表文件已有3行，从第4章开始"},
      {{"--delay", "0.01", "--to", "2"}, 0, {1, 2}, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The lines held name addresses that are not the book's. The run goes on after them all the
    // same, which shows that their number decides and not what they say.
    std::string before;
    for (std::size_t i = 0; i < c.listed; ++i)
      before += "http://old/" + std::to_string(i) + list_line_end();
    if (c.listed > 0) std::ofstream(file("5", dir), std::ios::binary) << before;
    const std::size_t requests = site.targets().size();

    auto run = run_program(Invocation{c.options + Lines{"5"}, {}, {}}, dir.path());
    const std::string name = joined(c.options) + " listed " + std::to_string(c.listed);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.err, "") << name;
    Lines expected = {"获取5书籍", "书籍名称:书5", "共5章"};
    // The resume line stands between the number of chapters and the start, and only where --resume
    // was given.
    if (*c.resume_line != '\0') expected.push_back(c.resume_line);
    expected = expected + Lines{"开始下载"} + chapter_lines(c.visited) + Lines{"书籍5下载完成"};
    EXPECT_EQ(lines_of(run.out), expected) << name;
    Lines targets = {"/books/5.html"};
    for (auto n : c.visited) targets.push_back(chapter_target("5", n));
    EXPECT_EQ(targets_since(requests), targets) << name;
    // Where nothing was held and nothing fetched, as with --from 6 on five chapters, no empty list
    // file may be left behind.
    if (c.listed > 0 || !c.visited.empty()) {
      EXPECT_EQ(read_file(file("5", dir)), before + list("5", c.visited)) << name;
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << name;
    }
  }
}

TEST_F(CommandLineTest, DelayKeepsAGapBetweenRetrievals) {
  // Three chapters and the book page make four requests. The gap is checked from the book page to
  // the first chapter as well, not just between chapters.
  serve_book("3", 3);
  auto run = run_program(Invocation{{"--delay", "0.15", "3"}, {}, {}}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const auto received = site.received();
  ASSERT_EQ(received.size(), 4u);
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_GE(received[i].at - received[i - 1].at, std::chrono::milliseconds(150))
        << received[i].target;
  }
}

// For every format: a first run breaks off at chapter 3, its report gives a command, and that
// command has to complete the file with nothing missing and nothing twice.
TEST_F(CommandLineTest, ResumeAfterADroppedConnectionGivesTheWholeListOnce) {
  serve_book("6", 4);
  Reply cut;
  cut.body = testing::to_gbk(testing::chapter_page(audio("6", 3)));
  // The connection ends after 40 bytes of the page, so the transfer fails, which gives status 2; a
  // page that comes whole but has no player gives 3.
  cut.cut_at = 40;
  Reply whole;
  whole.body = cut.body;
  for (const ListFormat format : AllFormats) {
    const std::string name(format_name(format));
    // The first request for the page gets the broken reply and the next the whole one. It is set
    // up again in each round, since the round before used both.
    site.serve_in_turn(chapter_target("6", 3), {cut, whole});
    TempDir dir;
    const Lines asked = format_args(format);

    // The dialogue, as a user would start it, stops at chapter 3.
    auto first = run_program(Invocation{asked, "6\n1\n\n", {}}, dir.path());
    EXPECT_EQ(first.status, 2) << name << ": " << first.err;
    const Lines err = lines_of(first.err);
    ASSERT_EQ(err.size(), 1u) << first.err;
    EXPECT_TRUE(contains(err[0], "列表文件现有" + held(format, 2))) << err[0];
    // The dialogue for the plain list was started without arguments on the built-in site, so its
    // advice needs no more than --resume and the id. The other formats were asked for with
    // arguments, to which on_site added --site, and the advice has to repeat both.
    const std::string advised =
        format == ListFormat::list
            ? "audiolist --resume 6"
            : "audiolist --resume --format " + name + " --site " + site.base_url() + " 6";
    EXPECT_TRUE(contains(err[0], "继续：" + advised + "）")) << err[0];
    EXPECT_EQ(read_file(file("6", dir, format)), entries(format, "6", {1, 2}, 4)) << name;

    // The command it names goes on from there.
    const std::size_t requests = site.targets().size();
    // on_site puts --site in front once more, so for the formats other than the plain list it is
    // given twice with the same address, which the program accepts.
    auto second = run_program(Invocation{way_on(err[0]), {}, {}}, dir.path());
    EXPECT_EQ(second.status, 0) << name << ": " << second.err;
    EXPECT_EQ(lines_of(second.out),
              (Lines{"获取6书籍", "书籍名称:书6", "共4章",
                     "续传：列表文件已有" + held(format, 2) + "，从第3章开始", "开始下载"} +
               chapter_lines({3, 4}) + Lines{"书籍6下载完成"}))
        << name;
    // Chapters 1 and 2 are not asked for again: only the book page, for the title and the
    // chapters, and the two that are missing.
    EXPECT_EQ(targets_since(requests),
              (Lines{"/books/6.html", chapter_target("6", 3), chapter_target("6", 4)}))
        << name;
    EXPECT_EQ(read_file(file("6", dir, format)), entries(format, "6", {1, 2, 3, 4}, 4)) << name;
  }
}

TEST_F(CommandLineTest, ResumeWorksInTheDialogueToo) {
  serve_book("4", 3);
  std::ofstream(file("4", work), std::ios::binary) << list("4", {1});
  // The input is the id, then 1 to start, then an empty line for the last prompt, which waits for
  // Return. The resume line comes after the choice, and the run ends with that prompt instead of
  // the line an unattended run prints for each book.
  auto run = run_program(Invocation{{"--resume"}, "4\n1\n\n", {}}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out), (Lines{"输入书籍id:", "获取4书籍", "书籍名称:书4", "共3章",
                                      "输入1开始下载，输入2重新输入id",
                                      "续传：列表文件已有1行，从第2章开始", "开始下载"} +
                                chapter_lines({2, 3}) + Lines{"下载完成回车退出"}));
  EXPECT_EQ(read_file(file("4", work)), list("4", {1, 2, 3}));
}

// Going on behind half an address would join the next one to it, so the run stops with status 4,
// names the line and leaves the file as it was.
TEST_F(CommandLineTest, ResumeRefusesAListWhoseLastLineHasNoEnd) {
  serve_book("5", 5);
  const std::string held = audio("5", 1) + list_line_end() + "http://half";
  std::ofstream(file("5", work), std::ios::binary) << held;
  auto run = run_program(Invocation{{"--resume", "5"}, {}, {}}, work.path());
  EXPECT_EQ(run.status, 4);
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_TRUE(contains(err[0], "书5下载地址.txt")) << err[0];
  EXPECT_TRUE(contains(err[0], "第2行没有行尾")) << err[0];
  EXPECT_FALSE(contains(err[0], "本程序")) << "who cut the line cannot be known: " << err[0];
  EXPECT_EQ(read_file(file("5", work)), held);
  // The book page is still read, as its title gives the list file's name; no chapter page is asked
  // for after the refusal.
  EXPECT_EQ(site.targets(), (Lines{"/books/5.html"}));
}

// Book 2 is not on the site. Its failure decides the status, yet book 3 is still fetched, and the
// closing line counts both outcomes. Runs with a single id print no such line.
TEST_F(CommandLineTest, UnattendedRunsGoOnPastAFailingBook) {
  serve_book("1", 2);
  serve_book("3", 1);
  auto run = run_program(Invocation{{"1", "2", "3"}, {}, {}}, work.path());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(lines_of(run.out),
            (Lines{"获取1书籍", "书籍名称:书1", "共2章", "开始下载"} + chapter_lines({1, 2}) +
             Lines{"书籍1下载完成", "获取2书籍", "获取3书籍", "书籍名称:书3", "共1章", "开始下载"} +
             chapter_lines({1}) + Lines{"书籍3下载完成", "共3本书：2本完成，1本失败"}));
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_TRUE(contains(err[0], site.base_url() + "books/2.html")) << err[0];
  EXPECT_EQ(read_file(file("1", work)), list("1", {1, 2}));
  EXPECT_EQ(read_file(file("3", work)), list("3", {1}));
}

TEST_F(CommandLineTest, OutputThatCannotBeWrittenEndsTheWholeRun) {
  // The first progress line already fails, so no chapter is fetched and no list file made. That
  // ends the whole run with status 6, unlike a failing book, after which the next one follows.
  // This runner does not go through the fixture, so --site is spelled out.
  serve_book("1", 2);
  serve_book("3", 1);
  // Generous: the program may run under valgrind or Wine.
  const auto run =
      testing::run_program_without_reader(work.path(), std::chrono::seconds(60),
                                          {"--site", site.base_url(), "1", "3"});
  EXPECT_EQ(run.status, 6) << run.err;
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << "the next book went on without its reader: " << run.err;
  EXPECT_TRUE(contains(err[0], "标准输出")) << err[0];
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

// Book 7 breaks off in a transfer (status 2) and book 2 is not on the site (status 3). The run
// ends with 2, the status of the failure that came first.
TEST_F(CommandLineTest, TheFirstFailureGivesTheStatusAndEachTellsHowToGoOn) {
  serve_book("7", 3);
  Reply cut;
  cut.body = testing::to_gbk(testing::chapter_page(audio("7", 2)));
  cut.cut_at = 40;
  site.serve(chapter_target("7", 2), cut);
  // An option after an id applies to every id.
  auto run = run_program(Invocation{{"7", "--from", "2", "2"}, {}, {}}, work.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(lines_of(run.out).back() == "共2本书：0本完成，2本失败") << run.out;
  // The first report counts 0 lines because chapter 2, where --from begins, was the first to be
  // fetched. The advice keeps --from 2, so that the lines held are counted from the same chapter
  // again.
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;
  EXPECT_TRUE(contains(err[0], "down/?7-1.html")) << err[0];
  EXPECT_TRUE(contains(err[0], "列表文件现有0行；继续：audiolist --resume --from 2 --site " +
                                   site.base_url() + " 7"))
      << err[0];
  EXPECT_TRUE(contains(err[1], "books/2.html")) << err[1];
  EXPECT_FALSE(contains(err[1], "继续")) << "a lookup failure has nothing to continue";
}

// A chapter page that fails its first two requests in a transient way, then comes.
TEST_F(CommandLineTest, TransientFailuresAreTriedAgain) {
  // The replies stand for faults that may pass: a server that is busy or failing, one that asks
  // for a wait of a second, and a connection that drops after 40 bytes.
  Reply unavailable;
  unavailable.status = 503;
  unavailable.body = "<html><body>稍后再试</body></html>";
  Reply server_error = unavailable;
  server_error.status = 500;
  Reply too_many = unavailable;
  too_many.status = 429;
  too_many.headers = {{"Retry-After", "1"}};
  Reply dropped;
  dropped.body = testing::to_gbk(testing::chapter_page(audio("8", 2)));
  dropped.cut_at = 40;
  struct {
    const char* name;
    Reply fault;
  } cases[] = {
      {"503", unavailable},
      {"500", server_error},
      {"429 with Retry-After", too_many},
      {"connection dropped", dropped},
  };
  for (const auto& c : cases) {
    serve_book("8", 3);
    Reply whole;
    whole.body = testing::to_gbk(testing::chapter_page(audio("8", 2)));
    // Two faults and then the page are three tries, exactly what --retries 2 allows: the first and
    // two more. One retry fewer would end the run at chapter 2.
    site.serve_in_turn(chapter_target("8", 2), {c.fault, c.fault, whole});
    TempDir dir;
    auto run = run_program(Invocation{{"--retries", "2", "8"}, {}, {}}, dir.path());
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(lines_of(run.out), (Lines{"获取8书籍", "书籍名称:书8", "共3章", "开始下载"} +
                                  chapter_lines({1, 2, 3}) + Lines{"书籍8下载完成"}))
        << c.name;
    // The retries show on standard error alone. Standard output has each chapter's lines once,
    // however many tries it took.
    const Lines err = lines_of(run.err);
    ASSERT_EQ(err.size(), 2u) << c.name << ": " << run.err;
    EXPECT_TRUE(contains(err[0], "第1/2次重试")) << err[0];
    EXPECT_TRUE(contains(err[1], "第2/2次重试")) << err[1];
    EXPECT_TRUE(contains(err[0], "down/?8-1.html")) << err[0];
    EXPECT_EQ(read_file(file("8", dir)), list("8", {1, 2, 3})) << c.name;
  }
}

// N retries mean N + 1 requests, so --retries 3 gives 4. Standard error has as many lines: a
// notice before each of the three retries and the final report.
TEST_F(CommandLineTest, AFailureThatStaysEndsAfterTheLastTry) {
  serve_book("9", 2);
  Reply unavailable;
  unavailable.status = 503;
  unavailable.body = "<html><body>维护中</body></html>";
  site.serve(chapter_target("9", 1), unavailable);
  struct {
    Lines args;
    std::size_t requests;
  } cases[] = {{{"9"}, 1}, {{"--retries", "3", "9"}, 4}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::size_t before = site.targets().size();
    auto run = run_program(Invocation{c.args, {}, {}}, dir.path());
    EXPECT_EQ(run.status, 3) << joined(c.args);
    const Lines err = lines_of(run.err);
    ASSERT_EQ(err.size(), c.requests) << run.err;
    // After the last try the page that came is judged as any other: what is reported is its
    // missing iframe, with status 3, and not a failed transfer.
    EXPECT_TRUE(contains(err.back(), "iframe")) << err.back();
    const Lines targets = targets_since(before);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), chapter_target("9", 1)),
              static_cast<std::ptrdiff_t>(c.requests))
        << joined(c.args);
  }
}

TEST_F(CommandLineTest, IdsAreTakenAsTyped) {
  // The id 三 体 is shown as typed but sent percent-encoded as UTF-8, the blank as %20. Behind "--"
  // the argument -5 is an id and not an option.
  serve_book("%E4%B8%89%20%E4%BD%93", 1);
  serve_book("-5", 1);
  auto run = run_program(Invocation{{"三 体", "--", "-5"}, {}, {}}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out)[0], "获取三 体书籍");
  EXPECT_EQ(site.targets(),
            (Lines{"/books/%E4%B8%89%20%E4%BD%93.html", "/down/?%E4%B8%89%20%E4%BD%93-0.html",
                   "/books/-5.html", "/down/?-5-0.html"}));
}

// Where POSIXLY_CORRECT is set, as some shells and scripts set it, options
// after an id still count (the Windows build's getopt reads it too).
TEST_F(CommandLineTest, OptionsMayFollowTheIdsWhereTheEnvironmentAsksForPosixOrder) {
  // With POSIXLY_CORRECT set, getopt stops at the first argument that is no option. Left to that,
  // --to, 3 and --resume would be taken for three more book ids.
  serve_book("5", 5);
  std::ofstream(file("5", work), std::ios::binary) << list("5", {1});
  auto run = run_program(Invocation{{"5", "--to", "3", "--resume"}, {}, {"POSIXLY_CORRECT=1"}},
                         work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out), (Lines{"获取5书籍", "书籍名称:书5", "共5章",
                                      "续传：列表文件已有1行，从第2章开始", "开始下载"} +
                                chapter_lines({2, 3}) + Lines{"书籍5下载完成"}));
  EXPECT_EQ(site.targets(), (Lines{"/books/5.html", chapter_target("5", 2), chapter_target("5", 3)}));
}

// The way on, pasted as printed at the prompt of the shell it is written for,
// completes the list, whatever the file's name holds; where that shell would
// change the name, the report gives the arguments in words instead.
TEST_F(CommandLineTest, TheWayOnRunsAsPrintedInTheShellItIsWrittenFor) {
  // The id as typed, and as the site receives it.
  const std::string id = "7|<8>";
  // The angle brackets are encoded on the way to the site and the bar is not. Pages and expected
  // addresses use this form, while the advised command has to carry the id as typed.
  const std::string sent = "7|%3C8%3E";
  serve_book(sent, 3);
  struct {
    const char* name;
    std::string list;
    bool cmd_carries_it;
  } cases[] = {
      {"operators, a caret, parentheses and blanks", "p&q^r (z).txt", true},
      {"a variable's name", "p %OS% q.txt", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Chapter 2 first has no player, so the run stops after one entry and gives its advice. Once
    // that is read the real page takes its place, and the advised command can complete the list.
    site.serve_page(chapter_target(sent, 2), "<html><body><p>没有播放器</p></body></html>");
    auto first = run_program(Invocation{{"-o", c.list, id}, {}, {}}, dir.path());
    EXPECT_EQ(first.status, 3) << c.name << ": " << first.err;
    const std::string way_on = testing::way_on_text(first.err);
    site.serve_page(chapter_target(sent, 2), testing::chapter_page(audio(sent, 2)));
    // cmd replaces %OS% even inside quotes, so there the report must not offer a line to paste. It
    // lists the arguments one by one in 「」 brackets instead, and this case ends here.
    if (testing::way_on_is_for_cmd() && !c.cmd_carries_it) {
      EXPECT_FALSE(way_on.starts_with("audiolist")) << c.name << ": " << way_on;
      EXPECT_TRUE(contains(way_on, "「-o」「" + c.list + "」「" + id + "」"))
          << c.name << ": " << way_on;
      continue;
    }
    ASSERT_TRUE(way_on.starts_with("audiolist --resume ")) << c.name << ": " << first.err;
    // The text goes to a real shell as it was printed, not split into arguments by the test, so
    // any quoting that is missing shows.
    const auto resumed = testing::run_in_shell(way_on, dir.path());
    EXPECT_EQ(resumed.status, 0) << c.name << ": " << way_on << "\n" << resumed.out << resumed.err;
    EXPECT_EQ(read_file(dir.path() / c.list), list(sent, {1, 2, 3})) << c.name;
    // A bar, & or > that got past the quotes would start another command or make another file. The
    // list alone may be in the directory.
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      made.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(made, Lines{c.list}) << c.name << ": the line did something else";
  }
}

// The list on a disk that fills part-way, then the command the report
// advises, run as given once there is room.
TEST_F(CommandLineTest, AFullDiskLeavesWholeLinesAndTheAdvisedCommandCompletesTheList) {
  if (std::getenv("AUDIOLIST_TEST_PROGRAM") != nullptr) {
    GTEST_SKIP() << "the file size limit would hold the program's runner too";
  }
  // Long addresses fill the list long before the program's own output files.
  const auto long_audio = [](std::size_t n) {
    // Each address is more than 330 bytes long, so thirty of them come to about 10,000, well over
    // the 4096 that the run may write to a file.
    return "http://cdn.books.localhost/" + std::string(300, 'a') + "/" + std::to_string(n) + ".mp3";
  };
  constexpr std::size_t chapters = 30;
  site.serve_page("/books/40.html",
                  testing::book_page(title("40"), testing::chapter_list(chapters)));
  for (std::size_t n = 1; n <= chapters; ++n) {
    site.serve_page(chapter_target("40", n), testing::chapter_page(long_audio(n)));
  }
  struct {
    const char* name;
    Lines args;
    std::optional<std::string> input;
    const char* list;  // the list file's name in the directory; none: the format's own
  } cases[] = {
      {"dialogue", {}, "40\n1\n\n", nullptr},
      {"dialogue with jobs", {"--jobs", "4"}, "40\n1\n\n", nullptr},
      {"unattended with jobs", {"--jobs", "8", "40"}, {}, nullptr},
      {"one file for the list", {"-o", "all.txt", "--jobs", "4", "40"}, {}, "all.txt"},
  };
  for (const ListFormat format : AllFormats) {
    // The list after each whole entry, from none to all.
    std::vector<std::string> whole = {""};
    // The header goes in front of the first entry only, and whole[0] is the empty file. That makes
    // an element's index the number of entries it holds.
    std::string complete = std::string(list_header(format));
    for (std::size_t n = 1; n <= chapters; ++n) {
      complete += list_entry(format, long_audio(n), title("40"), {n, chapters});
      whole.push_back(with_line_ends(complete));
    }
    complete = whole.back();
    for (const auto& c : cases) {
      const std::string name = std::string(format_name(format)) + ", " + c.name;
      TempDir dir;
      // A case that names no file gets the one the program chooses for the title and format.
      const auto list_file = c.list != nullptr ? dir.path() / c.list : file("40", dir, format);
      // 8 blocks of 512 bytes: the 14th address of 330 bytes or so does not fit whole.
      const auto full = testing::run_program_on_small_disk(
          on_site(Invocation{format_args(format) + c.args, c.input, {}}), dir.path(), 8);
      EXPECT_EQ(full.status, 4) << name << ": " << full.err;
      const Lines err = lines_of(full.err);
      ASSERT_EQ(err.size(), 1u) << name << ": " << full.err;
      EXPECT_TRUE(contains(err[0], "无法写入文件")) << err[0];
      const std::string kept = read_file(list_file);
      // The position found is the number of whole entries kept. A file cut inside an entry matches
      // none, and the search then gives 31, which the next check turns down as not below 30.
      const auto entries_kept = std::find(whole.begin(), whole.end(), kept) - whole.begin();
      EXPECT_TRUE(entries_kept > 0 && entries_kept < static_cast<std::ptrdiff_t>(chapters))
          << name << ": the list is not whole entries: " << kept.size() << " bytes";
      EXPECT_TRUE(contains(err[0], "列表文件现有" +
                                       held(format, static_cast<std::size_t>(entries_kept))))
          << err[0];

      // The advice is run as the report gives it. It has to bring back the format, the jobs and
      // the file by itself, or the list could not end up as `complete`.
      const Lines next = way_on(err[0]);
      ASSERT_FALSE(next.empty()) << err[0];
      const auto resumed = run_program(Invocation{next, {}, {}}, dir.path());
      EXPECT_EQ(resumed.status, 0) << name << ": " << resumed.err;
      EXPECT_EQ(read_file(list_file), complete) << name << ": every address once, in order";
    }
  }
}

// With -o all books go to one place, in the order of the ids: "--to 1 3 1" gives the first chapter
// of book 3 and then that of book 1. With "-o -" the progress lines move to standard error, so
// that a program reading the output gets addresses alone.
TEST_F(CommandLineTest, OutputPutsTheListInOneFileOrOnStandardOutput) {
  serve_book("1", 2);
  serve_book("3", 3);
  struct {
    const char* name;
    Lines args;
    std::optional<std::string> input;
    const char* list;  // "" for standard output
    std::string listed;
  } cases[] = {
      {"two books, one file", {"-o", "all.txt", "1", "3"}, {}, "all.txt",
       list("1", {1, 2}) + list("3", {1, 2, 3})},
      {"a path", {"--output=sub/书单.txt", "--to", "1", "3", "1"}, {}, "sub/书单.txt",
       list("3", {1}) + list("1", {1})},
      {"the dialogue", {"-o", "d.txt"}, "3\n1\n\n", "d.txt", list("3", {1, 2, 3})},
      {"standard output", {"-o", "-", "1", "3"}, {}, "",
       "http://cdn.books.localhost/1/1.mp3\nhttp://cdn.books.localhost/1/2.mp3\n"
       "http://cdn.books.localhost/3/1.mp3\nhttp://cdn.books.localhost/3/2.mp3\n"
       "http://cdn.books.localhost/3/3.mp3\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Only the case with a path needs the directory; the others are not disturbed by it.
    std::filesystem::create_directory(dir.path() / "sub");
    auto run = run_program(Invocation{c.args, c.input, {}}, dir.path());
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    if (*c.list != '\0') {
      EXPECT_EQ(read_file(dir.path() / c.list), c.listed) << c.name;
      EXPECT_TRUE(contains(run.out, "开始下载")) << c.name;
      EXPECT_EQ(run.err, "") << c.name;
    } else {
      // Compared with bare \n, while the files are compared with the platform's line end.
      EXPECT_EQ(run.out, c.listed) << c.name << ": standard output carries addresses only";
      EXPECT_EQ(lines_of(run.err), (Lines{"获取1书籍", "书籍名称:书1", "共2章", "开始下载"} +
                                     chapter_lines({1, 2}) +
                                     Lines{"书籍1下载完成", "获取3书籍", "书籍名称:书3", "共3章",
                                           "开始下载"} +
                                     chapter_lines({1, 2, 3}) +
                                     Lines{"书籍3下载完成", "共2本书：2本完成，0本失败"}))
          << c.name;
    }
    // The files that would be named after the titles must not appear beside the chosen one.
    EXPECT_FALSE(std::filesystem::exists(file("1", dir))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(file("3", dir))) << c.name;
  }
}

// Chapter 2 of book 7 has no player; books 1 and 3 are whole.
TEST_F(CommandLineTest, AFailureWithOutputSaysHowToGoOnForThatList) {
  // Standard output cannot be counted later, so the advice there names the chapter to begin with,
  // --from 2. A shared file can be counted, but only in the order of the books. The run therefore
  // stops at the failed one, since entries of book 3 behind a gap in book 7 would be taken for
  // chapters of book 7.
  serve_book("1", 2);
  serve_book("3", 2);
  serve_book("7", 3);
  site.serve_page(chapter_target("7", 2), "<html><body><p>没有播放器</p></body></html>");
  struct {
    const char* name;
    Lines args;
    const char* list;  // "" for standard output
    std::string listed;
    std::string way_on;
    std::size_t targets;  // requests the run made
  } cases[] = {
      {"standard output goes on from the failed chapter", {"-o", "-", "7"}, "",
       audio("7", 1) + "\n", "（继续：audiolist --from 2 --site " + site.base_url() + " -o - 7）", 3},
      {"one file stops at the failed book", {"-o", "all.txt", "1", "7", "3"}, "all.txt",
       list("1", {1, 2}) + list("7", {1}),
       "列表文件现有3行；继续：audiolist --resume --site " + site.base_url() + " -o all.txt 1 7 3）",
       6},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The request counts show where each run ended: a book page and two chapters make 3, and books
    // 1 and 7 together make 6. Book 3 was not asked for.
    const std::size_t before = site.targets().size();
    auto run = run_program(Invocation{c.args, {}, {}}, dir.path());
    EXPECT_EQ(run.status, 3) << c.name << ": " << run.err;
    const Lines err = lines_of(run.err);
    ASSERT_FALSE(err.empty()) << c.name;
    // With the list on standard output the progress lines are on standard error too, so the report
    // is picked out by its opening word.
    const std::string report = *std::find_if(err.begin(), err.end(), [](const std::string& line) {
      return line.starts_with("错误：");
    });
    EXPECT_TRUE(report.ends_with(c.way_on)) << c.name << ": " << report;
    EXPECT_EQ(targets_since(before).size(), c.targets) << c.name;
    EXPECT_EQ(*c.list != '\0' ? read_file(dir.path() / c.list) : run.out, c.listed) << c.name;
  }
  // The one file, once chapter 2 has its player: the advised command fills it in order.
  TempDir dir;
  auto first = run_program(Invocation{{"-o", "all.txt", "1", "7", "3"}, {}, {}}, dir.path());
  site.serve_page(chapter_target("7", 2), testing::chapter_page(audio("7", 2)));
  // The advised command names all three books again, as the file's lines have to be shared out
  // among them from the start.
  auto resumed = run_program(Invocation{way_on(first.err), {}, {}}, dir.path());
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  // Three lines are held. Book 1 has two chapters and takes two of them, which leaves one for book
  // 7, so that one goes on at chapter 2; for book 3 none is left.
  EXPECT_TRUE(contains(resumed.out, "续传：列表文件已有3行，没有要下载的章节")) << resumed.out;
  EXPECT_TRUE(contains(resumed.out, "续传：列表文件已有1行，从第2章开始")) << resumed.out;
  EXPECT_TRUE(contains(resumed.out, "续传：列表文件已有0行，从第1章开始")) << resumed.out;
  EXPECT_EQ(read_file(dir.path() / "all.txt"), list("1", {1, 2}) + list("7", {1, 2, 3}) +
                                                   list("3", {1, 2}));
}

// The built-in site is the one this test fixture serves; --site alone points
// the program at another, on a host of another domain.
TEST_F(CommandLineTest, SiteChoosesTheSiteForTheRun) {
  // Three sites are running: the built-in one, the one that --site names, and one that stands in
  // as a proxy. The last only records, so a request that went astray would show there.
  TestSite moved;
  TestSite proxy;
  const std::string host = "www.moved.localhost:" + std::to_string(moved.port());
  const std::string root = "http://" + host + "/";
  moved.serve_page("/books/1.html", testing::book_page("书1", testing::chapter_list(2)));
  moved.serve_page("/down/?1-0.html", testing::chapter_page(audio("1", 1)));
  moved.serve_page("/down/?1-1.html", "<html><body><p>没有播放器</p></body></html>");
  // The variable sends http requests through the proxy. The program has to exempt the domain of
  // the site it was given, moved.localhost, not that of the built-in one.
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct {
    const char* name;
    Lines args;
    int status;
  } cases[] = {
      {"a bare host", {"--site", host, "1"}, 3},
      {"a root address", {"--site=HTTP://WWW.moved.localhost:" + std::to_string(moved.port()) + "/",
                          "1"}, 3},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::size_t before = moved.targets().size();
    auto run =
        testing::run_program(Invocation{c.args, {}, {"http_proxy=" + proxy_url}}, dir.path());
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    const Lines err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u) << c.name << ": " << run.err;
    EXPECT_TRUE(contains(err[0], root + "down/?1-1.html")) << err[0];
    EXPECT_TRUE(contains(err[0], "继续：audiolist --resume --site " + root + " 1")) << err[0];
    const Lines targets = moved.targets();
    // Cut by hand, as targets_since reads the fixture's site and these requests went to another
    // one.
    EXPECT_EQ(Lines(targets.begin() + static_cast<std::ptrdiff_t>(before), targets.end()),
              (Lines{"/books/1.html", "/down/?1-0.html", "/down/?1-1.html"}))
        << c.name;
    EXPECT_EQ(read_file(file("1", dir)), list("1", {1})) << c.name;
  }
  EXPECT_TRUE(proxy.targets().empty()) << "the site's own host went through the proxy";
  EXPECT_TRUE(site.targets().empty()) << "the built-in site was read";

  auto version =
      testing::run_program(Invocation{{"--version", "--site", host}, {}, {}}, work.path());
  EXPECT_EQ(version.status, 0);
  // --site counts for --version too, wherever it stands among the arguments.
  EXPECT_TRUE(contains(version.out, "站点 " + root)) << version.out;
  EXPECT_TRUE(version.out.ends_with(root + "\n")) << version.out;
}

// Each format where the user asks for it, written out in full: what aria2c
// and a player are handed.
TEST_F(CommandLineTest, EachFormatGoesToItsOwnFileToOutputOrToStandardOutput) {
  serve_book("3", 3);
  serve_book("1", 1);
  serve_book("12", 12);
  const std::string a = "http://cdn.books.localhost/";
  // In aria2's input format the lines that begin with a blank are options of the address above
  // them: the directory named after the book and the file's name in it.
  const std::string aria2_3 = a + "3/1.mp3\n dir=书3\n out=1.mp3\n" + a +
                              "3/2.mp3\n dir=书3\n out=2.mp3\n" + a +
                              "3/3.mp3\n dir=书3\n out=3.mp3\n";
  // Written without #EXTM3U, which the cases put in front once. Two books in one file must share a
  // single header.
  const std::string m3u_3 = "#EXTINF:-1,书3 第1章\n" + a + "3/1.mp3\n#EXTINF:-1,书3 第2章\n" + a +
                            "3/2.mp3\n#EXTINF:-1,书3 第3章\n" + a + "3/3.mp3\n";
  const std::string m3u_1 = "#EXTINF:-1,书1 第1章\n" + a + "1/1.mp3\n";
  struct {
    const char* name;
    Lines args;
    std::optional<std::string> input;
    const char* list;  // "" for standard output
    std::string listed;
  } cases[] = {
      {"aria2, unattended", {"--format", "aria2", "3"}, {}, "书3下载地址.aria2.txt", aria2_3},
      {"aria2, the dialogue", {"--format", "aria2"}, "3\n1\n\n", "书3下载地址.aria2.txt", aria2_3},
      {"aria2 with jobs, two books in one file",
       {"--format", "aria2", "--jobs", "3", "-o", "all.txt", "3", "1"}, {}, "all.txt",
       aria2_3 + a + "1/1.mp3\n dir=书1\n out=1.mp3\n"},
      {"aria2 on standard output", {"--format=aria2", "-o", "-", "3"}, {}, "", aria2_3},
      {"aria2, a range: numbered in the book",
       {"--format", "aria2", "--from", "9", "--to", "10", "12"}, {}, "书12下载地址.aria2.txt",
       a + "12/9.mp3\n dir=书12\n out=09.mp3\n" + a + "12/10.mp3\n dir=书12\n out=10.mp3\n"},
      {"m3u, unattended", {"--format", "m3u", "3"}, {}, "书3.m3u8", "#EXTM3U\n" + m3u_3},
      {"m3u, the dialogue with jobs", {"--format", "m3u", "--jobs", "2"}, "3\n1\n\n", "书3.m3u8",
       "#EXTM3U\n" + m3u_3},
      {"m3u, two books in one file: one header", {"--format", "m3u", "-o", "all.m3u8", "3", "1"},
       {}, "all.m3u8", "#EXTM3U\n" + m3u_3 + m3u_1},
      {"m3u on standard output: one header", {"--format", "m3u", "-o", "-", "3", "1"}, {}, "",
       "#EXTM3U\n" + m3u_3 + m3u_1},
      {"m3u, a range", {"--format", "m3u", "--from", "10", "12"}, {}, "书12.m3u8",
       "#EXTM3U\n#EXTINF:-1,书12 第10章\n" + a + "12/10.mp3\n#EXTINF:-1,书12 第11章\n" + a +
           "12/11.mp3\n#EXTINF:-1,书12 第12章\n" + a + "12/12.mp3\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto run = run_program(Invocation{c.args, c.input, {}}, dir.path());
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    if (*c.list != '\0') {
      EXPECT_EQ(read_file(dir.path() / c.list), with_line_ends(c.listed)) << c.name;
      EXPECT_EQ(run.err, "") << c.name;
      EXPECT_TRUE(contains(run.out, "开始下载")) << c.name;
      // Each run makes one file and no other, whether the name was chosen by -o or by the format.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
    } else {
      // A stream gets bare \n line ends, so the text is compared as it stands; the files go
      // through with_line_ends.
      EXPECT_EQ(run.out, c.listed) << c.name << ": standard output carries the list only";
      EXPECT_TRUE(contains(run.err, "开始下载")) << c.name;
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.name;
    }
  }
}

// --resume counts entries of the format asked for, and turns away a file of
// another, before any chapter page is fetched.
TEST_F(CommandLineTest, ResumeCountsEntriesOfTheFormatAskedFor) {
  serve_book("5", 5);
  for (const ListFormat format : AllFormats) {
    const std::string name(format_name(format));
    TempDir dir;
    // The file starts with two entries made for a book of five, just as a run that stopped there
    // would leave it.
    std::ofstream(file("5", dir, format), std::ios::binary) << entries(format, "5", {1, 2}, 5);
    const std::size_t before = site.targets().size();
    auto run = run_program(Invocation{format_args(format) + Lines{"--resume", "5"}, {}, {}},
                           dir.path());
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_TRUE(contains(run.out, "续传：列表文件已有" + held(format, 2) + "，从第3章开始"))
        << name << ": " << run.out;
    // Only chapters 3 to 5 are fetched. Had lines been counted instead of entries, the six lines
    // of two aria2 entries would have passed for more chapters than the book has.
    EXPECT_EQ(targets_since(before),
              (Lines{"/books/5.html", chapter_target("5", 3), chapter_target("5", 4),
                     chapter_target("5", 5)}))
        << name;
    EXPECT_EQ(read_file(file("5", dir, format)), entries(format, "5", {1, 2, 3, 4, 5}, 5)) << name;

    // The same file read as the other formats.
    for (const ListFormat other : AllFormats) {
      if (other == format) continue;
      const std::string asked(format_name(other));
      const std::string before_run = read_file(file("5", dir, format));
      const std::size_t requests = site.targets().size();
      // -o is needed to bring the two together: by itself each format would look for a file under
      // its own name and not meet this one.
      auto refused = run_program(
          Invocation{format_args(other) + Lines{"--resume", "-o", file("5", dir, format), "5"}, {},
                     {}},
          dir.path());
      EXPECT_EQ(refused.status, 4) << asked << " of " << name << ": " << refused.err;
      const Lines err = lines_of(refused.err);
      ASSERT_EQ(err.size(), 1u) << refused.err;
      // The refusal names the format that was asked for and the option that fits the file, so it
      // has to work out which format the file is in.
      EXPECT_TRUE(contains(err[0], "不是 " + asked + " 格式")) << err[0];
      EXPECT_TRUE(contains(err[0], "--format " + name)) << err[0];
      EXPECT_EQ(read_file(file("5", dir, format)), before_run) << asked << " of " << name;
      // The file is turned away after the book page and before any chapter, and its bytes stay as
      // they were.
      EXPECT_EQ(targets_since(requests), Lines{"/books/5.html"}) << asked << " of " << name;
    }
  }
}

// Killed while a chapter page is on its way, as by a closed terminal or a
// power cut: the list holds whole entries, and the way on completes it.
TEST_F(CommandLineTest, AKilledRunLeavesWholeEntriesThatResumeCompletes) {
  constexpr std::size_t chapters = 6;
  serve_book("30", chapters);
  // The page of chapter 4 is held back for a second and a half, which gives the kill a moment when
  // the request has arrived but the answer has not. The second reply is the same page without the
  // wait, for the run that resumes.
  Reply late;
  late.body = testing::to_gbk(testing::chapter_page(audio("30", 4)));
  late.delay = std::chrono::milliseconds(1500);
  Reply prompt = late;
  prompt.delay = {};
  struct {
    const char* name;
    Lines args;
    std::optional<std::string> input;
  } cases[] = {
      {"the dialogue", {}, "30\n1\n\n"},
      {"unattended with jobs", {"--jobs", "3", "30"}, {}},
  };
  for (const ListFormat format : AllFormats) {
    std::vector<std::string> whole = {""};
    for (std::size_t n = 1; n <= chapters; ++n) {
      // The numbers 1 to n, so that whole[n] is the list with n entries and whole[0] the empty
      // one.
      Numbers first(n);
      std::iota(first.begin(), first.end(), std::size_t{1});
      whole.push_back(entries(format, "30", first, chapters));
    }
    for (const auto& c : cases) {
      const std::string name = std::string(format_name(format)) + ", " + c.name;
      site.serve_in_turn(chapter_target("30", 4), {late, prompt});
      TempDir dir;
      const std::size_t before = site.targets().size();
      // The condition passed along says when to kill: as soon as the site has been asked for
      // chapter 4 in this run.
      const auto killed = testing::run_program_killed(
          Invocation{format_args(format) + c.args, c.input, {}}, dir.path(), [&] {
            const Lines since = targets_since(before);
            return std::find(since.begin(), since.end(), chapter_target("30", 4)) != since.end();
          });
      // 128 plus the signal's number is how a shell reports a program that a signal ended; 9 is
      // SIGKILL, which cannot be caught, so nothing of the program's own could tidy up.
      EXPECT_EQ(killed.status, 128 + 9) << name << ": " << killed.err;
      const std::string kept =
          std::filesystem::exists(file("30", dir, format)) ? read_file(file("30", dir, format)) : "";
      // A file that is not made of whole entries is not found and gives 7, so the limit of 3
      // catches it as well as an entry too many. No file counts as an empty list.
      const auto entries_kept = std::find(whole.begin(), whole.end(), kept) - whole.begin();
      EXPECT_LE(entries_kept, 3) << name << ": not whole entries, or more than were fetched";
      // One page at a time, chapter 4 is asked for only when the first three are in the list, so
      // exactly 3 are there. With three jobs it may be asked for while an earlier one is still on
      // its way.
      if (c.args.empty()) {
        EXPECT_EQ(entries_kept, 3) << name;
      }

      const auto resumed = run_program(
          Invocation{format_args(format) + Lines{"--resume", "30"}, {}, {}}, dir.path());
      EXPECT_EQ(resumed.status, 0) << name << ": " << resumed.err;
      EXPECT_TRUE(contains(resumed.out, "续传：列表文件已有" +
                                            held(format, static_cast<std::size_t>(entries_kept))))
          << resumed.out;
      EXPECT_EQ(read_file(file("30", dir, format)), whole.back()) << name;
    }
  }
}

// A book page's address in place of an id: that book, on that site.
TEST_F(CommandLineTest, ABookPagesAddressReadsThatBookOnItsSite) {
  // This site is told apart by its address and port alone, so the run can only reach it through
  // the page's address given as an argument.
  TestSite other;
  other.serve_page("/books/5.html", testing::book_page("书5", testing::chapter_list(2)));
  other.serve_page("/down/?5-0.html", testing::chapter_page(audio("5", 1)));
  other.serve_page("/down/?5-1.html", "<html><body><p>没有播放器</p></body></html>");
  const std::string root = "http://127.0.0.1:" + std::to_string(other.port()) + "/";

  // Not through the fixture, which names its own site.
  auto run = testing::run_program(Invocation{{"--format", "m3u", root + "books/5.html"}, {}, {}},
                                  work.path());
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(lines_of(run.out)[0], "获取5书籍");
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_TRUE(contains(err[0], root + "down/?5-1.html")) << err[0];
  // The advice takes the page's address apart into --site and the plain id.
  EXPECT_TRUE(contains(err[0], "继续：audiolist --resume --format m3u --site " + root + " 5）"))
      << err[0];
  EXPECT_EQ(other.targets(), (Lines{"/books/5.html", "/down/?5-0.html", "/down/?5-1.html"}));
  EXPECT_EQ(read_file(file("5", work, ListFormat::m3u)), entries(ListFormat::m3u, "5", {1}, 2));
  EXPECT_TRUE(site.targets().empty()) << "the built-in site was read";

  // Each of these is a usage error with status 7: an address that is no book page, or two
  // different sites in one run. In the latter case the message names both sites.
  struct {
    const char* name;
    Lines args;
    std::vector<std::string> says;
  } refused[] = {
      {"not a book page", {root + "down/?5-0.html"}, {root + "down/?5-0.html", "不能带查询"}},
      {"another path", {root + "book/5.html"}, {"路径须是 /books/书籍id.html"}},
      {"another site than --site", {"--site", site.base_url(), root + "books/5.html"},
       {root, "--site " + site.base_url()}},
      {"two sites", {root + "books/5.html", site.base_url() + "books/5.html"},
       {root, site.base_url()}},
  };
  for (const auto& c : refused) {
    TempDir dir;
    auto usage = testing::run_program(Invocation{c.args, {}, {}}, dir.path());
    EXPECT_EQ(usage.status, 7) << c.name << ": " << usage.err;
    const Lines lines = lines_of(usage.err);
    ASSERT_EQ(lines.size(), 1u) << c.name << ": " << usage.err;
    for (const auto& part : c.says) EXPECT_TRUE(contains(lines[0], part)) << lines[0];
    EXPECT_EQ(usage.out, "") << c.name;
  }
  // The three requests are those of the first run, so none of the refused ones reached either
  // site.
  EXPECT_EQ(other.targets().size(), 3u);
  EXPECT_TRUE(site.targets().empty());
}

// The largest number of requests the site noted as open together: 1 means strictly one after
// another, and 0 that there were none.
int most_at_once(const std::vector<testing::Received>& received) {
  int most = 0;
  for (const auto& r : received) most = std::max(most, r.at_once);
  return most;
}

// What one run leaves: its output, the list file and the requests it made.
struct Outcome {
  // The list's text is "(none)" where the run left no file, which keeps that apart from an empty
  // one. The requests are this run's alone.
  testing::Run run;
  std::string list;
  std::vector<testing::Received> received;
};

// Compares runs with several jobs to the same run with one. Each starts in a fresh directory with
// the same lines held, so any difference comes from the jobs.
class CommandLineJobsTest : public CommandLineTest {
 protected:
  // A book whose chapter pages answer after different waits, so that several
  // at once come back out of order.
  void serve_uneven_book(const std::string& id, std::size_t chapters) {
    serve_book(id, chapters);
    for (std::size_t n = 1; n <= chapters; ++n) {
      // The waits jump about between 0 and 55 ms: chapter 1 waits 35, chapter 2 waits 10 and
      // chapter 3 waits 45. Asked for together, chapter 2 comes back before chapter 1, and the
      // program has to put them in order.
      site.serve(chapter_target(id, n), page(id, n, std::chrono::milliseconds(n * 7 % 12 * 5)));
    }
  }
  static Reply page(const std::string& id, std::size_t chapter,
                    std::chrono::milliseconds delay = {}) {
    Reply reply;
    reply.body = testing::to_gbk(testing::chapter_page(audio(id, chapter)));
    reply.delay = delay;
    return reply;
  }
  // Runs in a fresh directory whose list file (in `format`, which the
  // invocation asks for) holds `listed` entries first.
  Outcome run(const Invocation& invocation, const std::string& id, std::size_t listed = 0,
              ListFormat format = ListFormat::list) {
    TempDir dir;
    // The header is part of the text from the start, but the file is written only where entries
    // are held; otherwise the run finds no file at all.
    std::string before = std::string(list_header(format));
    for (std::size_t i = 0; i < listed; ++i) {
      before += list_entry(format, "http://old/" + std::to_string(i), title(id), {i + 1, listed});
    }
    const auto list_file = file(id, dir, format);
    if (listed > 0) std::ofstream(list_file, std::ios::binary) << with_line_ends(before);
    const std::size_t requests = site.received().size();
    Outcome outcome;
    outcome.run = run_program(invocation, dir.path());
    outcome.list = std::filesystem::exists(list_file) ? read_file(list_file) : "(none)";
    const auto all = site.received();
    outcome.received.assign(all.begin() + static_cast<std::ptrdiff_t>(requests), all.end());
    return outcome;
  }
  // With several jobs the order of arrival differs from run to run, so the targets are sorted.
  // Repeated ones are kept, so a page fetched twice still shows.
  static Lines sorted_targets(const std::vector<testing::Received>& received) {
    Lines targets;
    for (const auto& r : received) targets.push_back(r.target);
    std::sort(targets.begin(), targets.end());
    return targets;
  }
};

TEST_F(CommandLineJobsTest, WhatIsSeenIsTheSameAsOneAtATime) {
  // Output, list and the set of requests have to match those of a run with one job, to the byte.
  // Three entries held from --from 2 on stand for chapters 2 to 4, so the resumed case fetches 5
  // to 11.
  serve_uneven_book("12", 12);
  struct {
    const char* name;
    Lines args;
    std::optional<std::string> input;
    std::size_t listed;
  } cases[] = {
      {"unattended", {"12"}, {}, 0},
      {"dialogue", {}, "12\n1\n\n", 0},
      {"range, resumed", {"--resume", "--from", "2", "--to", "11", "12"}, {}, 3},
      {"the same book twice", {"12", "12"}, {}, 0},
  };
  for (const ListFormat format : AllFormats) {
    for (const auto& c : cases) {
      const std::string name = std::string(format_name(format)) + ", " + c.name;
      const Lines args = format_args(format) + c.args;
      const Outcome one =
          run(Invocation{Lines{"--jobs", "1"} + args, c.input, {}}, "12", c.listed, format);
      const Outcome four =
          run(Invocation{Lines{"--jobs", "4"} + args, c.input, {}}, "12", c.listed, format);
      EXPECT_EQ(one.run.status, 0) << name << ": " << one.run.err;
      EXPECT_EQ(four.run.status, 0) << name << ": " << four.run.err;
      EXPECT_EQ(four.run.out, one.run.out) << name;
      EXPECT_EQ(four.run.err, "") << name;
      EXPECT_EQ(four.list, one.list) << name;
      EXPECT_EQ(sorted_targets(four.received), sorted_targets(one.received)) << name;
      EXPECT_EQ(most_at_once(one.received), 1) << name;
      EXPECT_LE(most_at_once(four.received), 4) << name;
      // Without this the test would also pass if --jobs did nothing.
      EXPECT_GE(most_at_once(four.received), 2) << name << ": nothing ran side by side";
    }
  }
}

// Chapter 5 of 12 fails after a wait, while the chapters after it come at once.
TEST_F(CommandLineJobsTest, AFailureEndsTheRunWhereOneAtATimeWould) {
  // The wait of 150 ms gives the chapters after the failing one time to come in first. They must
  // not get into the list or the output.
  Reply no_frame;
  no_frame.body = testing::to_gbk("<html><body><p>没有播放器</p></body></html>");
  no_frame.delay = std::chrono::milliseconds(150);
  Reply dropped = page("20", 5);
  dropped.cut_at = 40;
  dropped.delay = std::chrono::milliseconds(150);
  // In the third case chapter 7 fails while chapter 5 is still awaited. Chapter 5 comes first in
  // the book, so its failure is the one reported: status 3, and not the 2 of a dropped connection.
  Reply dropped_at_once = dropped;
  dropped_at_once.delay = {};
  struct {
    const char* name;
    std::map<std::size_t, Reply> faults;  // by chapter
    int status;
  } cases[] = {
      {"page without a frame", {{5, no_frame}}, 3},
      {"connection dropped", {{5, dropped}}, 2},
      {"a later chapter fails first", {{5, no_frame}, {7, dropped_at_once}}, 3},
  };
  for (const ListFormat format : AllFormats) {
    for (const auto& c : cases) {
      const std::string name = std::string(format_name(format)) + ", " + c.name;
      // The replies stay from one case to the next, so all twelve pages are set anew before this
      // case's faults are laid over them.
      serve_book("20", 12);
      for (std::size_t n = 1; n <= 12; ++n) site.serve(chapter_target("20", n), page("20", n));
      for (const auto& [chapter, fault] : c.faults) site.serve(chapter_target("20", chapter), fault);

      const Lines asked = format_args(format);
      const Outcome one = run(Invocation{asked + Lines{"20"}, {}, {}}, "20", 0, format);
      const Outcome four =
          run(Invocation{asked + Lines{"--jobs", "4", "20"}, {}, {}}, "20", 0, format);
      EXPECT_EQ(one.run.status, c.status) << name << ": " << one.run.err;
      EXPECT_EQ(four.run.status, c.status) << name << ": " << four.run.err;
      EXPECT_EQ(four.run.out, one.run.out) << name;
      EXPECT_EQ(four.list, entries(format, "20", {1, 2, 3, 4}, 12)) << name;
      EXPECT_EQ(one.list, four.list) << name;
      // The same report; the way on keeps the jobs.
      std::string expected_err = one.run.err;
      const std::string way_on = "audiolist --resume ";
      ASSERT_NE(expected_err.find(way_on), std::string::npos) << one.run.err;
      // The option the advice has to carry is put into the report of the run with one job; after
      // that the two must be the same text.
      expected_err.replace(expected_err.find(way_on), way_on.size(),
                           "audiolist --resume --jobs 4 ");
      EXPECT_EQ(four.run.err, expected_err) << name;
      const Lines targets = sorted_targets(four.received);
      // Chapter 6 is requested once although the list ends at 4: pages are fetched ahead, and what
      // lies behind the failure is dropped.
      EXPECT_TRUE(std::count(targets.begin(), targets.end(), chapter_target("20", 6)) == 1)
          << name << ": the chapter after the failing one was not fetched ahead";
    }
  }
}

TEST_F(CommandLineJobsTest, EachPageIsTriedAgainOnItsOwn) {
  serve_uneven_book("21", 6);
  Reply unavailable;
  unavailable.status = 503;
  unavailable.body = "<html><body>稍后再试</body></html>";
  Reply too_many = unavailable;
  too_many.status = 429;
  too_many.headers = {{"Retry-After", "1"}};
  Reply dropped = page("21", 3);
  dropped.cut_at = 40;
  // Chapter 2 uses up both its retries, chapters 3 and 5 use one each. Four retries in all with
  // --retries 2 show that the limit holds for a page and not for the run.
  site.serve_in_turn(chapter_target("21", 2), {unavailable, unavailable, page("21", 2)});
  site.serve_in_turn(chapter_target("21", 3), {dropped, page("21", 3)});
  site.serve_in_turn(chapter_target("21", 5), {too_many, page("21", 5)});

  const Outcome four = run(Invocation{{"--jobs", "4", "--retries", "2", "21"}, {}, {}}, "21");
  EXPECT_EQ(four.run.status, 0) << four.run.err;
  EXPECT_EQ(lines_of(four.run.out), (Lines{"获取21书籍", "书籍名称:书21", "共6章", "开始下载"} +
                                     chapter_lines({1, 2, 3, 4, 5, 6}) + Lines{"书籍21下载完成"}));
  EXPECT_EQ(four.list, list("21", {1, 2, 3, 4, 5, 6}));
  // The notices of different chapters may come in any order, so they are gathered as "chapter
  // first" or "chapter second". A multiset keeps a notice that came twice.
  std::multiset<std::string> retried;
  for (const auto& line : lines_of(four.run.err)) {
    ASSERT_TRUE(contains(line, "次重试")) << line;
    for (std::size_t n = 1; n <= 6; ++n) {
      // The slash in front is dropped, as the message has the address with the site's root before
      // it.
      if (contains(line, chapter_target("21", n).substr(1))) {
        retried.insert(std::to_string(n) + (contains(line, "第1/2次") ? " first" : " second"));
      }
    }
  }
  EXPECT_EQ(retried, (std::multiset<std::string>{"2 first", "2 second", "3 first", "5 first"}))
      << four.run.err;
}

TEST_F(CommandLineJobsTest, TheDelayKeepsStartsApart) {
  // Every page takes 500 ms and the delay is 200 ms, so several requests are open together if the
  // delay runs from start to start. Counted from the end of a page, it would leave one at a time.
  serve_book("3", 4);
  for (std::size_t n = 1; n <= 4; ++n) {
    site.serve(chapter_target("3", n), page("3", n, std::chrono::milliseconds(500)));
  }
  const Outcome four = run(Invocation{{"--jobs", "4", "--delay", "0.2", "3"}, {}, {}}, "3");
  EXPECT_EQ(four.run.status, 0) << four.run.err;
  EXPECT_EQ(four.list, list("3", {1, 2, 3, 4}));
  ASSERT_EQ(four.received.size(), 5u);
  // Starts are 200 ms apart. Arrivals stray from the starts by the time a
  // connection and its request take, which a busy machine or valgrind
  // stretches: half the gap is allowed.
  const auto& received = four.received;
  constexpr std::chrono::milliseconds gap{200};
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_GE(received[i].at - received[i - 1].at, gap / 2) << received[i].target;
  }
  // Five requests have four gaps between them: 800 ms less the allowance of 100, so at least 700
  // ms from first to last.
  EXPECT_GE(received.back().at - received.front().at, 4 * gap - gap / 2);
  EXPECT_GE(most_at_once(four.received), 2)
      << "the delay was kept after each page, not between starts";
}

// No one listens on the port, so the connection itself fails. One retry gives two lines, the
// notice and then the report with the book page's address, and the status of a failed transfer.
TEST(CommandLineNetworkTest, UnreachableSiteIsTriedAgainThenReported) {
  testing::ClosedPort closed;
  const std::string site = "http://www.books.localhost:" + std::to_string(closed.port()) + "/";
  TempDir work;
  auto run = testing::run_program(Invocation{{"--site", site, "--retries", "1", "1"}, {}, {}},
                                  work.path());
  EXPECT_EQ(run.status, 2);
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;
  EXPECT_TRUE(contains(err[0], "第1/1次重试")) << err[0];
  EXPECT_TRUE(contains(err[1], site + "books/1.html")) << err[1];
}

// A chapter page whose compressed stream stops short, the HTTP body whole.
struct BrokenStream {
  const char* name;
  const char* coding;  // of the page; none: the HTTP body itself cut short
  // Where the stream stops, in bytes of the page's text, counted from a mark.
  enum class From { start, frame, frame_end, end } from;
  // Added to the mark; a negative value lies before it. The frame's offset -20 stops the stream
  // before the player's tag begins, 30 inside the tag.
  std::ptrdiff_t offset;
};

// The case's name, where a test names its parameter.
void PrintTo(const BrokenStream& c, std::ostream* out) { *out << c.name; }

// The same seven points for both codings: before, inside and right after the frame, further on in
// the text, and at its very end. At offset 0 from the end all of the text has come and only the
// trailer falls short.
constexpr BrokenStream BrokenStreams[] = {
    {"gzip_before_the_frame", "gzip", BrokenStream::From::frame, -20},
    {"gzip_inside_the_frame", "gzip", BrokenStream::From::frame, 30},
    {"gzip_just_after_the_frame", "gzip", BrokenStream::From::frame_end, 0},
    {"gzip_4_KB_after_the_frame", "gzip", BrokenStream::From::frame_end, 4096},
    {"gzip_20_KB_after_the_frame", "gzip", BrokenStream::From::frame_end, 20480},
    {"gzip_1_byte_before_the_end", "gzip", BrokenStream::From::end, -1},
    {"gzip_without_its_trailer", "gzip", BrokenStream::From::end, 0},
    {"deflate_before_the_frame", "deflate", BrokenStream::From::frame, -20},
    {"deflate_inside_the_frame", "deflate", BrokenStream::From::frame, 30},
    {"deflate_just_after_the_frame", "deflate", BrokenStream::From::frame_end, 0},
    {"deflate_4_KB_after_the_frame", "deflate", BrokenStream::From::frame_end, 4096},
    {"deflate_20_KB_after_the_frame", "deflate", BrokenStream::From::frame_end, 20480},
    {"deflate_1_byte_before_the_end", "deflate", BrokenStream::From::end, -1},
    {"deflate_without_its_trailer", "deflate", BrokenStream::From::end, 0},
    {"HTTP_body_cut_short", nullptr, BrokenStream::From::frame_end, 4096},
};

// `text` in `coding` (gzip, or deflate with the zlib wrapper), the stream
// flushed after its first `cut` bytes and ending there; where `cut` is the
// whole text, the stream is finished and then loses its trailer.
std::string broken_stream(const std::string& text, std::string_view coding, std::size_t cut) {
  z_stream stream{};
  // 15 is the largest window and makes zlib write its own wrapper; 16 more, 31, asks for gzip's.
  // HTTP's deflate is the one with the zlib wrapper.
  if (deflateInit2(&stream, 6, Z_DEFLATED, coding == "gzip" ? 31 : 15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("zlib will not start");
  }
  const bool whole = cut >= text.size();
  std::string in = text.substr(0, cut);
  stream.next_in = reinterpret_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  std::string out;
  int rc = Z_OK;
  // Two ways to be done. Z_FINISH gives Z_OK as long as there is more to write and Z_STREAM_END at
  // the last piece. A flush is complete once it leaves room in the output.
  do {
    char chunk[16384];
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    // The sync flush brings out every byte put in so far without closing the stream. The reader
    // can thus decode exactly `cut` bytes and only then finds that the end is missing.
    rc = deflate(&stream, whole ? Z_FINISH : Z_SYNC_FLUSH);
    out.append(chunk, sizeof(chunk) - stream.avail_out);
  } while (whole ? rc == Z_OK : stream.avail_out == 0);
  deflateEnd(&stream);
  // gzip's trailer is eight bytes, so its checksum stays and just the length goes; zlib loses all
  // four bytes of its checksum.
  if (whole) out.resize(out.size() - 4);  // gzip's length, zlib's checksum
  return out;
}

// Each case has the fixture's site and directory to itself, and the test reads its cut point with
// GetParam.
class BrokenStreamTest : public CommandLineTest,
                         public ::testing::WithParamInterface<BrokenStream> {};

// Chapter 2 of 4 always comes with its stream broken at the case's point: one
// job or four, on every libxml2, the try fails, is tried again, and after
// the last try the run ends as it ends for a body cut short, with the same
// lines and the same list.
TEST_P(BrokenStreamTest, ABrokenStreamFailsTheTryWhereverItStops) {
  const BrokenStream& c = GetParam();
  serve_book("35", 4);
  std::string text =
      "<!DOCTYPE html>\n<html><head><title>下载</title></head><body><p>下载地址</p>"
      "<iframe src=\"/player.html?url=" +
      audio("35", 2) + "\"></iframe>\n<p>";
  // Numbers from a fixed sequence: the same text in every run, and one that does not shrink to
  // almost nothing when compressed. It has to reach more than 20,480 bytes past the frame, the
  // furthest cut. The unsigned state wraps around by rule.
  std::uint32_t state = 35;
  while (text.size() < 30'000) {
    state = state * 1103515245 + 12345;
    text += std::to_string(state >> 8) + (state % 3 == 0 ? "书" : " ");
  }
  text += "</p></body></html>\n";
  // The marks are sought in the converted page, as the cut counts bytes sent and a Chinese
  // character has two in GBK but three in UTF-8.
  const std::string page = testing::to_gbk(text);
  // Indexed by BrokenStream::From, so the order has to be that of the enum: start, frame,
  // frame_end, end. The 9 is the length of the closing tag.
  const std::size_t marks[] = {0, page.find("<iframe"), page.find("</iframe>") + 9, page.size()};
  const std::size_t cut = static_cast<std::size_t>(
      static_cast<std::ptrdiff_t>(marks[static_cast<int>(c.from)]) + c.offset);
  Reply broken;
  if (c.coding != nullptr) {
    broken.body = broken_stream(page, c.coding, cut);
    broken.headers = {{"Content-Encoding", c.coding}};
    broken.content_type = "application/octet-stream";  // which the site does not compress again
  } else {
    broken.body = page;
    broken.cut_at = cut;
  }
  // The broken reply stays in place, so the retry meets it as well and the failure is final.
  site.serve(chapter_target("35", 2), broken);

  const std::string address = site.base_url() + "down/?35-1.html";
  // The outcome with one job, which comes first in the loop, is what the run with four is measured
  // against.
  std::optional<testing::Run> first;
  for (const char* jobs : {"1", "4"}) {
    TempDir dir;
    const std::size_t before = site.targets().size();
    const auto run =
        run_program(Invocation{{"--jobs", jobs, "--retries", "1", "35"}, {}, {}}, dir.path());
    EXPECT_EQ(run.status, 2) << jobs << " jobs: " << run.err;
    EXPECT_EQ(lines_of(run.out),
              (Lines{"获取35书籍", "书籍名称:书35", "共4章", "开始下载"} + chapter_lines({1, 2})))
        << jobs << " jobs";
    // Chapter 1 alone is in the list, even where the stream broke after the frame and the address
    // in it could have been read.
    EXPECT_EQ(read_file(file("35", dir)), list("35", {1})) << jobs << " jobs";
    const Lines targets = targets_since(before);
    // One try and one retry; a broken stream that passed as a page would leave it at one.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), chapter_target("35", 2)), 2) << jobs;
    const Lines err = lines_of(run.err);
    ASSERT_EQ(err.size(), 2u) << jobs << " jobs: " << run.err;
    EXPECT_TRUE(contains(err[0], "第1/1次重试")) << err[0];
    EXPECT_TRUE(contains(err[0], address)) << err[0];
    EXPECT_TRUE(contains(err[1], "无法获取页面 " + address)) << err[1];
    // A body cut short without a coding has no compressed data to name, so there only the failed
    // fetch is checked.
    if (c.coding != nullptr) {
      EXPECT_TRUE(contains(err[1], std::string(c.coding) + " 压缩数据不完整")) << err[1];
    }
    if (first) {
      // The way on keeps the run's --jobs.
      std::string err_of_one = run.err;
      // The nine characters are " --jobs 4" with the blank before it. The run with one job does
      // not name its jobs, so without them the two texts have to be equal.
      err_of_one.erase(err_of_one.find(" --jobs 4"), 9);
      EXPECT_EQ(err_of_one, first->err) << jobs << " jobs";
    } else {
      first = run;
    }
  }
}

// GoogleTest allows only letters, digits and underscores in these names and wants each once, which
// is why the table's names have underscores for blanks.
INSTANTIATE_TEST_SUITE_P(CutPoints, BrokenStreamTest, ::testing::ValuesIn(BrokenStreams),
                         [](const ::testing::TestParamInfo<BrokenStream>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace audiolist
