// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The download pass against a list that stops taking lines part-way, as on a
// full disk: in process, with a writer that fails, then the way on the report
// advises, run as given once there is room again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sstream>

#include "base/failure.h"
#include "dialogue/dialogue.h"
#include "list/address_list.h"
#include "report_text.h"
#include "net/http.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::TestSite;
using Args = std::vector<std::string>;

std::string audio(const std::string& id, std::size_t chapter) {
  return "http://cdn.books.localhost/" + id + "/" + std::to_string(chapter) + ".mp3";
}

// A writer that puts half of its `failing`th entry (counted from 1 over the
// run) and then fails as a full disk does; every other entry goes whole.
PutBytes full_at(std::size_t failing) {
  auto calls = std::make_shared<std::size_t>(0);
  return [calls, failing](std::FILE* file, std::string_view bytes) {
    if (++*calls != failing) return put_bytes(file, bytes);
    std::fwrite(bytes.data(), 1, bytes.size() / 2, file);
    std::fflush(file);
    errno = ENOSPC;
    return false;
  };
}

class ListFailureTest : public ::testing::Test {
 protected:
  void serve_book(const std::string& id, std::size_t chapters) {
    site.serve_page("/books/" + id + ".html",
                    testing::book_page("书" + id, testing::chapter_list(static_cast<int>(chapters))));
    for (std::size_t i = 0; i < chapters; ++i) {
      site.serve_page("/down/?" + id + "-" + std::to_string(i) + ".html",
                      testing::chapter_page(audio(id, i + 1)));
    }
  }

  TestSite site;
  TempDir work;
  CurlGlobal curl;
};

TEST_F(ListFailureTest, AFullListKeepsWholeEntriesAndTheWayOnCompletesIt) {
  serve_book("5", 8);
  serve_book("6", 4);
  struct {
    const char* name;
    Args options;  // -o and the ids are added
    Args ids;      // none: the dialogue, for book 5
    std::size_t failing;  // the entry, counted over the run, that finds the disk full
  } cases[] = {
      {"dialogue", {}, {}, 3},
      {"dialogue with jobs", {"--jobs", "4"}, {}, 3},
      {"unattended with jobs", {"--jobs", "4"}, {"5"}, 6},
      {"the first line", {"--jobs", "2"}, {"5"}, 1},
      {"the last line", {}, {"5"}, 8},
      {"a range with jobs", {"--from", "3", "--to", "7", "--jobs", "3"}, {"5"}, 2},
      {"two books in one file", {"--jobs", "4"}, {"5", "6"}, 10},
  };
  for (const ListFormat format : {ListFormat::list, ListFormat::aria2, ListFormat::m3u}) {
    const std::string format_text(format_name(format));
    for (const auto& c : cases) {
      const std::string name = format_text + ", " + c.name;
      // What the list holds at the end: the range of each book given, an entry a chapter.
      // The plain list is asked for as a user does: by no option at all.
      const Args asked =
          format == ListFormat::list ? Args{} : Args{"--format", format_text};
      Args options_given = {"audiolist"};
      options_given.insert(options_given.end(), asked.begin(), asked.end());
      options_given.insert(options_given.end(), c.options.begin(), c.options.end());
      const Options given = parse_options(options_given);
      const Args books = c.ids.empty() ? Args{"5"} : c.ids;
      std::vector<std::string> entries;
      for (const auto& id : books) {
        const std::size_t count = id == "5" ? 8 : 4;
        const std::size_t last = std::min<std::size_t>(given.to.value_or(99), count);
        for (std::size_t n = given.from; n <= last; ++n) {
          entries.push_back(list_entry(format, audio(id, n), "书" + id, {n, count}));
        }
      }
      const std::string header(list_header(format));
      std::string before = c.failing > 1 ? header : "";
      for (std::size_t i = 0; i + 1 < c.failing; ++i) before += entries[i];
      std::string complete = header;
      for (const auto& entry : entries) complete += entry;

      std::string file_name = name;
      // the way on is split at spaces below
      std::replace_if(file_name.begin(), file_name.end(),
                      [](char ch) { return ch == ' ' || ch == ','; }, '_');
      const auto path = work.path() / (file_name + ".txt");
      Args args = {"audiolist", "-o", path.string()};
      args.insert(args.end(), asked.begin(), asked.end());
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), c.ids.begin(), c.ids.end());
      const Options options = parse_options(args);
      std::ostringstream out;
      std::ostringstream err;
      std::ostringstream stream;
      const AddressList failing(options.output, stream, full_at(c.failing), options.format);
      std::string report;
      if (c.ids.empty()) {
        std::istringstream in("5\n1\n\n");
        try {
          doit(in, out, err, {site.base_url()}, options, failing);
          ADD_FAILURE() << name << ": no failure";
        } catch (const Failure& failure) {
          EXPECT_EQ(failure.exit_status(), 4) << name;
          report = failure.what();
        }
      } else {
        EXPECT_EQ(download_books(out, err, {site.base_url()}, options, failing), 4) << name;
        report = err.str();
      }
      EXPECT_EQ(read_file(path), before) << name << ": " << report;
      EXPECT_NE(report.find("无法写入文件"), std::string::npos) << name << ": " << report;
      const std::string unit = format == ListFormat::list ? "行" : "章";
      EXPECT_NE(report.find("列表文件现有" + std::to_string(c.failing - 1) + unit),
                std::string::npos)
          << name << ": " << report;

      // Room again: the command the report gives, as it stands.
      Args next = testing::advised_command(report);
      ASSERT_FALSE(next.empty()) << name << ": " << report;
      EXPECT_EQ(next.front(), "audiolist") << name;
      const Options resumed = parse_options(next);
      EXPECT_TRUE(resumed.resume) << name;
      EXPECT_EQ(resumed.jobs, given.jobs) << name;
      EXPECT_EQ(resumed.format, format) << name;
      EXPECT_EQ(resumed.book_ids, books) << name;
      std::ostringstream out2;
      std::ostringstream err2;
      const AddressList list(resumed.output, stream, put_bytes, resumed.format);
      EXPECT_EQ(download_books(out2, err2, {site.base_url()}, resumed, list), 0)
          << name << ": " << err2.str();
      EXPECT_EQ(read_file(path), complete) << name << ": every address once, in order";
      EXPECT_EQ(stream.str(), "") << name;
    }
  }
}

}  // namespace
}  // namespace audiolist
