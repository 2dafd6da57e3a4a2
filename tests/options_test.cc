// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "dialogue/options.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "failure_of.h"
#include "test_site.h"

namespace audiolist {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Checks how a command line becomes an Options value, or a usage failure whose report says what is
// wrong. The tests go through this helper, which puts the program name in front because getopt
// takes the first argument for that and does not parse it. Tables pair arguments with the expected
// fields, or with fragments of the report that failure_of hands back, and joined labels a failed
// row with its arguments. The scanner underneath keeps its position in global state, so the many
// parses in one process also depend on each call starting afresh.
Options parse(Args args) {
  args.insert(args.begin(), "audiolist");
  return parse_options(args);
}

// The brackets show where an argument ends, so empty ones and blanks can be seen in a failure
// message: "-" and "" give [-][].
std::string joined(const Args& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

TEST(OptionsTest, NoArgumentsIsTheDialogue) {
  const Options options = parse({});
  // One check for three flags: it fails if any of them is set.
  EXPECT_FALSE(options.help || options.version || options.resume);
  EXPECT_EQ(options.from, 1u);
  // An open end is an unset value, not a large number, so it can be told from a limit that was
  // given.
  EXPECT_FALSE(options.to);
  EXPECT_EQ(options.retries, 0u);
  EXPECT_EQ(options.delay, 0ms);
  EXPECT_EQ(options.jobs, 1u);
  EXPECT_TRUE(options.book_ids.empty());
}

TEST(OptionsTest, OptionsAndIdsInAnyOrder) {
  struct {
    Args args;
    // The fields from here on are the expected result, in the order in which the rows fill them.
    bool resume;
    std::size_t from;
    std::optional<std::size_t> to;
    unsigned retries;
    // Seconds on the command line, milliseconds in the result: 0.25 gives 250ms. A digit may be
    // missing on one side of the point, so .5 is 500ms and 5. is 5000ms.
    std::chrono::milliseconds delay;
    // An option given twice takes its last value, so 16 followed by 1 leaves 1 job.
    unsigned jobs;
    // What is left once options and their values are taken out. After "--" even "--resume" is an
    // id, and a lone "-" is one anywhere. In the row with --res and --ret, two unambiguous short
    // forms, the 1 is the value of --ret and no id remains.
    Args ids;
  } cases[] = {
      {{"123"}, false, 1, {}, 0, 0ms, 1, {"123"}},
      {{"--resume", "1", "2", "3"}, true, 1, {}, 0, 0ms, 1, {"1", "2", "3"}},
      {{"1", "--from", "5", "2", "--to=9"}, false, 5, 9, 0, 0ms, 1, {"1", "2"}},
      {{"--from=3", "--to", "3", "x"}, false, 3, 3, 0, 0ms, 1, {"x"}},
      {{"--retries", "100", "--delay", "0.25", "7"}, false, 1, {}, 100, 250ms, 1, {"7"}},
      {{"--retries=0", "--delay=2", "7"}, false, 1, {}, 0, 2000ms, 1, {"7"}},
      {{"--delay", "3600"}, false, 1, {}, 0, 3600000ms, 1, {}},
      {{"--delay", ".5"}, false, 1, {}, 0, 500ms, 1, {}},
      {{"--delay", "5."}, false, 1, {}, 0, 5000ms, 1, {}},
      {{"--from", "2", "--from", "4"}, false, 4, {}, 0, 0ms, 1, {}},
      {{"三体", "--", "-5", "--resume"}, false, 1, {}, 0, 0ms, 1, {"三体", "-5", "--resume"}},
      {{"-", ""}, false, 1, {}, 0, 0ms, 1, {"-", ""}},
      {{"--res", "--ret", "1"}, true, 1, {}, 1, 0ms, 1, {}},
      {{"--jobs", "8", "5"}, false, 1, {}, 0, 0ms, 8, {"5"}},
      {{"--jobs=16", "--jobs", "1"}, false, 1, {}, 0, 0ms, 1, {}},
      {{"--jobs=16", "--delay", "0.1"}, false, 1, {}, 0, 100ms, 16, {}},
  };
  for (const auto& c : cases) {
    const Options o = parse(c.args);
    EXPECT_EQ(o.resume, c.resume) << joined(c.args);
    EXPECT_EQ(o.from, c.from) << joined(c.args);
    EXPECT_EQ(o.to, c.to) << joined(c.args);
    EXPECT_EQ(o.retries, c.retries) << joined(c.args);
    EXPECT_EQ(o.delay, c.delay) << joined(c.args);
    EXPECT_EQ(o.jobs, c.jobs) << joined(c.args);
    EXPECT_EQ(o.book_ids, c.ids) << joined(c.args);
  }
}

// With POSIXLY_CORRECT set, getopt_long in its usual mode ends the options at
// the first id, and would take "--resume" after it for an id.
TEST(OptionsTest, OptionsAndIdsInAnyOrderWhereTheEnvironmentAsksForPosixOrder) {
  // Must live until the end of the test, since the parse of --bogus at the bottom needs the
  // variable set too.
  const testing::ScopedEnv posix("POSIXLY_CORRECT", "1");
  struct {
    Args args;
    bool resume;
    std::size_t from;
    // The value of -o is whatever argument follows it, even one that looks like an option: "-o
    // --resume" names a file and leaves resume false.
    std::optional<std::string> output;
    Args ids;
  } cases[] = {
      {{"101", "--resume"}, true, 1, {}, {"101"}},
      {{"1", "--from", "5", "2", "-o", "x.txt", "3"}, false, 5, "x.txt", {"1", "2", "3"}},
      {{"三体", "--", "-5", "--resume"}, false, 1, {}, {"三体", "-5", "--resume"}},
      {{"-", "", "--from=2", "--"}, false, 2, {}, {"-", ""}},
      {{"1", "-o", "--resume", "2"}, false, 1, "--resume", {"1", "2"}},
  };
  for (const auto& c : cases) {
    const Options o = parse(c.args);
    EXPECT_EQ(o.resume, c.resume) << joined(c.args);
    EXPECT_EQ(o.from, c.from) << joined(c.args);
    EXPECT_EQ(o.output, c.output) << joined(c.args);
    EXPECT_EQ(o.book_ids, c.ids) << joined(c.args);
  }
  // The id in front is the point here. Were the options to end at it, --bogus would pass for a
  // second id and nothing would fail.
  const std::string report =
      testing::failure_of([] { parse({"1", "--bogus"}); }, FailureKind::usage);
  EXPECT_NE(report.find("无法识别的选项 --bogus"), std::string::npos) << report;
}

TEST(OptionsTest, HelpAndVersion) {
  // The last of these has the short form --he between two ids, so help must be found after an id
  // as well.
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"1", "--he", "2"}}) {
    EXPECT_TRUE(parse(args).help) << joined(args);
  }
  EXPECT_TRUE(parse({"-V"}).version);
  EXPECT_TRUE(parse({"--version"}).version);
  // Two flags in one argument. Both must be set, so parsing may not stop at the first one.
  EXPECT_TRUE(parse({"-hV"}).help);
  EXPECT_TRUE(parse({"-hV"}).version);
}

