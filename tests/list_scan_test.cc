/*
 * Checks longest_item_run against short HTML texts, first for the number of items and then for the
 * offsets it returns. A run needs at least two li items, the first straight after a ul or ol tag
 * and the others without a gap; their markup must agree, while text and values such as href and
 * title may differ.
 */
#include "site/html/list_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace audiolist {
namespace {

TEST(ListScanTest, FindsTheLongestRunOfItemsWrittenAlike) {
  // 900 characters is the longest item text accepted: the row with long_text alone counts 2 items,
  // and one more x, 901 in all, gives no run.
  const std::string long_text(900, 'x');
  struct {
    std::string text;
    std::size_t items;  // 0: no run
  } cases[] = {
      {"<ul><li>1</li><li>2</li></ul>", 2},
      {"<ul class=\"a b\" id=x><li><a href=\"/1\" title='t'>第1集</a></li><li><a href=\"/2\" "
       "title='u'>第2集</a></li><li><a href=\"/3\" title='v'>第3集</a></li></ul>",
       3},
      {"<ol><li>a<b>b</b>c</li><li>d<b>e</b>f</li></ol>", 2},
      {"<ul><li></li><li></li></ul>", 2},
      {"<ul data-x='>'\n><li>1</li><li>2</li></ul>", 2},
      {"<ul><li>" + long_text + "</li><li>y</li></ul>", 2},
      // the run ends at the first item not alike, or not plain
      {"<ul><li>1</li><li>2</li><li><b>3</b></li><li>4</li></ul>", 2},
      {"<ul><li>1</li><li>2</li><li>a&amp;b</li><li>4</li></ul>", 2},
      {"<ul><li>1</li><li>2</li>\n<li>3</li></ul>", 2},
      {"<ul><li>1</li><li>2", 0},
      // the longest wins, the first of equals
      {"<ul><li>1</li><li>2</li></ul><ol><li>1</li><li>2</li><li>3</li></ol>", 3},
      {"<ul><li>1</li><li>2</li></ul><ol><li><b>1</b></li><li><b>2</b></li></ol>", 2},
      // not a run
      {"<ul><li>1</li></ul>", 0},
      {"<ul>\n<li>1</li><li>2</li></ul>", 0},
      {"<ul><li>1</li>\n<li>2</li></ul>", 0},
      {"<ul/><li>1</li><li>2</li>", 0},
      {"<ulx><li>1</li><li>2</li></ulx>", 0},
      {"<div><li>1</li><li>2</li></div>", 0},
      {"<ul><LI>1</LI><LI>2</LI></ul>", 0},
      {"<ul><li class=x>1</li><li class=x>2</li></ul>", 0},
      {"<ul><li> </li><li> </li></ul>", 0},
      {"<ul><li>a&amp;b</li><li>c&amp;d</li></ul>", 0},
      {"<ul><li>" + long_text + "x</li><li>y</li></ul>", 0},
      {"<ul><li>\xEF\xBF\xBE</li><li>a</li></ul>", 0},
      {"<ul><li>a\x01</li><li>a</li></ul>", 0},
      {"<ul><li>\xC0\x80</li><li>a</li></ul>", 0},
      {"<ul><li>a\tb</li><li>a</li></ul>", 0},
      {"<ul><li><a id=\"1\">x</a></li><li><a id=\"2\">y</a></li></ul>", 0},
      {"<ul><li><a name=\"1\">x</a></li><li><a name=\"2\">y</a></li></ul>", 0},
      {"<ul><li><a href=1>x</a></li><li><a href=2>y</a></li></ul>", 0},
      {"<ul><li><a href=\"1\" href=\"2\">x</a></li><li><a href=\"1\" href=\"2\">y</a></li></ul>", 0},
      {"<ul><li><img src=\"a\"></li><li><img src=\"b\"></li></ul>", 0},
      {"<ul><li><span>a</span></li><li><span>b</span></li></ul>", 0},
      {"<ul><li><a href=\"1\"><a href=\"2\">x</a></a></li><li><a href=\"1\"><a href=\"2\">x</a></a>"
       "</li></ul>",
       0},
      {"<ul><li><b>x</li><li><b>y</li></ul>", 0},
      {"<ul><li><b>x</i></li><li><b>y</i></li></ul>", 0},
      {"<ul><li><b><i><u><s><em>x</em></s></u></i></b></li><li><b><i><u><s><em>x</em></s></u></i>"
       "</b></li></ul>",
       0},
      {"", 0},
  };
  for (const auto& c : cases) {
    const auto run = longest_item_run(c.text);
    // An empty optional is read as 0 items, so run is dereferenced only when it holds something.
    EXPECT_EQ(run ? run->items : 0, c.items) << c.text;
  }
}

TEST(ListScanTest, SaysWhereTheListAndItsItemsStand) {
  const std::string text = "<p><ol class='x'><li><a href=\"/1\">1</a></li><li><a href=\"/2\">2</a></li>"
                           "<li><a href=\"/3\">3</a></li></ol>";
  const auto run = longest_item_run(text);
  // The lines below dereference run, so the test has to stop here if it is empty.
  ASSERT_TRUE(run);
  EXPECT_EQ(run->list, "ol");
  // list_tag_end is the index of the tag's closing bracket, not one past it: the p and ol tags
  // take 17 characters, so it is 16.
  EXPECT_EQ(text.substr(0, run->list_tag_end + 1), "<p><ol class='x'>");
  // first_end is one past the first item, which makes the item's length 44 - 16 - 1 = 27.
  EXPECT_EQ(text.substr(run->list_tag_end + 1, run->first_end - run->list_tag_end - 1),
            "<li><a href=\"/1\">1</a></li>");
  // end is one past the last item: 17 + 3 * 27 = 98, where the closing tag begins.
  EXPECT_EQ(text.substr(run->end), "</ol>");
  EXPECT_EQ(run->items, 3u);
}

}  // namespace
}  // namespace audiolist
