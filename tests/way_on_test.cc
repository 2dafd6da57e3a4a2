// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "dialogue/way_on.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "test_site.h"

namespace audiolist {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Tests the command that continue_command offers for carrying on a run, and shell_quoted, which
// writes one argument for a given shell. Fixed texts are compared first. Then quoted text is read
// back, by the real /bin/sh in as_sh_reads and by a model of cmd.exe in as_cmd_reads, and must
// give the arguments that went in. QuotingCases feeds both kinds of check, so a new row is tried
// in each. The last test covers arguments a shell cannot carry, where an explanation takes the
// command's place. The parse helper puts the program's name in front, as parse_options is given
// it.
Options parse(Args args) {
  args.insert(args.begin(), "audiolist");
  return parse_options(args);
}

// Options left at their defaults do not appear, 1500ms is written as 1.5, and an id that begins
// with a dash gets "--" before it so that it is not read as an option.
TEST(WayOnTest, ContinueCommandRepeatsTheRangeAndQuotesTheId) {
  Options plain;
  Options ranged;
  ranged.from = 3;
  ranged.to = 9;
  ranged.retries = 2;
  ranged.delay = 1500ms;
  ranged.jobs = 8;
  struct {
    const Options& options;
    const char* id;
    const char* command;
  } cases[] = {
      {plain, "123", "audiolist --resume 123"},
      {plain, "三体", "audiolist --resume 三体"},
      {ranged, "7", "audiolist --resume --from 3 --to 9 --retries 2 --delay 1.5 --jobs 8 7"},
      {plain, "-5", "audiolist --resume -- -5"},
      {plain, "三 体", "audiolist --resume '三 体'"},
      {plain, "it's", "audiolist --resume 'it'\\''s'"},
      {plain, "a;rm", "audiolist --resume 'a;rm'"},
      {plain, "", "audiolist --resume ''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(continue_command(c.options, Args{c.id}), c.command) << c.id;
  }
}

TEST(WayOnTest, ContinueCommandCarriesTheSiteAndTheListsPlace) {
  const auto with = [](std::initializer_list<std::string> args) {
    return parse(Args(args));
  };
  struct {
    Options options;
    Args ids;
    const char* command;
  } cases[] = {
      {with({"--site", "books.example:81"}), {"5"},
       "audiolist --resume --site http://books.example:81/ 5"},
      {with({"-o", "my list.txt", "--jobs", "4"}), {"5"},
       "audiolist --resume --jobs 4 -o 'my list.txt' 5"},
      {with({"-o", "all.txt"}), {"1", "-2", "3"}, "audiolist --resume -o all.txt -- 1 -2 3"},
      {with({"--to", "9", "-o", "-", "--site", "https://b.example"}), {"5"},
       "audiolist --to 9 --site https://b.example/ -o - 5"},
      {with({"--format", "m3u", "--jobs", "2"}), {"5"}, "audiolist --resume --jobs 2 --format m3u 5"},
      {with({"--format=aria2", "http://c.example:8/books/5.html"}), {"5"},
       "audiolist --resume --format aria2 --site http://c.example:8/ 5"},
      {with({"--format", "list"}), {"5"}, "audiolist --resume 5"},
  };
  for (const auto& c : cases) {
    const std::string command = continue_command(c.options, c.ids);
    EXPECT_EQ(command, c.command);
    // What it advises parses back to the same run.
    Args words;
    // The words are split at white space alone, which knows nothing of quotes, so rows with an
    // apostrophe in the command are not parsed back; nor are rows with several ids.
    if (c.ids.size() == 1 && command.find('\'') == std::string::npos) {
      std::istringstream in(command);
      for (std::string word; in >> word;) words.push_back(word);
      // Drops the program's name, which parse adds again.
      words.erase(words.begin());
      const Options again = parse(words);
      EXPECT_EQ(again.site, c.options.site) << command;
      EXPECT_EQ(again.output, c.options.output) << command;
      EXPECT_EQ(again.format, c.options.format) << command;
      EXPECT_EQ(again.book_ids, c.ids) << command;
    }
  }
}


// One argument in each shell's form; none where that shell cannot be given it.
struct QuotingCase {
  const char* name;
  std::string text;
  std::optional<std::string> posix;
  std::optional<std::string> cmd;
};
const QuotingCase QuotingCases[] = {
    {"plain", "101", "101", "101"},
    {"Chinese", "三体", "三体", "三体"},
    {"blank", "三 体", "'三 体'", "\"三 体\""},
    {"empty", "", "''", "\"\""},
    {"apostrophe", "it's", "'it'\\''s'", "it's"},
    {"operators", "p&q|r<s>t^u", "'p&q|r<s>t^u'", "\"p&q|r<s>t^u\""},
    {"parentheses", "(z).txt", "'(z).txt'", "\"(z).txt\""},
    {"semicolon", "a;rm", "'a;rm'", "a;rm"},
    {"path", "C:\\书\\a b.txt", "'C:\\书\\a b.txt'", "\"C:\\书\\a b.txt\""},
    {"trailing backslash", "C:\\my dir\\", "'C:\\my dir\\'", "\"C:\\my dir\\\\\""},
    {"trailing backslashes, nothing to quote", "C:\\dir\\\\", "'C:\\dir\\\\'", "C:\\dir\\\\"},
    {"percent", "p%OS%q", "p%OS%q", std::nullopt},
    {"percent alone", "100%", "100%", std::nullopt},
    {"quote", "say \"hi\"", "'say \"hi\"'", std::nullopt},
    {"quote and operator", "a\"&calc", "'a\"&calc'", std::nullopt},
    {"exclamation", "wow!", "'wow!'", std::nullopt},
    {"tab", "a\tb", std::nullopt, std::nullopt},
    {"line feed", "a\nb", std::nullopt, std::nullopt},
    {"escape", "a\x1b[2Jb", std::nullopt, std::nullopt},
    {"not UTF-8", "a\xff", std::nullopt, std::nullopt},
};

TEST(WayOnTest, EachShellIsGivenTheArgumentsItReadsBackWhole) {
  for (const auto& c : QuotingCases) {
    EXPECT_EQ(shell_quoted(c.text, Shell::posix), c.posix) << c.name;
    EXPECT_EQ(shell_quoted(c.text, Shell::cmd), c.cmd) << c.name;
  }
}

// The arguments after the program's name that /bin/sh gives the program for
// `command`.
Args as_sh_reads(const std::string& command) {
  // Declared before the pipe, so it is destroyed after it: pclose waits for the shell to end
  // before the script's directory goes.
  testing::TempDir dir;
  const auto script = dir.path() / "way-on.sh";
  // A shell function takes the program's name and prints its arguments, each ended by a NUL, which
  // no argument can contain, so blanks, line feeds and empty arguments come through distinct. The
  // temporary stream closes at the end of the statement, before the shell opens the script.
  std::ofstream(script) << "audiolist() { for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }\n"
                        << command << "\n";
  const std::string run = "/bin/sh '" + script.string() + "'";
  const std::unique_ptr<FILE, int (*)(FILE*)> out(popen(run.c_str(), "r"), pclose);
  if (!out) throw std::runtime_error("cannot run /bin/sh");
  std::string read;
  // Kept as an int, so that the byte 0xFF is not taken for EOF.
  for (int c; (c = std::fgetc(out.get())) != EOF;) read += static_cast<char>(c);
  Args args;
  // Each NUL ends an argument, so two in a row give an empty one.
  for (std::size_t start = 0, end; (end = read.find('\0', start)) != std::string::npos;
       start = end + 1) {
    args.push_back(read.substr(start, end - start));
  }
  return args;
}

// How cmd.exe at its prompt (delayed expansion off, as it starts) reads
// `line`, and how the program then splits the command line it is given (as
// the C runtime and CommandLineToArgvW do): the arguments after the first
// word, or none where an operator outside quotes would start something else.
std::optional<Args> as_cmd_reads(const std::string& line,
                                 const std::map<std::string, std::string>& environment) {
  // %NAME% of a defined variable becomes its value, inside quotes too.
  std::string expanded;
  // An undefined name keeps its first %, and the scan goes on just after it, so the second % may
  // open another name: with q set to Q, %X%q% becomes %XQ. A % with no partner, as in 100%, stays.
  for (std::size_t i = 0; i < line.size();) {
    const auto end = line[i] == '%' ? line.find('%', i + 1) : std::string::npos;
    if (end != std::string::npos) {
      if (auto found = environment.find(line.substr(i + 1, end - i - 1));
          found != environment.end()) {
        expanded += found->second;
        i = end + 1;
        continue;
      }
    }
    expanded += line[i++];
  }
  // Outside quotes ^ takes the next character as it is, and & | < > end the
  // command; quotes stay in what the program is given.
  std::string given;
  bool quoted = false;
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    const char c = expanded[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '^') {
      // The character taken here skips the quote test, so ^" does not open quotes. A ^ at the very
      // end vanishes.
      if (++i < expanded.size()) given += expanded[i];
      continue;
    } else if (!quoted && std::string_view("&|<>").find(c) != std::string_view::npos) {
      return std::nullopt;
    }
    given += c;
  }
  // White space outside quotes parts the arguments; 2n backslashes before a
  // quote are n, and the quote opens or closes; 2n + 1 are n and a quote.
  Args args;
  // No value means that no argument has begun, while an empty value is an argument: "" yields one
  // empty argument, and a run of blanks yields none.
  std::optional<std::string> arg;
  // The second pass follows the quotes afresh, because the program splits its line by other rules
  // than cmd does.
  quoted = false;
  for (std::size_t i = 0; i < given.size();) {
    const char c = given[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (arg) args.push_back(*arg);
      arg.reset();
      ++i;
      continue;
    }
    if (!arg) arg.emplace();
    if (c == '\\') {
      std::size_t n = 0;
      for (; i < given.size() && given[i] == '\\'; ++i) ++n;
      const bool before_quote = i < given.size() && given[i] == '"';
      // In "C:\my dir\\" the two backslashes before the last quote give one, and the quote closes.
      // Three would give one and a literal quote. Elsewhere, as after C:, they all stay.
      arg->append(before_quote ? n / 2 : n, '\\');
      if (before_quote && n % 2 == 1) {
        *arg += '"';
        ++i;
      }
    } else if (c == '"') {
      // The quote itself is dropped and the argument goes on, so a"b c"d reads as ab cd.
      quoted = !quoted;
      ++i;
    } else {
      *arg += c;
      ++i;
    }
  }
  if (arg) args.push_back(*arg);
  if (args.empty()) return std::nullopt;
  args.erase(args.begin());
  return args;
}

// OS is defined so that p%OS%q, if it were ever let through for cmd, would read back as
// pWindows_NTq and fail the comparison.
const std::map<std::string, std::string> CmdEnvironment = {
    {"OS", "Windows_NT"}, {"PATH", "C:\\Windows"}, {"q", "Q"}};

// Rows with no form for a shell are skipped here; that they have none is checked by the test
// before. Whole lists are compared, so an argument split in two fails as well.
TEST(WayOnTest, EachArgumentQuotedReadsBackWholeInRealShAndAsCmdReadsIt) {
  for (const auto& c : QuotingCases) {
    if (const auto quoted = shell_quoted(c.text, Shell::posix)) {
      EXPECT_EQ(as_sh_reads("audiolist " + *quoted), Args{c.text}) << c.name;
    }
    if (const auto quoted = shell_quoted(c.text, Shell::cmd)) {
      EXPECT_EQ(as_cmd_reads("audiolist " + *quoted, CmdEnvironment), Args{c.text}) << c.name;
    }
  }
}

TEST(WayOnTest, TheWayOnReadsBackAsTheRunItContinues) {
  Options options;
  options.from = 3;
  options.retries = 2;
  options.site = "http://www.example.com:8080/";
  options.output = "C:\\my lists\\p&q^r (z) 列表\\";
  const Args ids = {"三 体", "-5", "a;b", "(x)"};
  // There is no --to, since it was never set, and one "--" stands before all the ids because -5 is
  // among them. The output path joins blanks, operators and a final backslash in one argument.
  const Args expected = {"--resume", "--from", "3",     "--retries", "2",   "--site",
                         "http://www.example.com:8080/", "-o", *options.output, "--",
                         "三 体",    "-5",     "a;b", "(x)"};
  for (const Shell shell : {Shell::posix, Shell::cmd}) {
    const std::string command = continue_command(options, ids, shell);
    // An assertion that ends the test, because as_sh_reads gives the text to a real shell, which
    // would run whatever else it began with.
    ASSERT_TRUE(command.starts_with("audiolist ")) << command;
    // The optional around the first branch gives both branches one type.
    EXPECT_EQ(shell == Shell::posix ? std::optional(as_sh_reads(command))
                                    : as_cmd_reads(command, CmdEnvironment),
              expected)
        << command;
  }
}

// Where an argument cannot be written for the shell, no command is offered
// that would run something else: the report names the argument, what in it
// the shell would change, and every argument of the run to give.
TEST(WayOnTest, AnArgumentTheShellCannotCarryIsToldInWords) {
  Options options;
  options.output = "p&q^r %OS% (z).txt";
  // Double quotes carry the blanks, &, ^ and parentheses, but cmd expands %OS% inside them too, so
  // % is the cause that must be named. The same path is no trouble for sh, as the last check
  // shows.
  const std::string words = continue_command(options, Args{"7"}, Shell::cmd);
  EXPECT_FALSE(words.starts_with("audiolist")) << words;
  EXPECT_TRUE(words.starts_with("无法写成 cmd.exe 能原样执行的命令：“p&q^r %OS% (z).txt”含有 %"))
      << words;
  EXPECT_TRUE(words.ends_with("「--resume」「-o」「p&q^r %OS% (z).txt」「7」")) << words;
  EXPECT_EQ(continue_command(options, Args{"7"}, Shell::posix),
            "audiolist --resume -o 'p&q^r %OS% (z).txt' 7");

  // One bad argument is enough to withhold the whole command: the id 1 could be written, but the
  // quoted text after it could not.
  struct {
    Args ids;
    Shell shell;
    const char* cause;
  } cases[] = {
      {{"1", "say \"hi\""}, Shell::cmd, "含有引号 \""},
      {{"wow!"}, Shell::cmd, "含有 !"},
      {{"a\nb"}, Shell::posix, "含有控制字符"},
      {{"a\tb"}, Shell::cmd, "含有控制字符"},
  };
  for (const auto& c : cases) {
    const std::string told = continue_command(Options{}, c.ids, c.shell);
    EXPECT_FALSE(told.starts_with("audiolist")) << told;
    EXPECT_NE(told.find(c.cause), std::string::npos) << told;
    // The id a\nb holds a line feed, which must not reach the message as it is.
    EXPECT_EQ(told.find('\n'), std::string::npos) << "one line: " << told;
  }
}

}  // namespace
}  // namespace audiolist
