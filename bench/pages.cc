// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "pages.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace audiolist::bench {
namespace {

// splitmix64: small, fast and the same everywhere, so pages never change between runs.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state moves on by a fixed step and only a mixed copy is returned. Overflow is meant:
    // unsigned arithmetic wraps the same way on all platforms.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }

 private:
  // The seed fixes the whole sequence, so the order of draws is part of a page's content: one draw
  // added or moved changes the random text after it.
  std::uint64_t state_;
};

// Common characters, all in GB2312, three bytes each in UTF-8.
constexpr std::string_view Hanzi =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子"
    "说"
    "产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当"
    "使点"
    "从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明"
    "看原"
    "又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象"
    "员革"
    "位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九"
    "区强"
    "放决西被干做必战先回则任取据处府研修仙剑侠魔灵宗门师兄弟峰谷林风云雪月夜星辰龙凤";

// Returns count random characters; punctuation comes on top of the count. With punctuate, about
// one character in twelve is followed by a mark, a third of these full stops, and the text ends in
// a full stop. The test i + 1 < count keeps a mark from standing right before that last stop.
// Without punctuate no draws are spent on marks.
std::string hanzi(Rng& rng, std::size_t count, bool punctuate) {
  const std::size_t choices = Hanzi.size() / 3;
  std::string out;
  out.reserve(count * 3 + count);
  for (std::size_t i = 0; i < count; ++i) {
    out += Hanzi.substr(rng.below(choices) * 3, 3);
    if (punctuate && i + 1 < count && rng.below(12) == 0) out += rng.below(3) == 0 ? "。" : "，";
  }
  if (punctuate) out += "。";
  return out;
}

// FNV-1a, so a page's seed does not depend on the standard library's hash.
std::uint64_t seed_of(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (char c : text) {
    // Through unsigned char, since a plain char may be signed: a byte above 0x7F would then be
    // sign-extended and give another hash on another platform.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ULL;
  }
  return h;
}

// Pads with zeros to at least width digits and cuts nothing off: number(7, 4) is "0007",
// number(12345, 4) is "12345", and width 0 adds no padding. The buffer holds the 20 digits of the
// largest 64-bit value.
std::string number(std::size_t n, int width = 0) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*zu", width, n);
  return buffer;
}

// Bytes the text will take in GBK: ASCII stays one byte, every CJK character is two.
std::size_t gbk_bytes(std::string_view utf8) {
  // Counts characters by their first byte and skips the continuation bytes (10xxxxxx). "第1集" has 7
  // bytes in UTF-8 and counts 2 + 1 + 2 = 5.
  std::size_t size = 0;
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ++size;
    } else if ((byte & 0xC0) != 0x80) {
      size += 2;
    }
  }
  return size;
}

// Collects a page in UTF-8 and keeps a running count of its GBK size, so loops can fill a page up
// to a size without converting it each time. The conversion is done in gbk(), over the whole text
// at each call. Only text can be appended; numbers go through number() first.
class Page {
 public:
  Page& operator<<(std::string_view text) {
    utf8_ += text;
    gbk_ += gbk_bytes(text);
    return *this;
  }
  std::size_t gbk_size() const { return gbk_; }
  std::string gbk() const { return to_gbk(utf8_); }

 private:
  std::string utf8_;
  std::size_t gbk_ = 0;
};

// Their order sets the list numbers in the navigation, from 1. The first has to stay as it is,
// since book_page and chapter_page link to /list/1.html under that name.
constexpr std::string_view Categories[] = {
    "玄幻奇幻", "武侠仙侠", "都市言情", "历史军事", "科幻灵异", "网游竞技", "评书大全", "相声小品",
    "儿童读物", "百家讲坛", "恐怖悬疑", "官场商战", "人物传记", "外语学习", "广播剧",   "综艺娱乐"};

