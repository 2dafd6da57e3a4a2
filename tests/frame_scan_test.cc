// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/frame_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/failure.h"
#include "html/libxml_version.h"
#include "html/parse_limits.h"
#include "site/readers.h"
#include "html/serialise.h"
#include "test_site.h"

namespace audiolist {
namespace {

constexpr const char* Address = "http://www.books.localhost/down/?7-0.html";

// The first frame serialised, and what the reader makes of the page.
std::string reading_of(const Document& page) {
  const xmlNode* frame = first_element(page.root(), "iframe");
  std::string reading = frame != nullptr ? serialise(frame) : "(no frame)";
  try {
    reading += " -> " + read_chapter(page, Address, 0);
  } catch (const Failure& failure) {
    reading += " -> failure: " + std::string(failure.what());
  }
  return reading;
}

// The page's first frame, and frames that a misreading of what stands before
// it would take instead.
const std::string Real =
    R"(<iframe src="/p?url=http://a/real.mp3" width=100 frameborder=0></iframe>)";
const std::string Decoy = R"(<iframe src="/p?url=http://a/decoy.mp3"></iframe>)";
const std::string SingleQuoted = "<iframe src='/p?url=http://a/decoy.mp3'></iframe>";

TEST(FrameScanTest, FastPathReadsTheFrameAsTheWholePageDoes) {
  struct {
    const char* name;
    std::string page;  // UTF-8, sent as GBK
    bool scanned;      // whether the fast path is taken
  } cases[] = {
      // Pages as the site writes them.
      {"test site page", testing::chapter_page("http://a/三体/1.mp3"), true},
      {"frame near the top", "<html><body>" + Real + "<div>" + std::string(5000, 'x') + "</div>",
       true},
      {"XHTML prologue",
       "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<!-- 头 -->\n<!DOCTYPE html PUBLIC "
       "\"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/"
       "xhtml1-transitional.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
       "<link rel=stylesheet href=/s.css /></head><body><p>第1集</p>" +
           Real + Decoy + "</body></html>",
       true},
      // Comments.
      {"comment", "<!-- " + Decoy + " -->" + Real + Decoy, true},
      {"comment opened by <!-->", "<!-->" + Decoy + "-->" + Real + Decoy, true},
      {"comment opened by <!--->", "<!--->" + Decoy + "-->" + Real + Decoy, true},
      {"comment closed by --!>", "<!-- x --!>" + Real + "-->" + Decoy, true},
      {"comment of dashes", "<!------>" + Real + Decoy, true},
      {"comment without an end", "<!-- " + Real, false},
      // DOCTYPE and processing instructions.
      {"DOCTYPE literals holding '>'",
       "<!DOCTYPE html PUBLIC \"-//x>\" \"y>" + SingleQuoted + "\">" + Real + Decoy, true},
      {"DOCTYPE system literal", "<!doctype html system 'a>" + Decoy + "'>" + Real + Decoy, true},
      {"DOCTYPE without literals", "<!DOCTYPE html x \"a>" + Real + "\">" + Decoy, true},
      {"misplaced DOCTYPE before an end tag",
       "<p>x</p><!DOCTYPE html></p title=\"" + SingleQuoted + "\">" + Real, true},
      {"misplaced DOCTYPE before a comment", "<p>x<!DOCTYPE html><!--" + Decoy + "-->" + Real,
       true},
      {"non-ASCII DOCTYPE name", "<p><!DOCTYPE 书 PUBLIC \"a>b\">" + Real, false},
      {"instruction", "<?x <iframe src='/p?url=http://a/decoy.mp3'>?>" + Real + Decoy, true},
      {"instruction without a name", "<? " + Real, false},
      // Tags.
      {"end tag read up to the next '>'", "<div></div title=\">" + Real + "\">" + Decoy, true},
      {"'</' without a name", "</ " + Real + Decoy, true},
      {"double-quoted value", "<div title=\">" + SingleQuoted + "\">" + Real + Decoy, true},
      {"single-quoted value", "<div title='>" + Decoy + "'>" + Real + Decoy, true},
      {"unquoted values", "<div a=b\"c d=e/>" + Real + "\">" + Decoy, true},
      {"'<' as text", "<p>1 < 2 <<上一章 <_x> <:y> <3 <!x " + Real + Decoy, true},
      {"bogus attribute", "<div \"" + Real + "\">" + Real, false},
      {"attribute name past 100 characters", "<div " + std::string(101, 'a') + "1=\"x>y\">" + Real,
       false},
      {"form feed in a tag", "<div\f>" + Real, false},
      {"prefixed frame, an iframe in the tree",
       "<p:iframe src=\"/p?url=http://a/real.mp3\">" + Decoy + "</p:iframe>", false},
      {"prefixed tag before the frame", "<o:p></o:p>" + Real, false},
      // Raw text.
      {"script and style",
       "<head><script type=\"text/javascript\">if (a < b && c > d) document.write('" + Decoy +
           "');</SCRIPT ><script src=a.js></script><style>a::before { content: \"" + SingleQuoted +
           "\" }</style></head><body>" + Real + Decoy,
       true},
      {"script opening with a comment",
       "<script><!--\ndocument.write('" + Decoy + "');\n//--></script>" + Real + Decoy, true},
      {"self-closed script", "<script src=\"a.js\"/>" + Real + "</script>" + Decoy, true},
      {"end tag at the start of a script", "<div><script></div>" + Real + "</script>" + Decoy,
       false},
      {"noscript at the start of a script", "<script><noscript>" + Real + "</script>" + Decoy,
       false},
      {"body at the start of a style", "<style><body>" + Real + "</style>" + Decoy, false},
      {"longer name after </script", "<script>x</scriptx>" + Real + "</script>" + Decoy, false},
      // libxml2 reads markup in these; a frame inside is the first frame.
      {"textarea", "<textarea>" + Real + "</textarea>" + Decoy, true},
      {"title", "<title>" + Real + "</title>" + Decoy, true},
      {"noscript", "<noscript>" + Real + "</noscript>" + Decoy, true},
      {"CDATA", "<![CDATA[" + Real + "]]>" + Decoy, true},
      // The frame itself.
      {"text in the frame",
       "<IFRAME SRC=\"/p?url=http://a/1.mp3\" sandbox=\" a  b \">不支持 &amp; &lt;iframe&gt; "
       "4.mp3</IFRAME foo>" +
           Decoy,
       true},
      {"self-closed frame", "<p><iframe src=/p?url=http://a/1.mp3 />tail.mp3</iframe>" + Decoy,
       true},
      // White space alone in a frame is kept whole inside a textarea.
      {"white space in a frame in a textarea",
       "<textarea><iframe src=\"/p?url=http://a/1.mp3\">\n\n  \n</iframe>", false},
      {"white space by reference", "<iframe src=\"/p?url=http://a/1.mp3\">&#32;&#x20;</iframe>",
       false},
      {"text in a frame in a textarea",
       "<textarea><iframe src=\"/p?url=http://a/1.mp3\">\n\n y\n</iframe>", true},
      {"no frame", "<p>url=a.mp3</p>", false},
      {"frame without an end tag", "<p><iframe src=\"/p?url=http://a/1.mp3\">and the rest.mp3",
       false},
      {"markup in the frame", "<iframe src=\"/p?url=http://a/1.mp3\"><p>x.mp3</p></iframe>", false},
      {"end tag in the frame closing it",
       "<div><iframe src=\"/p?url=http://a/1.mp3\">a</div>b.mp3</iframe>", false},
      {"body tag in a frame in the head",
       "<head><iframe src=\"/p?url=http://a/1.mp3\"><body>x.mp3</body></iframe>", false},
      {"NUL byte", std::string("<p>\0</p>", 8) + Real, false},
  };
  for (const auto& c : cases) {
    const std::string page = testing::to_gbk(c.page);
    EXPECT_EQ(first_frame_markup(page).has_value(), c.scanned) << c.name;
    EXPECT_EQ(reading_of(chapter_page_of(page)), reading_of(page_of(page, "iframe"))) << c.name;
  }
}

// The scan follows libxml2 2.9's tokenizer, and is used only where the
// libxml2 the process has loaded is a 2.9, whatever headers the program was
// built with: from 2.10 "<!x" opens a comment up to the next '>', which here
// hides the first frame's start tag, and the page's first frame is the second.
TEST(FrameScanTest, TheLoadedLibraryDecidesWhetherTheScanIsUsed) {
  const std::string page = testing::to_gbk("<p>a <!x " + Real + Decoy);
  ASSERT_TRUE(first_frame_markup(page).has_value());
  const bool reads_as_2_9 = libxml::loaded_version() < 21000;
  EXPECT_EQ(libxml::rules().frame_scan, reads_as_2_9) << libxml::loaded_version();
  EXPECT_EQ(read_chapter(page_of(page, "iframe"), Address, 0),
            reads_as_2_9 ? "http://a/real.mp3" : "http://a/decoy.mp3")
      << "libxml2 " << libxml::loaded_version();
  EXPECT_EQ(read_chapter(chapter_page_of(page), Address, 0),
            read_chapter(page_of(page, "iframe"), Address, 0))
      << "libxml2 " << libxml::loaded_version();
}

// GBK bytes the scan must step over as the decoder does: a lead byte before
// '<', pairs whose second byte is ASCII, bytes that are no GBK at all.
TEST(FrameScanTest, BytesThatAreNoGbkCharacterDoNotShiftTheScan) {
  const std::string pages[] = {
      "<p>\x81<b>\x81\x40\xd6\xd0\x80\xff</b></p>\x81<iframe src=\"/p?url=\x81\x40\xb0\xa1.mp3\" "
      "title=\x81>\xb0\xa1\x81</iframe>",
      "<div class=\x81>\x81</div><script>\x81</script\x81>\x81<iframe src=/p?url=\xb0\xa1.mp3>"
      "\x81</iframe>",
  };
  for (const auto& page : pages) {
    EXPECT_TRUE(first_frame_markup(page).has_value()) << page;
    EXPECT_EQ(reading_of(chapter_page_of(page)), reading_of(page_of(page, "iframe"))) << page;
  }
}

TEST(FrameScanTest, MarkupRunsFromTheStartTagToTheEndOfTheEndTag) {
  struct {
    std::string page;
    std::optional<std::string> markup;
  } cases[] = {
      {"<p>a</p>\n" + Real + "\n<p>b</p>", Real},
      {"<iframe src=x>text</iframe  >tail", "<iframe src=x>text</iframe  >"},
      {"<iframe src='x'/>tail</iframe>", "<iframe src='x'/>"},
      // an unquoted value runs on to the blank or '>'
      {"<iframe src=x/>tail</iframe>", "<iframe src=x/>tail</iframe>"},
      {"<iframe src=x / >tail</iframe>", std::nullopt},
      {"<iframes src=x></iframes><iframe></iframe>", "<iframe></iframe>"},
  };
  for (const auto& c : cases) {
    const auto markup = first_frame_markup(c.page);
    EXPECT_EQ(markup ? std::optional<std::string>(*markup) : std::nullopt, c.markup) << c.page;
  }
}

TEST(FrameScanTest, WorkLimitsHoldForWhatIsParsed) {
  // An element past a limit of the default ones: the attributes on one
  // element up to 2.13; from 2.14, where they cost no more than elements, all
  // items together.
  const int attributes = libxml::rules().attributes_cost_square ? 300 : 500'001;
  std::string crowded = "<br";
  for (int i = 0; i < attributes; ++i) crowded += " a" + std::to_string(i);
  crowded += ">";
  // Markup before the frame that the whole parse would refuse for its work is
  // not parsed on the fast path, which reads the frame as an unbounded parse
  // would. Without the fast path (from 2.10) it is parsed, and refused.
  const std::string before = "<p>x</p>" + crowded + Real;
  EXPECT_THROW(page_of(before, "iframe"), PageRefused);
  if (libxml::rules().frame_scan) {
    EXPECT_EQ(read_chapter(chapter_page_of(before), Address, 0), "http://a/real.mp3");
  } else {
    EXPECT_THROW(chapter_page_of(before), PageRefused);
  }
  // A frame past a limit is refused either way.
  std::string frame = Real;
  frame.insert(frame.find('>'), crowded.substr(3, crowded.size() - 4));
  const std::string inside = "<p>x</p>" + frame;
  ASSERT_TRUE(first_frame_markup(inside).has_value());
  EXPECT_THROW(page_of(inside, "iframe"), PageRefused);
  EXPECT_THROW(chapter_page_of(inside), PageRefused);
}

}  // namespace
}  // namespace audiolist