TEST(OptionsTest, BadOptionsAndValuesAreUsageFailures) {
  struct {
    // The accepted ranges are 1 and up for --from, 0 to 100 for --retries, 0 to 3600 seconds for
    // --delay and 1 to 16 for --jobs. The rows step just outside them, as with 101, 3600.5 and 17,
    // and add a number too large for the type. Signs, leading blanks, exponents, hex, inf and nan
    // are refused too, although the usual C conversions would take many of them.
    Args args;
    // A fragment of the report, often just the value in its quotation marks. For "-hx" it is -x,
    // the letter at fault, not the whole argument.
    const char* says;
  } cases[] = {
      {{"--bogus"}, "无法识别的选项 --bogus"},
      {{"--re"}, "无法识别的选项 --re"},  // --resume or --retries
      {{"-x"}, "无法识别的选项 -x"},
      {{"-hx"}, "无法识别的选项 -x"},
      {{"--help", "--bogus"}, "无法识别的选项 --bogus"},
      {{"--from"}, "--from 缺少值"},
      {{"1", "--to"}, "--to 缺少值"},
      {{"--resume=yes"}, "--resume 不带值"},
      {{"--help=1"}, "--help 不带值"},
      {{"--from", "0"}, "--from 的值须是 1 或更大的整数，不是“0”"},
      {{"--from", "-1"}, "“-1”"},
      {{"--from", "+1"}, "“+1”"},
      {{"--from", " 1"}, "“ 1”"},
      {{"--from", "1.5"}, "“1.5”"},
      {{"--from", "99999999999999999999999"}, "“99999999999999999999999”"},
      {{"--to", ""}, "--to 的值须是"},
      {{"--from", "5", "--to", "4"}, "--to 4 在 --from 5 之前"},
      {{"--retries", "101"}, "0 到 100"},
      {{"--retries", "-1"}, "0 到 100"},
      {{"--retries", "x"}, "0 到 100"},
      {{"--delay", "-0.5"}, "--delay 的值须是 0 到 3600 之间的秒数"},
      {{"--delay", "3600.5"}, "“3600.5”"},
      {{"--delay", "1e2"}, "“1e2”"},
      {{"--delay", "inf"}, "“inf”"},
      {{"--delay", "nan"}, "“nan”"},
      {{"--delay", "1,5"}, "“1,5”"},
      {{"--delay", ""}, "“”"},
      {{"--delay", "+1"}, "“+1”"},
      {{"--delay", " 1"}, "“ 1”"},
      {{"--delay", "1.2.3"}, "“1.2.3”"},
      {{"--delay", "."}, "“.”"},
      {{"--delay", "-"}, "“-”"},
      {{"--delay", "0x1"}, "“0x1”"},
      {{"--jobs"}, "--jobs 缺少值"},
      {{"--jobs", "0"}, "--jobs 的值须是 1 到 16 的整数，不是“0”"},
      {{"--jobs", "17"}, "“17”"},
      {{"--jobs", "-1"}, "“-1”"},
      {{"--jobs", "2.5"}, "“2.5”"},
      {{"--jobs", "x"}, "“x”"},
      {{"--jobs", ""}, "“”"},
  };
  for (const auto& c : cases) {
    // A bad option counts even after --help, so the row with --help and --bogus must fail here and
    // not return with help set.
    const std::string report = testing::failure_of([&] { parse(c.args); }, FailureKind::usage);
    EXPECT_NE(report.find(c.says), std::string::npos) << joined(c.args) << ": " << report;
    EXPECT_NE(report.find("audiolist --help"), std::string::npos) << joined(c.args);
    // The report has to stay on one line, with the pointer to --help on that same line.
    EXPECT_EQ(report.find('\n'), std::string::npos) << joined(c.args);
  }
}