// Writes from the doctype to the end of the navigation and leaves body and html open for footer to
// close. It makes the page's first draws after the caller's own, for the description. The charset
// named in the meta tag has to match what Page::gbk() produces.
void head(Page& page, Rng& rng, std::string_view title, std::string_view what) {
  page << "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
          "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
          "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\" />\n<title>"
       << title << what << "_" << title << "有声小说mp3全集下载_有声书网</title>\n"
       << "<meta name=\"keywords\" content=\"" << title << "," << title << "有声小说," << title
       << "mp3下载," << title << "在线收听\" />\n<meta name=\"description\" content=\""
       << hanzi(rng, 70, true) << "\" />\n"
       << "<link rel=\"stylesheet\" type=\"text/css\" href=\"/static/css/common.css?v=20240311\" "
          "/>\n"
          "<link rel=\"stylesheet\" type=\"text/css\" href=\"/static/css/book.css?v=20240311\" />\n"
          "<link rel=\"shortcut icon\" href=\"/favicon.ico\" />\n"
          "<script type=\"text/javascript\" src=\"/static/js/jquery-1.8.3.min.js\"></script>\n"
          "<script type=\"text/javascript\" src=\"/static/js/common.js?v=20240311\"></script>\n"
          "<script type=\"text/javascript\">\n"
          "var site = {root: '/', search: '/search.asp', cookieDomain: '.bench.localhost'};\n"
          "function setCookie(name, value, days) {\n"
          "  var d = new Date(); d.setTime(d.getTime() + days * 86400000);\n"
          "  document.cookie = name + '=' + escape(value) + ';expires=' + d.toGMTString() + "
          "';path=/';\n"
          "}\n"
          "function getCookie(name) {\n"
          "  var parts = document.cookie.split('; ');\n"
          "  for (var i = 0; i < parts.length; i++) { var kv = parts[i].split('=');"
          " if (kv[0] == name && kv.length > 1) return unescape(kv[1]); }\n"
          "  return '';\n}\n"
          "function addHistory(id, name, url) {\n"
          "  var h = getCookie('history'), list = h ? h.split('|') : [];\n"
          "  if (list.length > 10 && id > 0) list.shift();\n"
          "  list.push(id + '#' + name + '#' + url); setCookie('history', list.join('|'), 365);\n"
          "}\n</script>\n</head>\n<body>\n";
  page << "<div class=\"topbar\"><div class=\"w\"><span class=\"welcome\">欢迎来到有声书网，"
          "收听下载有声小说、评书、相声！</span><span class=\"login\"><a "
          "href=\"/user/login.asp\">登录</a>"
          " | <a href=\"/user/reg.asp\">注册</a> | <a href=\"javascript:void(0)\" "
          "onclick=\"addFavorite()\">加入收藏</a></span></div></div>\n"
          "<div class=\"header w\"><div class=\"logo\"><a href=\"/\"><img "
          "src=\"/static/img/logo.png\" "
          "alt=\"有声书网\" /></a></div>\n<div class=\"search\"><form action=\"/search.asp\" "
          "method=\"get\" name=\"so\"><input type=\"text\" name=\"key\" class=\"txt\" "
          "value=\"输入书名或播音\" onfocus=\"if(this.value=='输入书名或播音')this.value=''\" />"
          "<select name=\"t\"><option value=\"1\" selected>书名</option><option value=\"2\">作者"
          "</option><option value=\"3\">播音</option></select><input type=\"submit\" class=\"btn\" "
          "value=\"搜索\" /></form></div></div>\n<!-- 导航 -->\n<div class=\"nav\"><ul>\n"
          "<li><a href=\"/\">首页</a></li>\n";
  std::size_t k = 1;
  for (auto category : Categories) {
    page << "<li><a href=\"/list/" << number(k++) << ".html\" title=\"" << category << "\">"
         << category << "</a></li>\n";
  }
  page << "</ul></div>\n<!-- 导航结束 -->\n";
}

// Writes one closed box, so it can be called repeatedly to fill a page. Draws inside a chain of <<
// are made from left to right, as C++17 guarantees, which keeps the text the same between
// compilers.
void related_books(Page& page, Rng& rng, std::size_t count) {
  page << "<div class=\"box hot\"><h3><span>热门推荐</span><a href=\"/top/\" "
          "class=\"more\">更多&gt;&gt;"
          "</a></h3>\n<ul>\n";
  for (std::size_t i = 0; i < count; ++i) {
    // Five digits in all cases, 10000 to 39999. The id and name are drawn once and kept, because
    // the entry repeats them in its links and picture.
    const std::string id = number(10000 + rng.below(30000));
    const std::string name = hanzi(rng, 3 + rng.below(4), false);
    page << "<li><a href=\"/books/" << id << ".html\" title=\"" << name << "\"><img src=\"/pic/"
         << id << ".jpg\" alt=\"" << name
         << "\" onerror=\"this.src='/static/img/nopic.gif'\" /></a>"
         << "<p><a href=\"/books/" << id << ".html\">" << name << "</a></p><p class=\"gray\">播音："
         << hanzi(rng, 2 + rng.below(2), false) << "</p><p class=\"intro\">" << hanzi(rng, 18, true)
         << "</p></li>\n";
  }
  page << "</ul></div>\n";
}

