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
#include "program_runner.h"
#include "site/http.h"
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

// A writer that puts half of its `failing`th line (counted from 1 over the
// run) and then fails as a full disk does; every other line goes whole.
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

TEST_F(ListFailureTest, AFullListKeepsWholeLinesAndTheWayOnCompletesIt) {
  serve_book("5", 8);
  serve_book("6", 4);
  struct {
    const char* name;
    Args options;  // -o and the ids are added
    Args ids;      // none: the dialogue, for book 5
    std::size_t failing;  // the line, counted over the run, that finds the disk full
  } cases[] = {
      {"dialogue", {}, {}, 3},
      {"dialogue with jobs", {"--jobs", "4"}, {}, 3},
      {"unattended with jobs", {"--jobs", "4"}, {"5"}, 6},
      {"the first line", {"--jobs", "2"}, {"5"}, 1},
      {"the last line", {}, {"5"}, 8},
      {"a range with jobs", {"--from", "3", "--to", "7", "--jobs", "3"}, {"5"}, 2},
      {"two books in one file", {"--jobs", "4"}, {"5", "6"}, 10},
  };
  for (const auto& c : cases) {
    // What the list holds at the end: the range of each book given.
    const Options given = parse_options([&] {
      Args args = {"audiolist"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      return args;
    }());
    const Args books = c.ids.empty() ? Args{"5"} : c.ids;
    std::vector<std::string> lines;
    for (const auto& id : books) {
      const std::size_t last = std::min<std::size_t>(given.to.value_or(99), id == "5" ? 8 : 4);
      for (std::size_t n = given.from; n <= last; ++n) lines.push_back(audio(id, n) + "\n");
    }
    std::string before;
    for (std::size_t i = 0; i + 1 < c.failing; ++i) before += lines[i];
    std::string complete;
    for (const auto& line : lines) complete += line;

    std::string name = c.name;
    std::replace(name.begin(), name.end(), ' ', '_');  // the way on is split at spaces below
    const auto path = work.path() / (name + ".txt");
    Args args = {"audiolist", "-o", path.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    const Options options = parse_options(args);
    std::ostringstream out;
    std::ostringstream err;
    std::ostringstream stream;
    const AddressList failing(options.output, stream, full_at(c.failing));
    std::string report;
    if (c.ids.empty()) {
      std::istringstream in("5\n1\n\n");
      try {
        doit(in, out, err, site.base_url(), options, failing);
        ADD_FAILURE() << c.name << ": no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.exit_status(), 4) << c.name;
        report = failure.what();
      }
    } else {
      EXPECT_EQ(download_books(out, err, site.base_url(), options, failing), 4) << c.name;
      report = err.str();
    }
    EXPECT_EQ(read_file(path), before) << c.name << ": " << report;
    EXPECT_NE(report.find("无法写入文件"), std::string::npos) << c.name << ": " << report;
    EXPECT_NE(report.find("列表文件现有" + std::to_string(c.failing - 1) + "行"), std::string::npos)
        << c.name << ": " << report;

    // Room again: the command the report gives, as it stands.
    Args next = testing::advised_command(report);
    ASSERT_FALSE(next.empty()) << c.name << ": " << report;
    EXPECT_EQ(next.front(), "audiolist") << c.name;
    const Options resumed = parse_options(next);
    EXPECT_TRUE(resumed.resume) << c.name;
    EXPECT_EQ(resumed.jobs, given.jobs) << c.name;
    EXPECT_EQ(resumed.book_ids, books) << c.name;
    std::ostringstream out2;
    std::ostringstream err2;
    const AddressList list(resumed.output, stream);
    EXPECT_EQ(download_books(out2, err2, site.base_url(), resumed, list), 0)
        << c.name << ": " << err2.str();
    EXPECT_EQ(read_file(path), complete) << c.name << ": every address once, in order";
    EXPECT_EQ(stream.str(), "") << c.name;
  }
}

}  // namespace
}  // namespace audiolist