TEST(OptionsTest, SiteAndOutput) {
  struct {
    Args args;
    // The site in its settled form: http where no scheme is given, scheme and host in lower case,
    // a port kept as written and a closing slash added. It stays unset when the arguments name no
    // site.
    std::optional<std::string> site;
    // The name exactly as given, blanks included and whether or not it is attached to -o. A "-" is
    // passed on unchanged; AddressList is what takes it to mean the stream.
    std::optional<std::string> output;
    Args ids;
  } cases[] = {
      {{"1"}, {}, {}, {"1"}},
      {{"--site", "www.example.com", "1"}, "http://www.example.com/", {}, {"1"}},
      {{"--site=http://www.example.com/"}, "http://www.example.com/", {}, {}},
      {{"--site", "HTTPS://Books.Example.COM:8443"}, "https://books.example.com:8443/", {}, {}},
      {{"--site", "http://127.0.0.1:8080/"}, "http://127.0.0.1:8080/", {}, {}},
      {{"--site", "localhost"}, "http://localhost/", {}, {}},
      {{"--site", "a.example", "--site", "b.example"}, "http://b.example/", {}, {}},
      {{"-o", "列表.txt", "1", "2"}, {}, "列表.txt", {"1", "2"}},
      {{"--output=out dir/x.txt"}, {}, "out dir/x.txt", {}},
      {{"-olist.txt"}, {}, "list.txt", {}},
      {{"-o", "-", "7"}, {}, "-", {"7"}},
      {{"-o", "--resume", "7"}, {}, "--resume", {"7"}},
      {{"--resume", "-o", "a.txt", "7"}, {}, "a.txt", {"7"}},
  };
  for (const auto& c : cases) {
    const Options o = parse(c.args);
    EXPECT_EQ(o.site, c.site) << joined(c.args);
    EXPECT_EQ(o.output, c.output) << joined(c.args);
    EXPECT_EQ(o.book_ids, c.ids) << joined(c.args);
  }
}

