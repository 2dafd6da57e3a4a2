// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "list/list_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/failure.h"
#include "failure_of.h"
#include "list/address_list.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::read_file;
using testing::TempDir;

// Checks the text that address lists are made of, from single entries to whole files, in the list,
// aria2 and m3u formats. The first tests compare strings returned by list_entry, audio_extension
// and the naming functions. The counting test then writes its cases to a temporary file for
// count_entries to count or refuse, and the last test appends through AddressList with a writer
// that works and one that fails. M3uTwo ties those two together: the text that must count as two
// entries is also what two appends must produce.
TEST(ListFormatTest, EachFormatWritesAChapterAsItsReaderTakesIt) {
  struct {
    const char* name;
    ListFormat format;
    // The plain list keeps the address as it stands. An aria2 input file takes a leading blank for
    // an option line and a tab for the gap between two addresses, so there such bytes must come
    // out percent-encoded: a first blank becomes %20.
    std::string address;
    // In aria2 the title becomes a folder name, so separators turn into underscores and ".." into
    // "__". A line break is replaced as well, or the rest of the title would begin a line of its
    // own.
    std::string title;
    // The chapter's number, then the book's chapter count. The count sets the digits in the aria2
    // file name: 7 of 120 gives 007.mp3 and 3 of 12 gives 03.mp3, so the names sort in chapter
    // order.
    ChapterPlace place;
    std::string entry;
  } cases[] = {
      {"list: the address as found", ListFormat::list, "http://a/三 体/1.mp3", "三体", {1, 5},
       "http://a/三 体/1.mp3\n"},
      {"aria2", ListFormat::aria2, "http://a/b/1.mp3", "三体", {1, 5},
       "http://a/b/1.mp3\n dir=三体\n out=1.mp3\n"},
      {"aria2: the number as wide as the count", ListFormat::aria2, "http://a/b/7.mp3", "三体",
       {7, 120}, "http://a/b/7.mp3\n dir=三体\n out=007.mp3\n"},
      {"aria2: the last chapter of a round count", ListFormat::aria2, "http://a/x.mp3", "书",
       {100, 100}, "http://a/x.mp3\n dir=书\n out=100.mp3\n"},
      {"aria2: a script's address has no extension", ListFormat::aria2,
       "http://a/get?b=1&f=x.mp3", "书", {3, 12}, "http://a/get?b=1&f=x.mp3\n dir=书\n out=03.mp3\n"},
      {"aria2: another extension is kept", ListFormat::aria2, "http://a/1.M4A?as=mp3", "书", {1, 2},
       "http://a/1.M4A?as=mp3\n dir=书\n out=1.M4A\n"},
      {"aria2: separators in the title", ListFormat::aria2, "http://a/1.mp3", "上/下\\卷:一",
       {1, 1}, "http://a/1.mp3\n dir=上_下_卷_一\n out=1.mp3\n"},
      {"aria2: a title that would name the folder above", ListFormat::aria2, "http://a/1.mp3", "..",
       {1, 1}, "http://a/1.mp3\n dir=__\n out=1.mp3\n"},
      {"aria2: no title", ListFormat::aria2, "http://a/1.mp3", "", {1, 1},
       "http://a/1.mp3\n dir=_\n out=1.mp3\n"},
      {"aria2: a line break in the title", ListFormat::aria2, "http://a/1.mp3", "上\n卷\r", {1, 1},
       "http://a/1.mp3\n dir=上\xEF\xBF\xBD卷\xEF\xBF\xBD\n out=1.mp3\n"},
      {"aria2: blanks and other characters sent encoded", ListFormat::aria2,
       "http://a/三 体/1.mp3", "三体", {1, 1},
       "http://a/%E4%B8%89%20%E4%BD%93/1.mp3\n dir=三体\n out=1.mp3\n"},
      {"aria2: a blank first is no option line", ListFormat::aria2, " http://a/1.mp3", "书", {1, 1},
       "%20http://a/1.mp3\n dir=书\n out=1.mp3\n"},
      {"aria2: a tab is no second address", ListFormat::aria2, "http://a/1.mp3\thttp://b/1.mp3",
       "书", {1, 1}, "http://a/1.mp3%09http://b/1.mp3\n dir=书\n out=1.mp3\n"},
      {"m3u", ListFormat::m3u, "http://a/b/3.mp3", "三体", {3, 30},
       "#EXTINF:-1,三体 第3章\nhttp://a/b/3.mp3\n"},
      {"m3u: a title holding a comma and a line break", ListFormat::m3u, "http://a/1.mp3",
       "甲,乙\n#EXTM3U", {1, 1}, "#EXTINF:-1,甲,乙\xEF\xBF\xBD#EXTM3U 第1章\nhttp://a/1.mp3\n"},
      {"m3u: a # first is no comment", ListFormat::m3u, "#x.mp3", "书", {1, 1},
       "#EXTINF:-1,书 第1章\n%23x.mp3\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_entry(c.format, c.address, c.title, c.place), c.entry) << c.name;
  }
}

// Where no usable extension is found the answer is mp3, so many rows check that fallback. In the
// second row the query, which ends in .mp3, and the dot of the folder b.c must both be passed over
// to reach ogg.
TEST(ListFormatTest, TheExtensionIsThatOfTheFileTheAddressNames) {
  struct {
    const char* address;
    const char* extension;
  } cases[] = {
      {"http://a/b/1.mp3", "mp3"},
      {"https://a:8080/b.c/1.ogg?x=1.mp3#t", "ogg"},
      {"http://a/get?f=1.mp3", "mp3"},
      {"http://a.mp3", "mp3"},           // a host, no file
      {"http://a/b.dir/mp3", "mp3"},     // the dot is the folder's
      {"http://a/1.", "mp3"},
      {"http://a/1.m%33", "mp3"},       // not letters and digits alone
      {"http://a/1.abcdefghi", "mp3"},  // too long for an extension
      {"/relative/1.wav?mp3", "wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(audio_extension(c.address), c.extension) << c.address;
}

TEST(ListFormatTest, NamesAndHeaders) {
  // The colon of the title becomes an underscore in the file name, as it does in the dir= line of
  // an entry.
  EXPECT_EQ(list_file_name(ListFormat::list, "唐诗:卷一"), "唐诗_卷一下载地址.txt");
  EXPECT_EQ(list_file_name(ListFormat::aria2, "唐诗:卷一"), "唐诗_卷一下载地址.aria2.txt");
  EXPECT_EQ(list_file_name(ListFormat::m3u, "唐诗:卷一"), "唐诗_卷一.m3u8");
  // Only a playlist has a header; the other two formats begin with their first entry.
  EXPECT_EQ(list_header(ListFormat::m3u), "#EXTM3U\n");
  EXPECT_EQ(list_header(ListFormat::aria2), "");
  EXPECT_EQ(list_header(ListFormat::list), "");
  // A format's name must lead back to the same format, since a command line carries the format by
  // that name.
  for (auto format : {ListFormat::list, ListFormat::aria2, ListFormat::m3u}) {
    EXPECT_EQ(format_named(format_name(format)), format);
  }
  EXPECT_EQ(format_named("M3U"), ListFormat::m3u);
  // m3u8 is the ending of the playlist's file name, not the name of a format. An unknown name
  // gives nullopt, which leaves it to the caller to report it.
  EXPECT_EQ(format_named("m3u8"), std::nullopt);
  EXPECT_EQ(format_named(""), std::nullopt);
}

const std::string Aria2Two =
    "http://a/1.mp3\n dir=书\n out=1.mp3\nhttp://a/2.mp3\n dir=书\n out=2.mp3\n";
const std::string M3uTwo =
    "#EXTM3U\n#EXTINF:-1,书 第1章\nhttp://a/1.mp3\n#EXTINF:-1,书 第2章\nhttp://a/2.mp3\n";

// Puts a carriage return before each line feed, as text saved on Windows has it. The input must
// hold bare line feeds, or the carriage returns would be doubled.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A file read back for --resume: its entries counted in the format asked
// for, or a refusal that says why and leaves the file as it is.
TEST(ListFormatTest, AFileIsCountedInEntriesOfItsOwnFormatOnly) {
  struct {
    const char* name;
    ListFormat asked;
    std::string content;
    // Compared only where a count is expected; the rows with a refusal hold 0 as a filler.
    std::size_t entries;
    std::vector<std::string> says;  // none: counted
  } cases[] = {
      {"list", ListFormat::list, "http://a/1.mp3\nhttp://a/2.mp3\n", 2, {}},
      {"list, empty", ListFormat::list, "", 0, {}},
      {"list of a playlist", ListFormat::list, M3uTwo, 0,
       {"不是 list 格式", "第1行是 #EXTM3U", "--format m3u", "文件未改动"}},
      {"list of an aria2 file", ListFormat::list, Aria2Two, 0,
       {"不是 list 格式", "第2行", "--format aria2"}},
      {"aria2", ListFormat::aria2, Aria2Two, 2, {}},
      {"aria2 from Windows", ListFormat::aria2, crlf(Aria2Two), 2, {}},
      {"aria2 with comments, blank lines and other options", ListFormat::aria2,
       "# 书\n\nhttp://a/1.mp3\n\tout=1.mp3\n  dir=书\n split=2\n\n", 1, {}},
      {"aria2, empty", ListFormat::aria2, "", 0, {}},
      {"aria2 of a list", ListFormat::aria2, "http://a/1.mp3\nhttp://a/2.mp3\n", 0,
       {"不是 aria2 格式", "第1行的地址后没有 dir= 和 out= 行", "--format list"}},
      {"aria2 of a playlist", ListFormat::aria2, M3uTwo, 0, {"不是 aria2 格式", "--format m3u"}},
      {"aria2 whose last entry lost a line", ListFormat::aria2,
       Aria2Two + "http://a/3.mp3\n dir=书\n", 0,
       {"第3项（第7行起）缺少out= 行", "可能没有写完", "文件未改动"}},
      {"aria2 whose last entry is its address alone", ListFormat::aria2,
       Aria2Two + "http://a/3.mp3\n", 0, {"第3项（第7行起）缺少dir= 和 out= 行"}},
      {"aria2 cut inside a line", ListFormat::aria2, Aria2Two + "http://a/3.mp3\n dir=书\n out=3.m",
       0, {"第9行没有行尾"}},
      {"m3u", ListFormat::m3u, M3uTwo, 2, {}},
      {"m3u, a header only", ListFormat::m3u, "#EXTM3U\n", 0, {}},
      {"m3u from Windows, saved again with a byte order mark", ListFormat::m3u,
       "\xEF\xBB\xBF" + crlf(M3uTwo), 2, {}},
      {"m3u without titles", ListFormat::m3u, "#EXTM3U\nhttp://a/1.mp3\n\nhttp://a/2.mp3\n", 2, {}},
      {"m3u whose last entry lost its address", ListFormat::m3u,
       M3uTwo + "#EXTINF:-1,书 第3章\n", 0, {"第6行 #EXTINF 之后没有地址", "文件未改动"}},
      {"m3u cut in its header", ListFormat::m3u, "#EXTM", 0, {"第1行没有行尾"}},
      {"m3u of a list", ListFormat::m3u, "http://a/1.mp3\n", 0,
       {"不是 m3u 格式", "第1行不是 #EXTM3U", "--format list"}},
      {"m3u of an aria2 file", ListFormat::m3u, Aria2Two, 0, {"不是 m3u 格式", "--format aria2"}},
  };
  TempDir dir;
  const auto path = dir.path() / "书.txt";
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    // Binary mode keeps the line ends as the case spells them. The stream is a temporary, closed
    // at the end of this statement, so the bytes are in the file before it is read back. A case
    // without content makes no file, and a missing path must count as zero entries.
    if (!c.content.empty()) std::ofstream(path, std::ios::binary) << c.content;
    if (c.says.empty()) {
      EXPECT_EQ(count_entries(path, c.asked), c.entries) << c.name;
      continue;
    }
    // The report is searched part by part, so the wording between the parts can change without
    // breaking the test.
    const std::string report =
        testing::failure_of([&] { count_entries(path, c.asked); }, FailureKind::file);
    EXPECT_NE(report.find("书.txt"), std::string::npos) << c.name << ": " << report;
    for (const auto& part : c.says) {
      EXPECT_NE(report.find(part), std::string::npos) << c.name << ": " << report;
    }
    EXPECT_EQ(read_file(path), c.content) << c.name << ": the file was changed";
  }
}

// A writer that puts the first few bytes and then fails, as a full disk does.
PutBytes full_after(std::size_t bytes) {
  return [bytes](std::FILE* file, std::string_view text) {
    std::fwrite(text.data(), 1, std::min(bytes, text.size()), file);
    // Set after fwrite, which may change errno itself, so that a caller looking at errno on false
    // finds the full disk.
    errno = ENOSPC;
    return false;
  };
}

TEST(ListFormatTest, APlaylistHasItsHeaderOnceAndAnEntryGoesWholeOrNotAtAll) {
  TempDir dir;
  const auto playlist = dir.path() / "书.m3u8";
  std::ostringstream stream;
  // With no output name the list goes to a file named after the title in the current directory,
  // which in_dir makes the same path as playlist.
  const AddressList to_file(std::nullopt, stream, put_bytes, ListFormat::m3u);
  // The header goes with the first entry: a new file that cannot take it is
  // no file at all.
  const AddressList failing(std::nullopt, stream, full_after(12), ListFormat::m3u);
  // The current directory belongs to the whole process, so it is put back after the append.
  // Appends meant to fail are wrapped in failure_of inside the callback, so that control returns
  // here to do it.
  const auto in_dir = [&](auto&& append) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    append();
    std::filesystem::current_path(before);
  };
  // The writer lets 12 bytes through. The header takes 8 of them, so the failure leaves more than
  // nothing behind for the append to clear away.
  in_dir([&] {
    testing::failure_of([&] { failing.append("http://a/1.mp3", "书", {1, 2}); }, FailureKind::file);
  });
  EXPECT_FALSE(std::filesystem::exists(playlist));
  in_dir([&] { to_file.append("http://a/1.mp3", "书", {1, 2}); });
  in_dir([&] {
    testing::failure_of([&] { failing.append("http://a/2.mp3", "书", {2, 2}); }, FailureKind::file);
  });
  // The bytes that got through before the second failure must have been taken back, leaving just
  // the first entry.
  EXPECT_EQ(read_file(playlist), "#EXTM3U\n#EXTINF:-1,书 第1章\nhttp://a/1.mp3\n");
  // If part of the failed entry were still there, this one would be joined to it and the
  // comparison with M3uTwo would fail.
  in_dir([&] { to_file.append("http://a/2.mp3", "书", {2, 2}); });
  EXPECT_EQ(read_file(playlist), M3uTwo);

  // An empty file is a new one.
  const auto chosen = dir.path() / "chosen.m3u";
  std::ofstream(chosen, std::ios::binary).close();
  const AddressList to_chosen(chosen.string(), stream, put_bytes, ListFormat::m3u);
  to_chosen.append("http://a/1.mp3", "书", {1, 2});
  to_chosen.append("http://a/2.mp3", "书", {2, 2});
  EXPECT_EQ(read_file(chosen), M3uTwo);

  const AddressList to_stream(std::string("-"), stream, put_bytes, ListFormat::m3u);
  to_stream.append("http://a/1.mp3", "书", {1, 2});
  to_stream.append("http://a/2.mp3", "书", {2, 2});
  // The same stream was handed to the lists that write to files, so this equality also shows that
  // they put nothing into it.
  EXPECT_EQ(stream.str(), M3uTwo);
}

}  // namespace
}  // namespace audiolist