// until is a size of the whole page in GBK bytes, not an amount to add. It is checked before each
// entry, so the page may pass it by part of one entry; a page already that long gets an empty box.
void comments(Page& page, Rng& rng, std::size_t until) {
  page << "<!-- 评论 -->\n<div class=\"box comment\"><h3><span>网友评论</span></h3>\n";
  std::size_t n = 0;
  while (page.gbk_size() < until) {
    ++n;
    // Months 1 to 9 follow a written 0 and days run from 10 to 27, so each date is valid and has
    // two digits without padding.
    page << "<dl class=\"c" << number(n % 2) << "\"><dt><a href=\"/user/"
         << number(rng.below(900000)) << ".html\" rel=\"nofollow\">"
         << hanzi(rng, 2 + rng.below(4), false) << "</a><span>2024-0" << number(1 + rng.below(9))
         << "-" << number(10 + rng.below(18)) << " " << number(rng.below(24), 2) << ":"
         << number(rng.below(60), 2) << "</span><a href=\"javascript:reply(" << number(n)
         << ")\" class=\"reply\">回复</a></dt>\n<dd>" << hanzi(rng, 20 + rng.below(60), true)
         << "</dd></dl>\n";
  }
  page << "</div>\n";
}

// The footer of a site's page, as made up for the benchmarks; its notice is
// no copyright of this file's (REUSE-IgnoreStart).
void footer(Page& page) {
  page
      << "<div class=\"footer\"><p><a href=\"/about.html\">关于我们</a> | <a "
         "href=\"/contact.html\">"
         "联系方式</a> | <a href=\"/copyright.html\">版权声明</a> | <a "
         "href=\"/sitemap.html\">网站地图"
         "</a> | <a href=\"/help.html\">下载帮助</a></p>\n<p>本站所有资源均来自网络，仅供学习交流，"
         "如有侵权请联系我们删除。Copyright &copy; 2010-2024 bench.localhost All Rights "
         "Reserved</p></div>\n"
         "<script type=\"text/javascript\">\n"
         "var _hmt = _hmt || [];\n(function() {\n  var hm = document.createElement('script');\n"
         "  hm.src = '/static/js/stat.js?id=3f2a9c';\n"
         "  var s = document.getElementsByTagName('script')[0]; s.parentNode.insertBefore(hm, s);\n"
         "})();\n</script>\n</body>\n</html>\n";
}
// REUSE-IgnoreEnd

}  // namespace

// Converts in a single call, which works because the output buffer cannot run short: no character
// takes more bytes in GBK than in UTF-8. A broken or unfinished UTF-8 sequence throws as well.
std::string to_gbk(std::string_view utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::system_error(errno, std::generic_category(), "cannot open the GBK encoder");
  }
  std::string out(utf8.size() + 16, '\0');
  char* in = const_cast<char*>(utf8.data());  // iconv never writes through it
  std::size_t in_left = utf8.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
  // Kept before iconv_close, which may change errno. The descriptor is closed ahead of the test so
  // that the throw does not leak it.
  const int error = errno;
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) {
    throw std::system_error(error, std::generic_category(), "text without a GBK form");
  }
  // dst_left is the part not written. For "第1集" the buffer has 7 + 16 = 23 bytes, 18 are left over
  // and 5 remain.
  out.resize(out.size() - dst_left);
  return out;
}

Book sample_book(std::size_t n, std::string id, std::size_t chapters) {
  constexpr std::string_view Titles[] = {"凡人修仙传", "大道朝天"};
  return Book{std::move(id), std::string(Titles[n % 2]), chapters};
}

// Index 0 gives 0001.mp3, and from index 9999 on the number simply grows to five digits. The title
// goes in unescaped, so the address has non-ASCII characters.
std::string audio_address(const Book& book, std::size_t index) {
  return "http://mp3.bench.localhost/" + book.id + "/" + book.title + "/" + number(index + 1, 4) +
         ".mp3";
}

