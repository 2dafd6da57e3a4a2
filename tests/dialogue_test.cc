// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// End to end: the real program, built for the test site, with piped input.
#include <gtest/gtest.h>

#include <fstream>

#include "program_runner.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::lines_of;
using testing::list_line_end;
using testing::read_file;
using testing::Reply;
using testing::run_program;
using testing::TempDir;
using testing::TestSite;
using Lines = std::vector<std::string>;

// Runs the program on scripted input lines against a local site and judges it by exit status, both
// outputs, the list file and the requests the site saw. A test serves its pages first, then starts
// the program in a temporary folder, then compares. The exit status tells failures apart: 2 for a
// retrieval, 3 for a page lacking what is looked for, 4 for the list file, 5 for input that ends
// at a prompt and 6 for output that can't be written. The fixture gives each of its tests a new
// site and folder, so requests and files don't carry over.
class DialogueTest : public ::testing::Test {
 protected:
  // Serves a book whose chapters carry the given audio addresses.
  void serve_book(const std::string& id, const std::string& title, const Lines& audio) {
    site.serve_page(
        "/books/" + id + ".html",
        testing::book_page(title, testing::chapter_list(static_cast<int>(audio.size()))));
    // Addresses count chapters from 0 and the program's messages from 1, so the page at "-1.html"
    // is the one reported as 第2章.
    for (std::size_t i = 0; i < audio.size(); ++i) {
      site.serve_page("/down/?" + id + "-" + std::to_string(i) + ".html",
                      testing::chapter_page(audio[i]));
    }
  }

  std::string list(const Lines& addresses) const {
    std::string text;
    // Every address gets a line end, the last one too, so lists can be joined to describe a file
    // written by several runs.
    for (const auto& a : addresses) text += a + list_line_end();
    return text;
  }

  std::filesystem::path file(const std::string& name) const {
    // Takes the name as it stands in the file system; a test whose title holds separators has to
    // pass the replaced form.
    return work.path() / (name + "下载地址.txt");
  }

  TestSite site;
  // Needs the site's port, so it must stay declared below the site: members are built in the order
  // of declaration and destroyed in reverse.
  testing::BuiltInSite built_in{site.port()};
  TempDir work;
};

// Raw Chinese characters, a query and a blank: the addresses must reach the list file exactly as
// written here, without being encoded or tidied.
const Lines Audio = {"http://cdn.books.localhost/三体/01.mp3",
                     "http://cdn.books.localhost/get?b=1&c=2&f=02.mp3",
                     "http://cdn.books.localhost/三体/第 3 集.mp3"};

TEST_F(DialogueTest, ListsEveryChapterOfTheConfirmedBook) {
  serve_book("123", "三体", Audio);
  // The three lines are the id, the answer that starts the download and the empty line for the
  // last prompt. Without that third line the run would end with status 5 instead of 0.
  auto run = run_program("123\n1\n\n", work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(lines_of(run.out),
            (Lines{"输入书籍id:", "获取123书籍", "书籍名称:三体", "共3章",
                   "输入1开始下载，输入2重新输入id", "开始下载", "下载1章", "获取1章地址",
                   "下载2章", "获取2章地址", "下载3章", "获取3章地址", "下载完成回车退出"}));
  EXPECT_EQ(read_file(file("三体")), list(Audio));
  // The exact list also rules out a repeated or reordered request.
  EXPECT_EQ(site.targets(), (Lines{"/books/123.html", "/down/?123-0.html", "/down/?123-1.html",
                                   "/down/?123-2.html"}));
}

TEST_F(DialogueTest, AnswerTwoAsksForAnotherBook) {
  serve_book("1", "甲", {Audio[0], Audio[1]});
  serve_book("5", "乙", {Audio[2]});
  // The input has Windows line ends. If the carriage return stayed in the answer, "2\r" would no
  // longer equal "2" and the first book would be downloaded.
  auto run = run_program("1\r\n2\r\n5\r\n1\r\n\r\n", work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out), (Lines{"输入书籍id:", "获取1书籍", "书籍名称:甲", "共2章",
                                      "输入1开始下载，输入2重新输入id", "输入书籍id:", "获取5书籍",
                                      "书籍名称:乙", "共1章", "输入1开始下载，输入2重新输入id",
                                      "开始下载", "下载1章", "获取1章地址", "下载完成回车退出"}));
  EXPECT_FALSE(std::filesystem::exists(file("甲")));
  EXPECT_EQ(read_file(file("乙")), list({Audio[2]}));
  EXPECT_EQ(site.targets(), (Lines{"/books/1.html", "/books/5.html", "/down/?5-0.html"}));
}

