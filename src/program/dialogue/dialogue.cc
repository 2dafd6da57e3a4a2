// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "dialogue/dialogue.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "list/address_list.h"
#include "console/console.h"
#include "stop/stop_requests.h"
#include "base/failure.h"
#include "base/text.h"
#include "dialogue/way_on.h"
#include "html/libxml_release.h"
#include "site/readers.h"
#include "site/site_address.h"

namespace audiolist {
namespace {

// The line that tells of a retry.
std::string retry_line(const Retry& retry) {
  return "第" + std::to_string(retry.number) + "/" + std::to_string(retry.of) + "次重试，" +
         seconds_text(retry.wait) + "秒后：" + retry.url + "：" + retry.reason;
}

// The site as one run reads it: name lookups shared, retries and the
// courtesy gap as the options ask.
class SiteRun {
 public:
  SiteRun(const SiteSettings& settings, const Options& options, std::ostream& err)
      : pace_(options.delay, options.jobs > 1 ? Pace::From::start : Pace::From::end),
        site_{settings.base_url, {}} {
    site_.retrieval.dns = &dns_;
    site_.retrieval.retries = options.retries;
    site_.retrieval.backoff_base = settings.backoff_base;
    site_.retrieval.on_retry = [&err](const Retry& retry) { say(err, retry_line(retry)); };
    site_.retrieval.pace = &pace_;
  }
  SiteRun(const SiteRun&) = delete;
  SiteRun& operator=(const SiteRun&) = delete;
  const Site& site() const { return site_; }
  // The one decoder every chapter page is read with (pages are read on this
  // thread alone), made for the first: a system without GBK fails there.
  GbkDecoder& decoder() {
    if (!decoder_) decoder_.emplace();
    return *decoder_;
  }