TEST(OptionsTest, BadSitesAndOutputsSayWhatIsWrong) {
  struct {
    Args args;
    // Where several things are wrong, this fixes which one is told: three slashes before a path
    // leave the host empty, yet the path is reported. Without "://" the text before a colon is
    // read as a host, so "mailto:someone" fails over its port. The clash of --resume with "-o -"
    // is found in either order, so it has to be checked after all arguments are read.
    const char* says;
  } cases[] = {
      {{"--site"}, "--site 缺少值"},
      {{"--site", ""}, "缺少主机"},
      {{"--site", "http://"}, "缺少主机"},
      {{"--site", "http:///books/"}, "不能带路径"},
      {{"--site", ":8080"}, "缺少主机"},
      {{"--site", "http://www.example.com/books/"}, "不能带路径"},
      {{"--site", "www.example.com/x"}, "不能带路径"},
      {{"--site", "http://www.example.com//"}, "不能带路径"},
      {{"--site", "http://www.example.com/?a=1"}, "不能带查询"},
      {{"--site", "www.example.com?a=1"}, "不能带查询"},
      {{"--site", "www.example.com#top"}, "不能带片段"},
      {{"--site", "http://user:pw@www.example.com/"}, "不能带用户信息"},
      {{"--site", "ftp://www.example.com/"}, "不支持“ftp”"},
      {{"--site", "file:///etc/passwd"}, "不支持“file”"},
      {{"--site", "www.example.com:0"}, "端口须是 1 到 65535 的整数"},
      {{"--site", "www.example.com:65536"}, "端口"},
      {{"--site", "www.example.com:"}, "端口"},
      {{"--site", "www.example.com:+80"}, "端口"},
      {{"--site", "www.example.com:http"}, "端口"},
      {{"--site", "mailto:someone"}, "端口"},
      {{"--site", "www.exa mple.com"}, "主机名只能由字母、数字"},
      {{"--site", "www..example.com"}, "主机名"},
      {{"--site", ".example.com"}, "主机名"},
      {{"--site", "-example.com"}, "主机名"},
      {{"--site", "[::1]:80"}, "主机名"},
      {{"--site", "书.example"}, "主机名"},
      {{"-o"}, "--output 缺少值"},
      {{"-o", ""}, "-o 的值须是文件名"},
      {{"--output="}, "-o 的值须是文件名"},
      {{"--resume", "-o", "-", "1"}, "--resume 不能与 -o - 同用"},
      {{"-o", "-", "1", "--resume"}, "--resume 不能与 -o - 同用"},
  };
  for (const auto& c : cases) {
    const std::string report = testing::failure_of([&] { parse(c.args); }, FailureKind::usage);
    EXPECT_NE(report.find(c.says), std::string::npos) << joined(c.args) << ": " << report;
    EXPECT_NE(report.find("audiolist --help"), std::string::npos) << joined(c.args);
    // The report must also quote the value at fault. The size test comes first because the row
    // with a bare --site has no second argument to look at.
    if (c.args.size() > 1 && c.args[0] == "--site") {
      EXPECT_NE(report.find("“" + c.args[1] + "”"), std::string::npos)
          << joined(c.args) << ": the report names what was given: " << report;
    }
  }
}

TEST(OptionsTest, FormatNamesTheListsForm) {
  struct {
    Args args;
    // Format names are taken in any letter case, the option may be shortened to --form, and the
    // last one given wins. With no option the format is the plain list.
    ListFormat format;
  } cases[] = {
      {{}, ListFormat::list},
      {{"--format", "list", "1"}, ListFormat::list},
      {{"--format=aria2"}, ListFormat::aria2},
      {{"--format", "M3U", "1"}, ListFormat::m3u},
      {{"--form", "m3u", "--format", "aria2"}, ListFormat::aria2},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.args).format, c.format) << joined(c.args);
  // File endings and the name of the aria2 program are near misses that must not be taken for a
  // format.
  for (const char* bad : {"m3u8", "", "txt", "aria2c"}) {
    const std::string report =
        testing::failure_of([&] { parse({"--format", bad}); }, FailureKind::usage);
    EXPECT_NE(report.find("--format 的值须是 list、aria2 或 m3u，不是“" + std::string(bad) + "”"),
              std::string::npos)
        << report;
  }
}

// A book page's address stands for its id on its site.
TEST(OptionsTest, ABookPagesAddressGivesTheIdAndTheSite) {
  struct {
    Args args;
    Args ids;
    // Addresses and --site may name one site in different ways: port 80 on http, or 443 on https,
    // equals no port, and letter case does not count. The form kept is that of --site if given,
    // otherwise that of the first address.
    std::optional<std::string> site;
  } cases[] = {
      {{"http://www.example.com/books/101.html"}, {"101"}, "http://www.example.com/"},
      {{"HTTPS://Books.Example.COM:8443/books/101.html"}, {"101"}, "https://books.example.com:8443/"},
      {{"http://127.0.0.1:8080/books/7.html", "8"}, {"7", "8"}, "http://127.0.0.1:8080/"},
      {{"5", "http://a.example/books/%E4%B8%89.html", "http://A.example:80/books/6.html"},
       {"5", "%E4%B8%89", "6"}, "http://a.example/"},
      {{"--site", "a.example", "http://a.example/books/1.html"}, {"1"}, "http://a.example/"},
      {{"--site", "https://a.example:443", "https://a.example/books/1.html"}, {"1"},
       "https://a.example:443/"},
      {{"http://a.example/books/1.html", "--site=http://a.example/"}, {"1"}, "http://a.example/"},
      // Not addresses: ids as they stand.
      {{"101", "books/1.html", "x:/y"}, {"101", "books/1.html", "x:/y"}, {}},
      {{"--", "-1://x"}, {"-1://x"}, {}},
  };
  for (const auto& c : cases) {
    const Options o = parse(c.args);
    EXPECT_EQ(o.book_ids, c.ids) << joined(c.args);
    EXPECT_EQ(o.site, c.site) << joined(c.args);
  }
}