TEST_F(DialogueTest, EveryAnswerButTwoStartsTheDownload) {
  serve_book("9", "书", {Audio[0]});
  for (const char* answer : {"1", "", " 2", "2 ", "x", "22"}) {
    // A new folder for each answer, because runs append: in a shared one the second answer would
    // find two lines.
    TempDir dir;
    auto run = run_program(std::string("9\n") + answer + "\n\n", dir.path());
    EXPECT_EQ(run.status, 0) << "answer '" << answer << "': " << run.err << "\nsaid:\n" << run.out;
    EXPECT_EQ(read_file(dir.path() / "书下载地址.txt"), list({Audio[0]}))
        << "answer '" << answer << "'";
  }
}

TEST_F(DialogueTest, BookWithoutChaptersRequestsNothingAndWritesNothing) {
  serve_book("0", "空", {});
  auto run = run_program("0\n1\n\n", work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out),
            (Lines{"输入书籍id:", "获取0书籍", "书籍名称:空", "共0章",
                   "输入1开始下载，输入2重新输入id", "开始下载", "下载完成回车退出"}));
  // A run without an address to write must not leave an empty list file behind.
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
  EXPECT_EQ(site.targets(), (Lines{"/books/0.html"}));
}

TEST_F(DialogueTest, FailureAtAChapterKeepsTheEarlierOnesAndStops) {
  serve_book("7", "三体", Audio);
  // Takes the place of the second chapter's page that serve_book has just set up, so it must come
  // after that call.
  site.serve_page("/down/?7-1.html", "<html><body><p>维护中</p></body></html>");
  auto run = run_program("7\n1\n\n", work.path());
  EXPECT_EQ(run.status, 3);
  const Lines out = lines_of(run.out);
  ASSERT_FALSE(out.empty());
  // The progress line comes before the retrieval, so the last one names the chapter that failed.
  EXPECT_EQ(out.back(), "获取2章地址");
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_NE(err[0].find("第2章"), std::string::npos) << err[0];
  EXPECT_NE(err[0].find(site.base_url() + "down/?7-1.html"), std::string::npos) << err[0];
  EXPECT_NE(err[0].find("iframe"), std::string::npos) << err[0];
  EXPECT_EQ(read_file(file("三体")), list({Audio[0]}));
  EXPECT_EQ(site.targets(), (Lines{"/books/7.html", "/down/?7-0.html", "/down/?7-1.html"}));
}

TEST_F(DialogueTest, ConnectionDroppedAtAChapterKeepsTheChaptersBefore) {
  serve_book("1", "书", Audio);
  Reply cut;
  cut.body = testing::to_gbk(testing::chapter_page(Audio[1]));
  cut.cut_at = 40;
  site.serve("/down/?1-1.html", cut);

  auto run = run_program("1\n1\n\n", work.path());
  // Status 2 and not 3: a reply that breaks off is a failed retrieval, even though the part
  // received may lack the iframe as well.
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("down/?1-1.html"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(file("书")), list({Audio[0]}));
  // The chapter appears once, so the cut reply is not requested again, and the third chapter is
  // not tried.
  EXPECT_EQ(site.targets(), (Lines{"/books/1.html", "/down/?1-0.html", "/down/?1-1.html"}));
}

TEST_F(DialogueTest, RunsAppendToWhatTheFileHolds) {
  serve_book("3", "三体", {Audio[0], Audio[1]});
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // program starts. Binary mode keeps Windows from turning "\r\n" into "\r\r\n".
  std::ofstream(file("三体"), std::ios::binary) << "http://old/0.mp3" << list_line_end();
  for (int i = 0; i < 2; ++i) {
    auto run = run_program("3\n1\n\n", work.path());
    EXPECT_EQ(run.status, 0) << run.err;
  }
  // Five lines: the old one and two from each run. Addresses already in the file are written
  // again, not skipped.
  EXPECT_EQ(read_file(file("三体")), "http://old/0.mp3" + list_line_end() +
                                         list({Audio[0], Audio[1]}) + list({Audio[0], Audio[1]}));
}