// The seed is the id alone, so the same id draws the same names and texts whatever its title or
// number of chapters.
std::string book_page(const Book& book) {
  Rng rng(seed_of(book.id));
  Page page;
  head(page, rng, book.title, "全集");
  page
      << "<div class=\"w position\">您的位置：<a href=\"/\">首页</a> &gt; <a href=\"/list/1.html\">"
         "玄幻奇幻</a> &gt; "
      << book.title
      << "</div>\n<div class=\"w main\">\n<div class=\"left\">\n<div class=\"book\">\n"
      << "<div class=\"pic\"><img class=\"imgd\" src=\"/pic/" << book.id << ".jpg\" alt=\""
      << book.title << "\" width=\"120\" height=\"160\" /></div>\n<div class=\"info\"><h1>"
      << book.title << "</h1>\n<ul><li>作者：" << hanzi(rng, 3, false) << "</li><li>播音："
      << hanzi(rng, 3, false)
      << "</li><li>类型：<a href=\"/list/1.html\">玄幻奇幻</a></li><li>状态：连载中</li>"
      << "<li>集数：" << number(book.chapters) << "集</li><li>更新：2024-03-11</li></ul>\n"
      << "<div class=\"intro\"><b>内容简介：</b>" << hanzi(rng, 400, true)
      << "</div></div>\n</div>\n"
      << "<!-- 下载列表 -->\n<div class=\"box downlist\">\n"
      << "<div class=\"dtit\"><span class=\"gaosuxiazai\">高速下载</span><em>共"
      << number(book.chapters) << "集，点击集数进入下载页</em></div>";
  // The chapter list: no white space between the entries, so each entry is one item.
  page << "<div class=\"compress\"><ul>";
  // Links count from 0 and labels from 1: the entry 第1集 leads to ID-0.html, the index that
  // chapter_page takes.
  for (std::size_t i = 0; i < book.chapters; ++i) {
    page << "<li><a href=\"/down/?" << book.id << "-" << number(i) << ".html\">第" << number(i + 1)
         << "集</a></li>";
  }
  page << "</ul></div>\n</div>\n</div>\n<div class=\"right\">\n";
  related_books(page, rng, 40);
  page << "</div>\n</div>\n";
  // The size is read before the call, so the comments add about 9000 bytes however long the
  // chapter list is.
  comments(page, rng, page.gbk_size() + 9000);
  footer(page);
  return page.gbk();
}