TEST(OptionsTest, AnAddressThatIsNoBookPageSaysWhatDoesNotMatch) {
  struct {
    Args args;
    // Each part must be found in the report. Where two sites disagree both are listed, in their
    // settled form, so that the user sees which two are in conflict. A different port makes a
    // different site, and a plain id between two addresses does not hide the mismatch.
    std::vector<std::string> says;
  } cases[] = {
      {{"http://a.example/book/1.html"}, {"路径须是 /books/书籍id.html，不是“/book/1.html”"}},
      {{"http://a.example/books/1.htm"}, {"路径须是"}},
      {{"http://a.example/books/1"}, {"路径须是"}},
      {{"http://a.example/"}, {"路径须是 /books/书籍id.html，不是“/”"}},
      {{"http://a.example"}, {"路径须是"}},
      {{"http://a.example/x/books/1.html"}, {"路径须是"}},
      {{"http://a.example/down/?1-0.html"}, {"不能带查询"}},
      {{"http://a.example/books/1.html?from=search"}, {"不能带查询"}},
      {{"http://a.example/books/1.html#top"}, {"不能带片段"}},
      {{"http://a.example/books/.html"}, {"缺少书籍id"}},
      {{"http://a.example/books/a/b.html"}, {"书籍id里不能有“/”"}},
      {{"ftp://a.example/books/1.html"}, {"不支持“ftp”"}},
      {{"http://u@a.example/books/1.html"}, {"不能带用户信息"}},
      {{"http://a.example:0/books/1.html"}, {"端口"}},
      {{"http:///books/1.html"}, {"缺少主机"}},
      {{"http://a_b.example/books/1.html"}, {"主机名"}},
      {{"--site", "b.example", "http://a.example/books/1.html"},
       {"http://a.example/", "--site http://b.example/"}},
      {{"https://a.example/books/1.html", "--site", "a.example"},
       {"https://a.example/", "--site http://a.example/"}},
      {{"http://a.example/books/1.html", "http://b.example/books/2.html"},
       {"不在同一个站点", "http://a.example/", "http://b.example/"}},
      {{"http://a.example:81/books/1.html", "2", "http://a.example/books/3.html"},
       {"http://a.example:81/", "http://a.example/"}},
  };
  for (const auto& c : cases) {
    // An address with a fault must fail outright; falling back to using the whole text as an id
    // would return normally and be caught here.
    const std::string report = testing::failure_of([&] { parse(c.args); }, FailureKind::usage);
    for (const auto& part : c.says) {
      EXPECT_NE(report.find(part), std::string::npos) << joined(c.args) << ": " << report;
    }
    EXPECT_NE(report.find("audiolist --help"), std::string::npos) << joined(c.args);
    EXPECT_EQ(report.find('\n'), std::string::npos) << joined(c.args);
  }
}

TEST(OptionsTest, ParsingTwiceGivesTheSameResult) {
  // getopt keeps its place between calls; each parse must start afresh.
  for (int i = 0; i < 2; ++i) {
    const Options o = parse({"--from", "2", "a", "b"});
    // If the position were kept from the first round, the second would begin beyond these options
    // and from would stay at 1.
    EXPECT_EQ(o.from, 2u);
    EXPECT_EQ(o.book_ids, (Args{"a", "b"}));
  }
  // Fails in the middle of an argument, after h has been read and at x. That is the hardest place
  // to start afresh from, because getopt also remembers how far it has come inside a group of
  // letters.
  EXPECT_THROW(parse({"-hx"}), Failure);
  // Parsed straight after that failure, to show that nothing of the abandoned "-hx" is carried
  // over.
  EXPECT_EQ(parse({"-V"}).version, true);
}

}  // namespace
}  // namespace audiolist