TEST_F(DialogueTest, TitleWithSeparatorsNamesOneFileHere) {
  serve_book("4", "上/下\\卷:一", {Audio[0]});
  auto run = run_program("4\n1\n\n", work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the file name is changed, with "_" for each of the slash, the backslash and the colon;
  // the title on the screen keeps them.
  EXPECT_EQ(lines_of(run.out)[2], "书籍名称:上/下\\卷:一");
  EXPECT_EQ(read_file(file("上_下_卷_一")), list({Audio[0]}));
}

TEST_F(DialogueTest, FileThatCannotBeWrittenFailsAtTheFirstLine) {
  // Two ways to make the file impossible to open: a name of over 300 characters, beyond the usual
  // limit of 255 for one part of a path, and for book 6 a folder that already has the file's name.
  const std::string long_title(300, 'x');
  serve_book("5", long_title, Audio);
  serve_book("6", "占用", Audio);
  for (const char* id : {"5", "6"}) {
    TempDir dir;
    if (std::string(id) == "6") std::filesystem::create_directory(dir.path() / "占用下载地址.txt");
    auto run = run_program(std::string(id) + "\n1\n\n", dir.path());
    EXPECT_EQ(run.status, 4) << id;
    const Lines err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_NE(err[0].find("下载地址.txt"), std::string::npos) << err[0];
    EXPECT_EQ(lines_of(run.out).back(), "获取1章地址") << id;
  }
  // Both runs used the same site, so this covers both: neither went on to a second chapter after
  // the failed write.
  for (const auto& target : site.targets())
    EXPECT_EQ(target.find("-1.html"), std::string::npos) << target;
}

TEST_F(DialogueTest, LongTitleInADeepFolderIsWritten) {
  // Over 260 characters in all, as Windows counts a path, each part well under 255.
  const std::string title(80, 'T');
  serve_book("2", title, {Audio[0]});
  std::filesystem::path deep = work.path();
  // Each folder adds 61 characters with its separator, 183 in all. The file name adds 80 + 8 and
  // one more separator, which makes 272 even before the temporary folder's own path.
  for (char part : {'a', 'b', 'c'}) deep /= std::string(60, part);
  std::filesystem::create_directories(deep);
  auto run = run_program("2\n1\n\n", deep);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(deep / (title + "下载地址.txt")), list({Audio[0]}));
}

