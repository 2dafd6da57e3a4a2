/*
 * Asks for a book id until the user accepts the book found, then passes each chapter's address to
 * write_txt. Failures leave doit as exceptions, which run_program turns into an error line and
 * exit status.
 */
#include "dialogue.h"

#include <exception>
#include <iostream>
#include <string>

#include "address_list.h"
#include "console.h"
#include "failure.h"
#include "readers.h"
#include "settings.h"
#include "site_address.h"

namespace audiolist {

void doit() { doit(std::cin, std::cout, BaseUrl); }

void doit(std::istream& in, std::ostream& out, std::string_view base_url) {
  std::string bookId;
  BookLookup book;
  std::size_t chapter = 0;

  const DnsCache dns;
  Site site{std::string(base_url), {}};
  // The site holds only a pointer, so dns is declared first to outlive it.
  site.retrieval.dns = &dns;

  std::string isRight = "2";
  // Only an exact "2" asks again; any other answer starts the download.
  while (isRight == "2") {
    say(out, "输入书籍id:");
    bookId = read_line(in, "输入书籍id:");
    book = get_directory(site, bookId, out);
    chapter = 0;
    say(out, "书籍名称:" + printable(book.title));
    say(out, "共" + std::to_string(book.total) + "章");
    say(out, "输入1开始下载，输入2重新输入id");
    isRight = read_line(in, "输入1开始下载，输入2重新输入id");
  }

  say(out, "开始下载");
  for (; chapter < book.total; ++chapter) {
    say(out, "下载" + std::to_string(chapter + 1) + "章");
    const std::string url = get_chapter_url(site, chapter, bookId, out);
    // Written before the next fetch: if chapter 3 fails, 1 and 2 have already been passed on.
    write_txt(url + "\n", book.title);
  }
  say(out, "下载完成回车退出");
  read_line(in, "下载完成回车退出");
}

int run_program() {
  try {
    prepare_console();
    bypass_proxy(BaseUrl);
    CurlGlobal curl;
    doit();
    return 0;
  } catch (const Failure& failure) {
    // Pushes out pending progress lines so that they precede the error on a shared terminal.
    std::cout.flush();
    std::cerr << "错误：" << failure.what() << std::endl;
    return failure.exit_status();
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "错误：" << error.what() << std::endl;
    return 1;
  }
}

}  // namespace audiolist