// Assembled as raw bytes, without Page or to_gbk: all of it is ASCII but the filler, which is
// already GBK. The fixed part takes about 1.95 MB, so a smaller size is exceeded rather than kept
// to.
std::string hostile_page(std::size_t size) {
  std::string page =
      "<html><body><img class=\"imgd\" alt=\"hostile\"><div><h2><span "
      "class=\"gaosuxiazai\">x</span></h2><ul><li>1</li></ul></div>";
  // Each of these end tags has the parser search all 2,047 open elements (html
  // and body among them), charged at 2,048 for the br elements that follow:
  // 98 million steps, just under the limit. One more level (a br is one too)
  // and the page would be refused for its depth.
  for (int i = 0; i < 2'045; ++i) page += "<div>";
  for (int i = 0; i < 48'000; ++i) page += "</b>";
  // Each attribute is checked against all earlier ones of its element.
  std::string tag = "<br";
  // The names a0 to a199 all differ, so none is dropped as a duplicate. That makes 200 * 199 / 2 =
  // 19,900 comparisons for a tag, about 39 million over the 1,950 tags.
  for (int i = 0; i < 200; ++i) tag += " a" + std::to_string(i);
  tag += ">";
  for (int i = 0; i < 1'950; ++i) page += tag;
  // Filled two bytes at a time with 2 kept back for the closing quote and bracket, so the page
  // ends at size or one byte under it.
  page += "<img alt=\"";
  constexpr std::string_view Zhong = "\xD6\xD0";  // 中 in GBK
  while (page.size() + Zhong.size() + 2 <= size) page += Zhong;
  page += "\">";
  return page;
}

std::string chapter_page(const Book& book, std::size_t index, FramePlace place) {
  // The index is mixed into the seed so that chapters differ, and the + 1 gives chapter 0 another
  // seed than the book page. The place is left out of it: both variants of a chapter aim at the
  // same size.
  Rng rng(seed_of(book.id) ^ (index * 0x9E3779B97F4A7C15ULL + 1));
  // 20,480 to 40,960 bytes, counted in GBK.
  const std::size_t target = 20 * 1024 + rng.below(20 * 1024 + 1);
  const std::string episode = "第" + number(index + 1) + "集";
  Page page;
  head(page, rng, book.title, episode);
  page
      << "<div class=\"w position\">您的位置：<a href=\"/\">首页</a> &gt; <a href=\"/list/1.html\">"
         "玄幻奇幻</a> &gt; <a href=\"/books/"
      << book.id << ".html\">" << book.title << "</a> &gt; " << episode << "</div>\n"
      << "<div class=\"w main\">\n<div class=\"left\">\n";
  // Makes no draws, so calling it early or late does not itself shift the random sequence. It
  // holds the page's only iframe and must run once per page.
  const auto player = [&] {
    page << "<!-- 播放器开始 -->\n<div class=\"box player\"><h2>" << book.title << " " << episode
         << "</h2>\n<iframe id=\"play\" name=\"play\" src=\"/player/?url="
         << audio_address(book, index)
         << "\" width=\"100%\" height=\"80\" frameborder=\"0\" scrolling=\"no\" allowfullscreen>"
            "</iframe>\n<p class=\"tip\">提示：如无法播放请刷新页面，右键另存为即可下载"
         << episode << "。</p>\n<div class=\"prevnext\">";
    // The first chapter has no link back, and index - 1 would wrap around there. The last one
    // likewise gets no link onward.
    if (index > 0) {
      page << "<a href=\"/down/?" << book.id << "-" << number(index - 1) << ".html\">上一集</a>";
    }
    page << "<a href=\"/books/" << book.id << ".html\">返回列表</a>";
    if (index + 1 < book.chapters) {
      page << "<a href=\"/down/?" << book.id << "-" << number(index + 1) << ".html\">下一集</a>";
    }
    page << "</div></div>\n<!-- 播放器结束 -->\n";
  };
  if (place == FramePlace::top) player();
  page << "<div class=\"ad\"><script type=\"text/javascript\">if (screen.width > 1000 && "
          "!getCookie('noad')) { document.write('<div class=\"banner\"><a href=\"/vip/\"><img "
          "src=\"/static/img/vip.gif\" /><\\/a><\\/div>'); }</script></div>\n";
  // Neighbouring chapters, as the site lists them around the player.
  page << "<div class=\"box chapters\"><h3><span>" << book.title << "章节列表</span></h3>\n<ul>\n";
  // Up to 30 chapters on either side: index 100 lists 70 to 130, index 5 starts at 0 and ends at
  // 35. The test comes before the subtraction because the type is unsigned; last is exclusive and
  // clipped to the book.
  const std::size_t first = index > 30 ? index - 30 : 0;
  const std::size_t last = std::min(book.chapters, index + 31);
  for (std::size_t k = first; k < last; ++k) {
    page << "<li" << (k == index ? " class=\"on\"" : "") << "><a href=\"/down/?" << book.id << "-"
         << number(k) << ".html\" title=\"" << book.title << "第" << number(k + 1) << "集\">第"
         << number(k + 1) << "集</a></li>\n";
  }
  page << "</ul></div>\n";
  // Twelve books at least, then four at a time until half the target is reached, which puts a
  // player in the middle place past the halfway mark.
  related_books(page, rng, 12);
  while (page.gbk_size() < target / 2) related_books(page, rng, 4);
  if (place == FramePlace::middle) player();
  page << "<script type=\"text/javascript\">addHistory(" << book.id << ", '" << book.title
       << "', location.href);</script>\n</div>\n<div class=\"right\">\n";
  related_books(page, rng, 6);
  page << "</div>\n</div>\n";
  // Fills up to the target less 800 bytes, held back for the end of the page. The comparison
  // guards the unsigned subtraction. What was written before counts too, so a page already longer
  // gets no entries.
  comments(page, rng, target > 800 ? target - 800 : 0);
  footer(page);
  return page.gbk();
}

}  // namespace audiolist::bench