TEST_F(DialogueTest, TitleWindowsCannotNameFailsBeforeAnyLine) {
  // The CRLF line end serves as the sign of a Windows build.
  if (list_line_end() != "\r\n") GTEST_SKIP() << "names Windows forbids are fine elsewhere";
  int id = 0;
  // The quote is written as an entity because the title sits in a quoted attribute, which a bare
  // quote would end.
  for (const char* title : {"问号?", "星*号", "竖|线", "小<于", "大>于", "引&quot;号"}) {
    const std::string book = std::to_string(++id);
    serve_book(book, title, {Audio[0]});
    TempDir dir;
    auto run = run_program(book + "\n1\n\n", dir.path());
    EXPECT_EQ(run.status, 4) << title;
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("下载地址.txt"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << title;
  }
}

TEST_F(DialogueTest, EndOfInputAtAPromptIsAFailure) {
  serve_book("8", "书", {Audio[0]});
  // The input stops after no line, one line and two lines, so each prompt in turn meets the end.
  // In the third case the file is already written, yet the status is still 5.
  struct {
    const char* input;
    const char* last_line;
    bool written;
  } cases[] = {
      {"", "输入书籍id:", false},
      {"8\n", "输入1开始下载，输入2重新输入id", false},
      {"8\n1\n", "下载完成回车退出", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto run = run_program(c.input, dir.path());
    EXPECT_EQ(run.status, 5) << "input: " << c.input;
    EXPECT_EQ(lines_of(run.out).back(), c.last_line) << "input: " << c.input;
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(std::filesystem::exists(dir.path() / "书下载地址.txt"), c.written)
        << "input: " << c.input;
  }
  // The requests of all three runs together: none from the first, the book page from the second,
  // the book page and the chapter from the third.
  EXPECT_EQ(site.targets(), (Lines{"/books/8.html", "/books/8.html", "/down/?8-0.html"}));
}

TEST_F(DialogueTest, BookPageWithoutTheTitleImageFails) {
  site.serve_page("/books/2.html",
                  "<html><body><h2><span class=gaosuxiazai>x</span></h2><div></div></body></html>");
  auto run = run_program("2\n1\n\n", work.path());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(lines_of(run.out), (Lines{"输入书籍id:", "获取2书籍"}));
  EXPECT_NE(run.err.find("imgd"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(site.base_url() + "books/2.html"), std::string::npos) << run.err;
}

TEST_F(DialogueTest, ErrorPageIsReadLikeAnyOther) {
  site.serve_page("/books/404.html", testing::book_page("找不到", testing::chapter_list(0)), 404);
  // Answer 2 leads back to the id prompt, where the input ends. The exit status would therefore
  // say nothing about the error page, and only the title is checked.
  auto run = run_program("404\n2\n", work.path());
  EXPECT_EQ(lines_of(run.out)[2], "书籍名称:找不到");
}

TEST(DialogueOutputTest, OutputThatCannotBeWrittenEndsTheProgram) {
  TempDir work;
  // Generous: the program may run under valgrind or Wine; without the check it would wait for ever.
  const auto run = testing::run_program_without_reader(work.path(), std::chrono::seconds(60));
  EXPECT_EQ(run.status, 6) << "the program did not end, or ended otherwise: " << run.err;
  const Lines err = lines_of(run.err);
  // The reason must still arrive on the error stream, as one line, when standard output is what
  // fails.
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_NE(err[0].find("标准输出"), std::string::npos) << err[0];
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

TEST(DialogueNetworkTest, UnreachableSiteFailsWithTheAddress) {
  testing::ClosedPort closed;
  const testing::BuiltInSite built_in(closed.port());
  TempDir work;
  auto run = run_program("1\n1\n\n", work.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("books.localhost:" + std::to_string(closed.port()) + "/books/1.html"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(lines_of(run.out), (Lines{"输入书籍id:", "获取1书籍"}));
}

// The host the program was built with, where nothing names another: the
// test build's is a port on loopback where nothing answers.
TEST(DialogueNetworkTest, TheBuiltInHostIsTheOneTheProgramWasBuiltWith) {
  const testing::ScopedEnv unset(AUDIOLIST_TEST_SITE_VARIABLE, nullptr);
  // The literals and the macro are joined by the compiler, so the macro has to expand to a string
  // literal.
  const std::string root = "http://" AUDIOLIST_TEST_BUILT_IN_HOST "/";
  TempDir work;
  auto version = run_program(testing::Invocation{{"--version"}, {}, {}}, work.path());
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_TRUE(version.out.ends_with("站点 " + root + "\n")) << version.out;
  auto run = run_program("1\n1\n\n", work.path());
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(lines_of(run.out), (Lines{"输入书籍id:", "获取1书籍"}));
  EXPECT_NE(run.err.find(root + "books/1.html"), std::string::npos) << run.err;
}

TEST_F(DialogueTest, IdsAreSentByTheUsualAddressRules) {
  // The site knows pages by the address as sent, so the id is given here percent-encoded: 三 is E4
  // B8 89, the blank 20 and 体 E4 BD 93. The program gets the plain text and must show it
  // unencoded.
  serve_book("%E4%B8%89%20%E4%BD%93", "三 体", {Audio[0]});
  auto run = run_program("三 体\n1\n\n", work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out)[1], "获取三 体书籍");
  EXPECT_EQ(site.targets(),
            (Lines{"/books/%E4%B8%89%20%E4%BD%93.html", "/down/?%E4%B8%89%20%E4%BD%93-0.html"}));
}

TEST_F(DialogueTest, TitleCannotDriveTheTerminal) {
  Reply page;
  page.body = testing::to_gbk(testing::book_page("a", testing::chapter_list(1)));
  // The control characters go in after the conversion to GBK, as raw bytes. The 7 is the length of
  // alt="a"; if book_page wrote the attribute differently, find would return npos and replace
  // would throw.
  page.body.replace(page.body.find("alt=\"a\""), 7, "alt=\"a\x1b[2J\x07z\"");
  site.serve("/books/1.html", page);
  auto run = run_program("1\n2\n", work.path());
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
  EXPECT_NE(run.out.find("书籍名称:a"), std::string::npos) << run.out;
}

TEST_F(DialogueTest, SiteGoesDirectAndOtherHostsThroughTheUsersProxy) {
  TestSite proxy;
  serve_book("1", "书", {Audio[0]});
  site.serve("/down/?1-0.html", testing::redirect("http://mirror.example.localhost/down/1-0.html"));
  // A client sends a proxy the whole address instead of just the path, so the page is served under
  // the full one.
  proxy.serve_page("http://mirror.example.localhost/down/1-0.html",
                   testing::chapter_page(Audio[1]));
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  // Both spellings of the exception list name a host that plays no part here. So the redirected
  // address is not exempt from the proxy, and the site's direct requests can't be explained by an
  // exception.
  auto run =
      run_program("1\n1\n\n", work.path(),
                  {"http_proxy=" + proxy_url, "no_proxy=example.org", "NO_PROXY=example.org"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(site.targets(), (Lines{"/books/1.html", "/down/?1-0.html"}));
  EXPECT_EQ(proxy.targets(), (Lines{"http://mirror.example.localhost/down/1-0.html"}));
  // The address comes from the page behind the proxy, Audio[1], and not from the Audio[0] page
  // that the redirect replaced.
  EXPECT_EQ(read_file(file("书")), list({Audio[1]}));
}

}  // namespace
}  // namespace audiolist
