// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The program's reading of book and chapter pages, fixed line by line and
// against a plain whole parse (tests/oracle.h), on pages that stress what the
// program does otherwise: the slim book-page tree, the stop after the first
// frame, the frame scan, the hooks that count and rewrite as the parser goes.
#include "oracle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "html/libxml_version.h"
#include "test_site.h"

namespace audiolist {
namespace {

// Zero or negative `times` gives the empty string. The limit cases lean on the exact product:
// `repeated("</x>", 50'001)` holds 50,001 end tags.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A book page whose list container is `list`.
std::string book_with(const std::string& list) { return testing::book_page("书", list); }

// The program's readings of a page: as a book page and as a chapter page.
struct Readings {
  // Spelt as `oracle::describe` spells it, so a page that was read carries its own quotes: `"书 |
  // 4"` is the title, a bar and the count for the list's first child. An element counts by its
  // children, text or a comment by its characters. A failure names the first thing missed, in the
  // order image, alt, span, list.
  std::string book;
  // The address is searched for in the serialised frame, not in one attribute, so an expected
  // value may run on through quotes and tags up to `.mp3` or `mp3`, with attributes in the
  // serialiser's order rather than the page's.
  std::string chapter;
};

struct PageCase {
  // Leaving out the last argument means the readings hold for each libxml2 version. A page holding
  // NUL must be passed as a `std::string` literal (the `s` suffix): a plain literal would convert
  // through `const char*` and end at the first NUL.
  PageCase(const char* name_, std::string page_, Readings every_,
           std::optional<Readings> from_2_14_ = std::nullopt)
      : name(name_),
        page(std::move(page_)),
        every(std::move(every_)),
        from_2_14(std::move(from_2_14_)) {}
  const char* name;
  // A character that GBK lacks has to be written as a numeric reference, as `&#x1F600;` is in the
  // list text case.
  std::string page;                   // UTF-8; the program is given it in GBK
  // Where `from_2_14` is set too, this pair stands for the versions before 2.14 alone.
  Readings every;                     // on every libxml2 line
  // Replaces the pair as a whole, so a reading that does not change with the version is repeated
  // in it.
  std::optional<Readings> from_2_14;  // where 2.14 and later read it otherwise
};

// Each page read as a book page and as a chapter page: the program's readings
// fixed for each family of libxml2 lines (decided from the libxml2 loaded),
// and held against the plain parse where it judges them, and the slim first
// frame against the whole tree's.
TEST(OracleTest, ProgramReadsPagesAsFixedAndAsThePlainParse) {
  using oracle::describe;
  using namespace std::string_literals;
  // Counts can be worked out from the page. `<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>` has three
  // texts and two items, so 5; the comment ` &#0; &#1; ` keeps its references as written, so
  // 1+4+1+4+1 = 11; in list text `&#1;&#12;&#0;ab&#x1F600;` each reference is one character, so 6.
  // Two cases bracket the depth limit: 1,000 `div`, a frame and 1,000 `b` (2,001 levels) are still
  // read, 3,000 `div` are refused. The attribute case writes 1+150+60 = 211 attributes in one tag,
  // though they have just three names.
  const PageCase cases[] = {
      {"ordinary book page",
       testing::book_page("三体", testing::chapter_list(3)),
       {"\"三体 | 3\"", "a failure (no frame)"}},
      {"ordinary chapter page",
       testing::chapter_page("http://a.example/1.mp3"),
       {"a failure (no title image)", "\"http://a.example/1.mp3\""}},
      {"empty page", "", {"a failure (no title image)", "a failure (no frame)"}},
      {"blank list text",
       book_with("<div>  \n\t <ul></ul></div>"),
       {"\"书 | 1\"", "a failure (no frame)"}},
      {"blank list text in pre",
       book_with("<pre>  \t </pre>"),
       {"\"书 | 4\"", "a failure (no frame)"}},
      {"list after a line feed",
       book_with("<div>\n<ul><li>1</li></ul></div>"),
       {"\"书 | 1\"", "a failure (no frame)"}},
      {"list items with white space between",
       book_with("<div><ul>\n  <li>1</li>\n  <li>2</li>\n</ul></div>"),
       {"\"书 | 5\"", "a failure (no frame)"}},
      {"white space list in pre",
       book_with("<div><pre>  \n  <b>x</b>  </pre></div>"),
       {"\"书 | 3\"", "a failure (no frame)"}},
      {"white space list in textarea",
       book_with("<textarea>\n\n \t</textarea>"),
       {"\"书 | 4\"", "a failure (no frame)"}},
      {"white space list in script",
       book_with("<script>  \n  </script>"),
       {"\"书 | 1\"", "a failure (no frame)"}},
      {"list as a comment",
       book_with("<div><!-- \n\t --></div>"),
       {"\"书 | 4\"", "a failure (no frame)"}},
      {"list is text",
       "<img class=imgd alt=t><p><span class=gaosuxiazai>x</span></p> tail",
       {"a failure (list not an element)", "a failure (no frame)"}},
      {"no list after the span",
       "<img class=imgd alt=t><p><span class=gaosuxiazai>x</span></p>",
       {"a failure (no list)", "a failure (no frame)"}},
      {"references in the title",
       "<img class=imgd alt='A &amp; B &#0; &#12; &#x110000; &#xD800; &# &#65'>"
       "<div><h2><span class=gaosuxiazai></span></h2><ul><li></ul></div>",
       {"\"A & B � \f � � &# A | 0\"", "a failure (no frame)"}},
      {"references in the class",
       "<img class='x&#12;imgd' alt=t>",
       {"a failure (no list title)", "a failure (no frame)"}},
      {"references in list text",
       book_with("<div>&#1;&#12;&#0;ab&#x1F600;</div>"),
       {"\"书 | 6\"", "a failure (no frame)"}},
      {"references making blank text",
       book_with("<div>&#12; &#12;<ul></ul></div>"),
       {"\"书 | 1\"", "a failure (no frame)"}},
      {"references in a comment",
       book_with("<div><!-- &#0; &#1; --></div>"),
       {"\"书 | 11\"", "a failure (no frame)"}},
      {"references in the frame",
       "<iframe src='/p?url=a&#0;b&amp;c&#12;.mp3&#1;'></iframe>",
       {"a failure (no title image)", "\"a�b&c\f.mp3\""}},
      {"carriage returns in the frame",
       "<iframe src=url=x><b>a</b>\r\r<b>b.mp3</b><!--\r--><script>\r\n</script></iframe>",
       {"a failure (no title image)", "\"x\"><b>a</b> <b>b.mp3\""}},
      {"carriage returns in the title",
       "<img class=imgd\ralt='a\rb\r\n'><p><span class=gaosuxiazai></span></p><ul><li>1</ul>",
       {"\"a\rb\r\n | 1\"", "a failure (no frame)"}},
      {"carriage returns on a page with a form feed",
       "<img class=imgd alt='a\rb\f'><iframe src='url=a\r.mp3'></iframe>",
       {"a failure (no list title)", "\"a\r.mp3\""},
       Readings{"a failure (no list title)", "a failure (no address)"}},
      {"carriage returns on a page with a reference to a form feed",
       "<img class=imgd alt='a\rb&#x0C'><iframe src='url=a\r.mp3'>&#0012;</iframe>",
       {"a failure (no list title)", "\"a\r.mp3\""},
       Readings{"a failure (no list title)", "a failure (no address)"}},
      {"NUL in text and attributes",
       "<iframe src='url=a\0b.mp3'>\0</iframe><img class=imgd alt='t\0'>"s,
       {"a failure (no list title)", "\"a�b.mp3\""}},
      {"title element holding markup",
       "<title><iframe src=url=t.mp3></iframe><img class=imgd alt=x></title>"
       "<iframe src=url=u.mp3></iframe>",
       {"a failure (no list title)", "\"t.mp3\""},
       Readings{"a failure (no title image)", "\"u.mp3\""}},
      {"textarea holding markup",
       "<textarea><iframe src=url=t.mp3></iframe></textarea><iframe src=url=u.mp3></iframe>",
       {"a failure (no title image)", "\"t.mp3\""},
       Readings{"a failure (no title image)", "\"u.mp3\""}},
      {"script holding markup",
       "<script>document.write('<iframe src=url=s.mp3>')</script><iframe src=url=u.mp3>",
       {"a failure (no title image)", "\"u.mp3\""}},
      {"frame in a comment",
       "<!-- <iframe src=url=c.mp3> --><iframe src=url=d.mp3></iframe>",
       {"a failure (no title image)", "\"d.mp3\""}},
      {"nested frames",
       "<iframe src='url=a.mp3'><iframe src='url=b.mp3'></iframe></iframe><iframe "
       "src=url=c.mp3>",
       {"a failure (no title image)", "\"a.mp3\"><iframe src=\"url=b.mp3\""}},
      // libxml2 2.14 on hands a frame's content over as text, which the
      // program reads as markup
      {"markup in the frame",
       "<iframe><p class='a  b'>url=x.mp3</p><br></iframe>",
       {"a failure (no title image)", "\"x.mp3\""}},
      {"markup in the frame in another order and case",
       "<iframe><EMBED TITLE='第一集.mp3' SRC=\"url=http://a/第1集.mp3\" checked></iframe>",
       {"a failure (no title image)", "\"http://a/第1集.mp3\" title=\"第一集.mp3\""}},
      {"valueless attributes in the frame",
       "<iframe><a href=url=x nowrap checked z=mp3></iframe>",
       {"a failure (no title image)", "\"x\" nowrap=\"\" z=\"mp3\""}},
      {"references in the frame's markup",
       "<iframe>url=http://a/&lt;1&gt;&#0;&#150;.mp3<b title='&#12;'>&amp;</b></iframe>",
       {"a failure (no title image)", "\"http://a/<1>�\xC2\x96.mp3\""},
       Readings{"a failure (no title image)", "\"http://a/<1>�–.mp3\""}},
      {"a title in a frame",
       "<iframe><img class=imgd alt='框'></iframe><p><span class=gaosuxiazai></span></p><ul><li>1"
       "<li>2</ul>",
       {"\"框 | 1\"", "a failure (no address)"}},
      {"a frame in the frame",
       "<iframe><iframe src=url=a.mp3>b<br></iframe>c.mp3</iframe>",
       {"a failure (no title image)", "\"a.mp3\">b<br/></iframe>c.mp3\""},
       Readings{"a failure (no title image)", "\"a.mp3\""}},
      {"a deep frame",
       repeated("<div>", 1000) + "<iframe>" + repeated("<b>", 1000) + "url=d.mp3",
       {"a failure (no title image)", "\"d.mp3\""}},
      {"blank text in the frame",
       "<iframe a=url=x><b>  </b><b>mp3</b></iframe>",
       {"a failure (no title image)", "\"x\"><b> </b><b>mp3\""}},
      {"blank text with a line feed in the frame",
       "<iframe a=url=x><b> \t\n </b><b>mp3</b></iframe>",
       {"a failure (no title image)", "a failure (no address)"}},
      {"valueless attributes",
       "<iframe a='url=x' nowrap checked z=mp3 y>",
       {"a failure (no title image)", "\"x\" checked=\"\" nowrap=\"\" y=\"\" z=\"mp3\""}},
      {"valueless title",
       "<img class=imgd alt><p><span class=gaosuxiazai></span></p><ul></ul>",
       {"\" | 0\"", "a failure (no frame)"}},
      {"boolean attribute written with its name",
       "<iframe a='url=x' checked=checked z=mp3></iframe>",
       {"a failure (no title image)", "\"x\" checked=\"checked\" z=\"mp3\""}},
      {"unclosed tags before the frame",
       "<div><p><span><table><td><iframe src=url=q.mp3>",
       {"a failure (no title image)", "\"q.mp3\""}},
      {"unclosed frame",
       "<iframe src=url=a.mp3>text <b>bold",
       {"a failure (no title image)", "\"a.mp3\""}},
      {"unclosed book page",
       "<img class=imgd alt=t><div><h2><span class=gaosuxiazai>x</span></h2><ul><li>1<li>2",
       {"\"t | 1\"", "a failure (no frame)"}},
      {"stray end tags",
       "</div></p><iframe src=url=e.mp3></span></iframe></body></html>x",
       {"a failure (no title image)", "\"e.mp3\""}},
      {"second body and html tags",
       "<body class=a><iframe src=url=b.mp3></iframe><body class=imgd><html lang=x>",
       {"a failure (no title image)", "\"b.mp3\""}},
      {"deep page",
       repeated("<div>", 3000) + "<img class=imgd alt=deep><p><span class=gaosuxiazai>" +
           "</span></p><ul><li>1</ul><iframe src=url=deep.mp3>",
       {"a refusal (depth)", "a refusal (depth)"}},
      {"page past the attribute limit",
       "<iframe src=url=a.mp3 " + repeated("a ", 150) + repeated("b ", 60) + ">",
       {"a refusal (attributes)", "a refusal (attributes)"},
       Readings{"a failure (no title image)", "\"a.mp3\""}},
      {"page past the item limit",
       "<iframe src=url=a.mp3>" + repeated("&", 500'001),
       {"a refusal (items)", "a refusal (items)"}},
      {"page past the end tag limit",
       repeated("<div>", 2'000) + repeated("</x>", 50'001) + "<iframe src=url=e.mp3>",
       {"a refusal (end tags)", "a refusal (end tags)"}},
  };
  // Asked of the library loaded at run time, with the same threshold the oracle uses for its
  // marks, so one test binary picks the right expectations whichever libxml2 it runs with.
  const bool from_2_14 = libxml::loaded_version() >= 21400;
  for (const auto& c : cases) {
    // The program's readers take GBK. The mismatch functions take the same body and turn it back
    // into UTF-8 for the plain parse, so both sides start from the same bytes.
    const std::string body = testing::to_gbk(c.page);
    // Both arms are lvalues of the same type, so this binds to the entry in `cases` without a
    // copy. A case with no 2.14 pair falls back to `every` there too.
    const Readings& expected = from_2_14 && c.from_2_14 ? *c.from_2_14 : c.every;
    // `EXPECT` rather than `ASSERT`: one wrong reading does not hide the remaining checks or
    // cases, and the case name says which page it was.
    EXPECT_EQ(describe(oracle::program_book(body)), expected.book) << c.name;
    EXPECT_EQ(describe(oracle::program_chapter(body)), expected.chapter) << c.name;
    // No mismatch becomes "agree", so a failing check prints both readings. "agree" also covers
    // pages the plain parse does not judge: for "blank list text" it answers "blank text", and the
    // fixed string above is then what holds the count of 1.
    EXPECT_EQ(oracle::book_mismatch(body).value_or("agree"), "agree") << c.name << " (book page)";
    // Runs of blanks are made one on both sides first. In "blank text in the frame" the plain
    // parse keeps the two spaces inside `<b>` where the program has one, and the two still agree.
    EXPECT_EQ(oracle::chapter_mismatch(body).value_or("agree"), "agree")
        << c.name << " (chapter page)";
    // Compares the whole serialised frame, so it also sees differences after the address that the
    // chapter reading drops. A page with no frame gives "(no frame)" both ways, and a refusal on
    // one side alone is a difference.
    EXPECT_EQ(oracle::slim_mismatch(body).value_or("agree"), "agree") << c.name << " (slim)";
  }
}

// A refusal is accepted only where the plain parse shows the page past that limit.
TEST(OracleTest, RefusalNeedsThePagePastItsLimit) {
  // The negative half of the check: were `shows_past_limit` to say yes to an ordinary page, the
  // mismatch functions would accept any refusal of it.
  const std::string ordinary = testing::chapter_page("a.mp3");
  // These must be spelt as `refused_limit` returns them. `shows_past_limit` answers false for a
  // name it does not know, so a misspelt one would pass here unnoticed.
  for (const char* limit : {"items", "depth", "end tags", "attributes"}) {
    EXPECT_FALSE(oracle::shows_past_limit(ordinary, limit)) << limit;
  }
  // The oracle counts three items for each `&`, so this page comes to at least 3 × 500,001 =
  // 1,500,003.
  const std::string items = "<iframe src=url=a.mp3>" + repeated("&", 500'001);
  // Shows first that the program does refuse this page, and for this limit, so the checks below
  // judge a refusal that really occurs.
  EXPECT_EQ(oracle::describe(oracle::program_chapter(items)), "a refusal (items)");
  EXPECT_TRUE(oracle::shows_past_limit(items, "items"));
  // The one `<` opens the frame, so there are no end tags to search for and the product compared
  // with the limit is 0.
  EXPECT_FALSE(oracle::shows_past_limit(items, "end tags"));
  // `</x>` matches no open element, so the nesting stays 2,000 deep while each end tag may cost a
  // search through all of it.
  const std::string end_tags = repeated("<div>", 2'000) + repeated("</x>", 50'001);
  EXPECT_EQ(oracle::describe(oracle::program_book(end_tags)), "a refusal (end tags)");
  // 50,001 searches times at least 2,000 open elements is 100,002,000 or more.
  EXPECT_TRUE(oracle::shows_past_limit(end_tags, "end tags"));
  // End tags leave no node in the tree and the page has no `&`, so the item count stays near the
  // 2,000 `div` elements. The limits are thus told apart in both directions.
  EXPECT_FALSE(oracle::shows_past_limit(end_tags, "items"));
}

}  // namespace
}  // namespace audiolist
