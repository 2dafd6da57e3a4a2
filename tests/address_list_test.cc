#include "address_list.h"

#include <gtest/gtest.h>

#include "failure.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::read_file;
using testing::TempDir;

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

TEST(AddressListTest, AppendsLinesAndCreatesTheFileOnce) {
  TempDir dir;
  const auto path = dir.path() / "三体下载地址.txt";
  append_to_list(dir.path(), "http://a/1.mp3\n", "三体");
  EXPECT_EQ(read_file(path), "http://a/1.mp3\n");
  append_to_list(dir.path(), "http://a/2.mp3\n", "三体");
  EXPECT_EQ(read_file(path), "http://a/1.mp3\nhttp://a/2.mp3\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AddressListTest, TitlesBecomeOneNameInTheDirectory) {
  TempDir dir;
  append_to_list(dir.path(), "x\n", "");
  append_to_list(dir.path(), "y\n", "../a/b\\c:d");
  EXPECT_EQ(read_file(dir.path() / "下载地址.txt"), "x\n");
  EXPECT_EQ(read_file(dir.path() / ".._a_b_c_d下载地址.txt"), "y\n");
}

TEST(AddressListTest, FilesThatCannotBeWrittenFailWithTheirNameAndReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "占用下载地址.txt");
  struct {
    std::string title;
    std::string reason;
  } cases[] = {
      {std::string(300, 'x'), "File name too long"},
      {"占用", "Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      append_to_list(dir.path(), "x\n", c.title);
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
  std::filesystem::create_symlink("/dev/full", dir.path() / "满下载地址.txt");
  try {
    append_to_list(dir.path(), "http://a/1.mp3\n", "满");
    ADD_FAILURE() << "writing to a full device succeeded";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find("No space left on device"), std::string::npos)
        << failure.what();
  }
}

}  // namespace
}  // namespace audiolist