 private:
  DnsCache dns_;
  Pace pace_;
  Site site_;
  std::optional<GbkDecoder> decoder_;
};

// What a list holds, as its report names it: lines of a plain list, chapters
// (entries) of the other formats.
std::string held(const AddressList& list, std::size_t count) {
  return std::to_string(count) + (list.format() == ListFormat::list ? "行" : "章");
}

// Chapter indexes [first, end) that a pass visits.
struct Chapters {
  std::size_t first = 0;
  std::size_t end = 0;
};

// The options' range clipped to the book and, when resuming, moved past the
// lines the list holds already. Books that share one file (-o FILE) take
// their lines from it in turn: `shared_left` keeps what the books before this
// one left over.
Chapters chapters_to_visit(const Options& options, const BookLookup& book, const AddressList& list,
                           std::optional<std::size_t>& shared_left, std::ostream& out) {
  Chapters chapters;
  chapters.end = options.to ? std::min(*options.to, book.total) : book.total;
  chapters.first = std::min(options.from - 1, chapters.end);
  if (options.resume) {
    std::size_t listed = 0;
    if (list.is_shared_file()) {
      if (!shared_left) shared_left = list.listed(book.title);
      listed = *shared_left;
    } else {
      listed = list.listed(book.title);
    }
    const std::size_t left = chapters.end - chapters.first;
    if (shared_left) *shared_left -= std::min(listed, left);
    if (listed >= left) {
      chapters.first = chapters.end;
      say(out, "续传：列表文件已有" + held(list, listed) + "，没有要下载的章节");
    } else {
      chapters.first += listed;
      say(out, "续传：列表文件已有" + held(list, listed) + "，从第" +
                   std::to_string(chapters.first + 1) + "章开始");
    }
  }
  return chapters;
}

// One chapter's audio address from the site. Kept apart from the append to
// the list, which must follow chapter order.
std::string retrieve_chapter(SiteRun& run, std::size_t chapter, const std::string& bookId,
                             std::ostream& out, const PageSource& source) {
  say(out, "下载" + std::to_string(chapter + 1) + "章");
  return get_chapter_url(run.site(), chapter, bookId, out, run.decoder(), source);
}

// The report of a failure, told how far the list got and how to go on:
// `book_ids` are the books the way on must name, and `chapter` (from 0) the
// one that failed, where the list is a stream that goes on from there.
Failure with_way_on(const Failure& failure, const Options& options,
                    const std::vector<std::string>& book_ids, const AddressList& list,
                    std::string_view title, std::size_t chapter) {
  std::string so_far;
  Options next = options;
  if (list.is_stream()) {
    next.from = chapter + 1;
  } else {
    try {
      so_far = "列表文件现有" + held(list, list.listed(title)) + "；";
    } catch (const std::exception&) {
      // The count is a help to the user; the failure itself is what must be told.
    }
  }
  return Failure(failure.kind(), std::string(failure.what()) + "（" + so_far + "继续：" +
                                     continue_command(next, book_ids) + "）");
}

// The books a way on names: after a failure of this book, and after a stop,
// which leaves the books still to come undone too.
struct WayOnIds {
  std::vector<std::string> failed;
  std::vector<std::string> stopped;
};

void download_pass(SiteRun& run, const Options& options, const std::string& bookId,
                   const BookLookup& book, std::ostream& out, const AddressList& list,
                   const WayOnIds& way_on_ids, std::optional<std::size_t>& shared_left) {
  const Site& site = run.site();
  const Chapters chapters = chapters_to_visit(options, book, list, shared_left, out);
  say(out, "开始下载");
  // With jobs, pages are fetched ahead; each is still read, told and written
  // at its turn, so what the user sees is the same as one at a time.
  std::vector<std::string> addresses;
  for (std::size_t chapter = chapters.first; chapter < chapters.end; ++chapter) {
    addresses.push_back(chapter_page_url(site.base_url, chapter, bookId));
  }
  Retrievals pages(std::move(addresses), options.jobs, site.retrieval);
  const PageSource source = [&pages](const std::string& address) { return pages.take(address); };
  for (std::size_t chapter = chapters.first; chapter < chapters.end; ++chapter) {
    try {
      // A stop while the last address was written takes effect before the next.
      throw_if_stopped();
      const std::string url = retrieve_chapter(run, chapter, bookId, out, source);
      // Numbered in the book, whatever the range: lists of parts of a book
      // put their files side by side.
      list.append(url, book.title, {chapter + 1, book.total});
    } catch (const Failure& failure) {
      const bool stopped = failure.kind() == FailureKind::stopped;
      throw with_way_on(failure, options, stopped ? way_on_ids.stopped : way_on_ids.failed, list,
                        book.title, chapter);
    }
  }
}

void show_book(std::ostream& out, const BookLookup& book) {
  say(out, "书籍名称:" + printable(book.title));
  say(out, "共" + std::to_string(book.total) + "章");
}

// A stop is no error: its line says what it is.
void report(std::ostream& err, const Failure& failure) {
  std::cout.flush();
  err << (failure.kind() == FailureKind::stopped ? "" : "错误：") << failure.what() << std::endl;
}

void report(std::ostream& err, std::string_view what) {
  std::cout.flush();
  err << "错误：" << what << std::endl;
}

}  // namespace

void doit(std::istream& in, std::ostream& out, std::ostream& err, const SiteSettings& site,
          const Options& options, const AddressList& list) {
  Answers answers(in);
  doit(answers, out, err, site, options, list);
}

void doit(Answers& answers, std::ostream& out, std::ostream& err, const SiteSettings& site,
          const Options& options, const AddressList& list) {
  std::string bookId;
  BookLookup book;

  SiteRun run(site, options, err);
  std::string isRight = "2";
  while (isRight == "2") {
    say(out, "输入书籍id:");
    // Up brings back the ids typed before.
    bookId = answers.line("输入书籍id:", true);
    book = get_directory(run.site(), bookId, out);
    show_book(out, book);
    say(out, "输入1开始下载，输入2重新输入id");
    isRight = answers.line("输入1开始下载，输入2重新输入id");
  }

  std::optional<std::size_t> shared_left;
  {
    // At the prompts Ctrl+C ends the program as it always does: nothing is
    // written there that a report could tell about.
    const StopRequests stops;
    download_pass(run, options, bookId, book, out, list, {{bookId}, {bookId}}, shared_left);
  }
  say(out, "下载完成回车退出");
  answers.line("下载完成回车退出");
}

int download_books(std::ostream& out, std::ostream& err, const SiteSettings& site,
                   const Options& options, const AddressList& list) {
  SiteRun run(site, options, err);
  const StopRequests stops;
  std::optional<int> first_failure;
  std::size_t done = 0;
  std::optional<std::size_t> shared_left;
  for (auto book_at = options.book_ids.begin(); book_at != options.book_ids.end(); ++book_at) {
    const std::string& bookId = *book_at;
    int status = 0;
    // In one shared file the books after a failed one would stand in the
    // middle of its list: the run ends there, and the way on names every book.
    // A stop leaves this book and the ones after it to do; a stream's way on
    // starts from a chapter of this book, which it alone can name.
    const bool shared = list.is_shared_file();
    WayOnIds way_on_ids;
    way_on_ids.failed = shared ? options.book_ids : std::vector<std::string>{bookId};
    way_on_ids.stopped = shared ? options.book_ids
                         : list.is_stream()
                             ? std::vector<std::string>{bookId}
                             : std::vector<std::string>(book_at, options.book_ids.end());
    try {
      BookLookup book;
      try {
        book = get_directory(run.site(), bookId, out);
      } catch (const Failure& failure) {
        // A lookup lists nothing: only books before it in a shared file need a
        // way on after a failure; after a stop, so do this one and the rest.
        const bool stopped = failure.kind() == FailureKind::stopped;
        if ((!shared && !stopped) || failure.kind() == FailureKind::output) throw;
        const std::vector<std::string> ids =
            stopped && list.is_stream() ? std::vector<std::string>(book_at, options.book_ids.end())
            : stopped                   ? way_on_ids.stopped
                                        : way_on_ids.failed;
        throw Failure(failure.kind(), std::string(failure.what()) + "（继续：" +
                                          continue_command(options, ids) + "）");
      }
      show_book(out, book);
      download_pass(run, options, bookId, book, out, list, way_on_ids, shared_left);
      say(out, "书籍" + bookId + "下载完成");
    } catch (const Failure& failure) {
      // With standard output gone, the next book could tell nobody anything;
      // a stop ends the whole run.
      if (failure.kind() == FailureKind::output || failure.kind() == FailureKind::stopped) throw;
      report(err, failure);
      status = failure.exit_status();
    } catch (const std::exception& error) {
      report(err, error.what());
      status = 1;
    }
    if (status == 0) {
      ++done;
    } else {
      if (!first_failure) first_failure = status;
      if (shared) break;
    }
  }
  if (options.book_ids.size() > 1) {
    say(out, "共" + std::to_string(options.book_ids.size()) + "本书：" +
                 std::to_string(done) + "本完成，" +
                 std::to_string(options.book_ids.size() - done) + "本失败");
  }
  return first_failure.value_or(0);
}

namespace {

// The program but for the console's last word; `unattended` tells whether
// book ids came on the command line, `stop` what stopped the run (0: nothing).
int run_with(int argc, char** argv, const SiteSettings& settings, bool& unattended, int& stop) {
  try {
    prepare_console();
    if (auto problem = libxml::version_problem()) throw std::runtime_error(*problem);
    const Options options = parse_options(command_line(argc, argv));
    if (options.help) {
      std::string text = usage_text();
      if (!text.empty() && text.back() == '\n') text.pop_back();
      say(std::cout, text);
      return 0;
    }
    SiteSettings site = settings;
    if (options.site) site.base_url = *options.site;
    if (options.version) {
      say(std::cout, version_text(site.base_url));
      return 0;
    }
    unattended = !options.book_ids.empty();
    // With the list on standard output, everything else the program says goes
    // to standard error.
    std::ostream& out = options.output == "-" ? std::cerr : std::cout;
    const AddressList list(options.output, std::cout, put_bytes, options.format);
    bypass_proxy(site.base_url);
    CurlGlobal curl;
    if (unattended) return download_books(out, std::cerr, site, options, list);
    Answers answers = Answers::standard_input();
    doit(answers, out, std::cerr, site, options, list);
    return 0;
  } catch (const Failure& failure) {
    report(std::cerr, failure);
    if (failure.kind() == FailureKind::stopped) stop = stop_request();
    return failure.exit_status();
  } catch (const std::exception& error) {
    report(std::cerr, error.what());
    return 1;
  }
}

}  // namespace

int run_program(int argc, char** argv, const SiteSettings& settings) {
  bool unattended = false;
  int stop = 0;
  const int status = run_with(argc, argv, settings, unattended, stop);
  // A stop's line is held as a failure's is, but for a closing console's.
  if (stop == 0 || !stop_closes_console(stop)) hold_console(status, unattended);
  if (stop != 0) end_as_stopped(stop);
  return status;
}

}  // namespace audiolist
