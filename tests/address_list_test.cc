// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "list/address_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/failure.h"
#include "failure_of.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::read_file;
using testing::TempDir;

// A slash, a backslash and a colon each become one underscore, and all else stays, blanks, ? and *
// among them. "../.." turns into ".._..", which has no separator left and so names a file rather
// than a way up the tree. An empty title stays empty.
TEST(AddressListTest, FileNameFormReplacesSeparatorsOnly) {
  struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"三体", "三体"},
      {"", ""},
      {"a/b\\c:d", "a_b_c_d"},
      {"../..", ".._.."},
      {" 空格 与?*", " 空格 与?*"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_form(c.title), c.name) << c.title;
}

TEST(AddressListTest, LongPathFormLiftsTheWindowsPathLimit) {
  struct {
    std::wstring path;
    std::wstring long_form;
  } cases[] = {
      {L"C:\\书\\三体下载地址.txt", L"\\\\?\\C:\\书\\三体下载地址.txt"},
      {L"d:/a/b.txt", L"\\\\?\\d:\\a\\b.txt"},
      {L"\\\\server\\share\\b.txt", L"\\\\?\\UNC\\server\\share\\b.txt"},
      {L"\\\\?\\C:\\b.txt", L"\\\\?\\C:\\b.txt"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      {L"a\\b.txt", L"a\\b.txt"},
      {L"C:b.txt", L"C:b.txt"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(long_path_form(c.path) == c.long_form)
        << std::filesystem::path(c.path).string() << " -> "
        << std::filesystem::path(long_path_form(c.path)).string();
  }
}

// The second append has to add to the file rather than start it anew, and list_path has to give
// the same path for the same title both times.
TEST(AddressListTest, AppendsLinesAndCreatesTheFileOnce) {
  TempDir dir;
  const auto path = dir.path() / "三体下载地址.txt";
  append_lines(list_path(dir.path(), "三体"), "http://a/1.mp3\n");
  EXPECT_EQ(read_file(path), "http://a/1.mp3\n");
  append_lines(list_path(dir.path(), "三体"), "http://a/2.mp3\n");
  EXPECT_EQ(read_file(path), "http://a/1.mp3\nhttp://a/2.mp3\n");
  // The distance to a default-made iterator, which is the end, counts the directory's entries: one
  // means nothing else was left beside the list.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// An empty title leaves the suffix alone as the name. In "../a/b\c:d" the four separators become
// underscores, so the file lands in the directory itself and not above it.
TEST(AddressListTest, TitlesBecomeOneNameInTheDirectory) {
  TempDir dir;
  append_lines(list_path(dir.path(), ""), "x\n");
  append_lines(list_path(dir.path(), "../a/b\\c:d"), "y\n");
  EXPECT_EQ(read_file(dir.path() / "下载地址.txt"), "x\n");
  EXPECT_EQ(read_file(dir.path() / ".._a_b_c_d下载地址.txt"), "y\n");
}

TEST(AddressListTest, FilesThatCannotBeWrittenFailWithTheirNameAndReason) {
  TempDir dir;
  // A directory that already has the list's name makes opening it for writing fail with EISDIR;
  // the title of 300 letters is longer than a file name may be.
  std::filesystem::create_directory(dir.path() / "占用下载地址.txt");
  struct {
    std::string title;
    std::string reason;
  } cases[] = {
      {std::string(300, 'x'), std::strerror(ENAMETOOLONG)},
      {"占用", std::strerror(EISDIR)},
  };
  for (const auto& c : cases) {
    try {
      append_lines(list_path(dir.path(), c.title), "x\n");
      // Records the failure without leaving the loop, so the other case still runs.
      ADD_FAILURE() << "no failure for " << c.title;
    } catch (const Failure& failure) {
      const std::string report = failure.what();
      EXPECT_EQ(failure.kind(), FailureKind::file);
      EXPECT_NE(report.find(file_name_form(c.title) + "下载地址.txt"), std::string::npos) << report;
      EXPECT_NE(report.find(c.reason), std::string::npos) << report;
    }
  }
}

TEST(AddressListTest, FullDiskIsReportedNotLost) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  // Writes to /dev/full fail with ENOSPC. The link has the name list_path gives, so the text takes
  // the ordinary way to the device.
  std::filesystem::create_symlink("/dev/full", dir.path() / "满下载地址.txt");
  try {
    append_lines(list_path(dir.path(), "满"), "http://a/1.mp3\n");
    ADD_FAILURE() << "writing to a full device succeeded";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find(std::strerror(ENOSPC)), std::string::npos)
        << failure.what();
  }
}

// Writers that fail as a full disk does: before any byte, part-way through
// the text, or only when the bytes are flushed.
PutBytes failing_writer(std::size_t put_first) {
  // The count is captured by value because the writer outlives this call. With 7 and a line of 15
  // bytes it puts 7 and fails; with 15 it puts them all and still fails, as a flush would.
  return [put_first](std::FILE* file, std::string_view bytes) {
    const std::size_t part = std::min(put_first, bytes.size());
    if (part > 0 && std::fwrite(bytes.data(), 1, part, file) != part) return false;
    // Set after fwrite, which may change errno itself; the report takes its reason from here.
    errno = ENOSPC;
    return false;
  };
}

// After a failed append the file holds exactly the bytes it had: one that was not there is gone
// again, while one that was there but empty stays, empty.
TEST(AddressListTest, ALineThatCannotBeWrittenWholeIsTakenBack) {
  const std::string line = "http://a/2.mp3\n";
  struct {
    const char* name;
    std::optional<std::string> before;  // none: no file yet
    std::size_t put_first;              // bytes the writer puts before it fails
  } cases[] = {
      {"nothing written, new file", {}, 0},
      {"part written, new file", {}, 7},
      {"part written, after lines", "http://a/1.mp3\n", 7},
      {"all but the line end, after lines", "http://a/1.mp3\n", line.size() - 1},
      {"all written, flush fails", "http://a/1.mp3\n", line.size()},
      {"part written, empty file", "", 3},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "list.txt";
    if (c.before) std::ofstream(path, std::ios::binary) << *c.before;
    const std::string report = testing::failure_of(
        [&] { append_lines(path, line, failing_writer(c.put_first)); }, FailureKind::file);
    EXPECT_NE(report.find("list.txt"), std::string::npos) << c.name << ": " << report;
    EXPECT_NE(report.find(std::generic_category().message(ENOSPC)), std::string::npos)
        << c.name << ": " << report;
    // The report would say 未能去掉 (could not be removed) if part of the line had stayed.
    EXPECT_EQ(report.find("未能去掉"), std::string::npos) << c.name << ": " << report;
    if (c.before) {
      EXPECT_EQ(read_file(path), *c.before) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
    // Once there is room the list goes on from whole lines.
    append_lines(path, line);
    EXPECT_EQ(read_file(path), c.before.value_or("") + line) << c.name;
    EXPECT_EQ(count_entries(path, ListFormat::list), c.before && !c.before->empty() ? 2u : 1u) << c.name;
  }
}

TEST(AddressListTest, ListGoesToItsFileTheTitlesFileOrAStream) {
  TempDir dir;
  const auto chosen = dir.path() / "选定 list.txt";
  // In C++20 u8string gives char8_t, so the bytes are copied over into a std::string: the name
  // reaches AddressList as UTF-8 on every platform.
  const std::u8string chosen_u8 = chosen.u8string();
  const std::string chosen_text(chosen_u8.begin(), chosen_u8.end());
  std::ostringstream stream;
  const AddressList to_file(chosen_text, stream);
  const AddressList to_stream(std::string("-"), stream);
  to_file.append("http://a/1.mp3", "书一");
  to_file.append("http://b/1.mp3", "书二");
  EXPECT_EQ(read_file(chosen), "http://a/1.mp3\nhttp://b/1.mp3\n");
  // 书三 was not appended, yet the count is 2: with a chosen file the title plays no part in what is
  // counted.
  EXPECT_EQ(to_file.listed("书三"), 2u) << "one file for every title";
  EXPECT_TRUE(to_file.is_shared_file());

  to_stream.append("http://a/1.mp3", "书一");
  EXPECT_EQ(stream.str(), "http://a/1.mp3\n");
  EXPECT_TRUE(to_stream.is_stream());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "the stream touched no file";

  // The writer puts "http" and fails, so those four bytes have to be taken back from behind two
  // whole lines.
  const AddressList failing(chosen_text, stream, failing_writer(4));
  testing::failure_of([&] { failing.append("http://c/1.mp3", "书"); }, FailureKind::file);
  EXPECT_EQ(read_file(chosen), "http://a/1.mp3\nhttp://b/1.mp3\n");
}

TEST(AddressListTest, CountsWholeLinesAndRefusesAFileItDidNotEnd) {
  TempDir dir;
  const auto path = dir.path() / "书下载地址.txt";
  struct {
    std::string content;  // none written when empty and `exists` is false
    bool exists;
    std::size_t lines;
    const char* failure;
  } cases[] = {
      {"", false, 0, nullptr},
      {"", true, 0, nullptr},
      {"a\n", true, 1, nullptr},
      {"a\r\nb\r\n", true, 2, nullptr},
      {"\n\n\n", true, 3, nullptr},
      {std::string(100000, 'x') + "\n" + std::string(70000, 'y') + "\n", true, 2, nullptr},
      {"a\nb", true, 0, "第2行没有行尾"},
      {"a\r", true, 0, "第1行没有行尾"},
      {"a\r\nb\r\nhttp://half", true, 0, "第3行没有行尾"},
  };
  for (const auto& c : cases) {
    // The cases share one path, and the first needs no file there; remove does not mind when there
    // is none.
    std::filesystem::remove(path);
    if (c.exists) std::ofstream(path, std::ios::binary) << c.content;
    const auto shown = ::testing::PrintToString(c.content.substr(0, 20));
    if (c.failure == nullptr) {
      EXPECT_EQ(count_entries(list_path(dir.path(), "书"), ListFormat::list), c.lines) << shown;
      continue;
    }
    try {
      count_entries(list_path(dir.path(), "书"), ListFormat::list);
      ADD_FAILURE() << "no failure for " << shown;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::file);
      EXPECT_NE(std::string(failure.what()).find(c.failure), std::string::npos) << failure.what();
      EXPECT_NE(std::string(failure.what()).find("书下载地址.txt"), std::string::npos);
    }
    EXPECT_EQ(read_file(path), c.content) << "the file was changed";
  }
}

// Opening a FIFO to read waits until someone writes, and here no one does, so a count that simply
// opened the file would hang this test. Both kinds have to be turned away as 不是普通文件, not a regular
// file.
TEST(AddressListTest, ListsThatCannotBeCountedFailWithoutWaiting) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "目录下载地址.txt");
  const auto fifo = dir.path() / "管道下载地址.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* title : {"目录", "管道"}) {
    try {
      count_entries(list_path(dir.path(), title), ListFormat::list);
      ADD_FAILURE() << "no failure for " << title;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::file);
      EXPECT_NE(std::string(failure.what()).find("不是普通文件"), std::string::npos)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace audiolist
