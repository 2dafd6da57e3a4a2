#include "site/readers.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <utility>
#include <vector>

#include "console/console.h"
#include "base/failure.h"
#include "site/html/frame_scan.h"
#include "site/html/libxml_version.h"
#include "site/gbk.h"
#include "site/html/numeric_references.h"
#include "site/html/serialise.h"
#include "site/site_address.h"

namespace audiolist {
namespace {

[[noreturn]] void missing(std::string_view address, const std::string& what) {
  throw Failure(FailureKind::page, "页面 " + std::string(address) + " 不合要求：" + what);
}

// The document that `parse` makes; a page the parser refuses is a page failure.
template <typename Parse>
Document parsed(std::string_view address, Parse&& parse) {
  try {
    return parse();
  } catch (const PageRefused& refused) {
    missing(address, refused.what());
  }
}

}  // namespace

BookLookup get_directory(const Site& site, const std::string& bookId, std::ostream& out) {
  say(out, "获取" + bookId + "书籍");
  const std::string address = book_page_url(site.base_url, bookId);
  const std::string sent = encode_address(address);
  return read_book(parsed(sent, [&] { return book_page_of(fetch(address, site.retrieval)); }),
                   sent);
}

namespace {

// A decoder of the run's, given back however the page went: a decoder holds
// nothing of a page.
class BorrowedDecoder {
 public:
  explicit BorrowedDecoder(GbkDecoders& decoders) : decoders_(decoders), decoder_(decoders.take()) {}
  BorrowedDecoder(const BorrowedDecoder&) = delete;
  BorrowedDecoder& operator=(const BorrowedDecoder&) = delete;
  ~BorrowedDecoder() {
    try {
      decoders_.give_back(std::move(decoder_));
    } catch (...) {
      // No room to keep it: a later page makes another.
    }
  }
  GbkDecoder& decoder() { return decoder_; }

 private:
  GbkDecoders& decoders_;
  GbkDecoder decoder_;
};

}  // namespace

GbkDecoder GbkDecoders::take() {
  {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      GbkDecoder decoder = std::move(free_.back());
      free_.pop_back();
      return decoder;
    }
  }
  return GbkDecoder();
}

void GbkDecoders::give_back(GbkDecoder decoder) {
  const std::lock_guard lock(mutex_);
  free_.push_back(std::move(decoder));
}

std::string get_chapter_url(const Site& site, std::size_t number, const std::string& id,
                            std::ostream& out, const PageSource& source) {
  if (!site.decoders) {
    GbkDecoder decoder;
    return get_chapter_url(site, number, id, out, decoder, source);
  }
  BorrowedDecoder borrowed(*site.decoders);
  return get_chapter_url(site, number, id, out, borrowed.decoder(), source);
}

std::string get_chapter_url(const Site& site, std::size_t number, const std::string& id,
                            std::ostream& out, GbkDecoder& decoder, const PageSource& source) {
  say(out, "获取" + std::to_string(number + 1) + "章地址");
  const std::string address = chapter_page_url(site.base_url, id, number);
  const std::string sent = encode_address(address);
  std::string body = source ? source(address) : fetch(address, site.retrieval);
  return read_chapter(parsed(sent, [&] { return chapter_page_of(body, decoder); }), sent, number);
}

namespace {

// What read_book looks at: the first img.imgd and its alt, the first
// span.gaosuxiazai, the node after the span's parent (the list) and the
// children of the list's first child, which it counts. Below every other
// closed element, whatever holds no img or span is dropped as the parser goes,
// so that a list of thousands of chapter links does not stay in memory.
class BookPageFilter final : public TreeFilter {
 public:
  bool keeps(std::string_view element, std::string_view attribute) const override {
    return attribute == "class" || (element == "img" && attribute == "alt");
  }

  void started(const xmlNode* element) override {
    const std::string_view name = name_of(element);
    const bool sought = name == "img" || name == "span";
    open_.push_back({element, sought});
    if (!span_found_ && name == "span" && is_list_title(element)) {
      span_found_ = true;
      span_parent_ = element->parent;
    }
  }

  void ended(xmlNode* element) override {
    // Elements close in the reverse order of their start; one that was never
    // seen starting is left whole.
    const auto at = std::find_if(open_.rbegin(), open_.rend(),
                                 [&](const Open& open) { return open.element == element; });
    if (at == open_.rend()) return;
    bool holds_sought = false;
    for (auto it = open_.rbegin(); it != std::next(at); ++it) {
      holds_sought = holds_sought || it->holds_sought;
    }
    open_.erase(std::prev(at.base()), open_.end());
    if (!open_.empty()) open_.back().holds_sought = open_.back().holds_sought || holds_sought;
    if (!holds_sought && !is_counted(element)) drop_children(element);
  }

 private:
  struct Open {
    const xmlNode* element;
    bool holds_sought;  // an img or a span in its subtree, itself included
  };

  // The class words as read_book will see them, once references are settled.
  static bool is_list_title(const xmlNode* span) {
    const auto cls = attribute(span, "class");
    if (!cls) return false;
    const std::string value =
        libxml::rules().hides_rejected_references ? settled(*cls, true) : *cls;
    const auto words = split_words(value);
    return std::find(words.begin(), words.end(), "gaosuxiazai") != words.end();
  }

  // The list and its first child, whose children read_book counts.
  bool is_counted(const xmlNode* element) const {
    const xmlNode* list = span_parent_ != nullptr ? span_parent_->next : nullptr;
    return list != nullptr && (element == list || element == list->children);
  }

  std::vector<Open> open_;
  bool span_found_ = false;
  const xmlNode* span_parent_ = nullptr;
};

// A page's GBK bytes, decoded as the parser reads them.
class GbkPageText final : public PageText {
 public:
  GbkPageText(std::string_view bytes, GbkDecoder& decoder) : bytes_(bytes), decoder_(decoder) {}
  bool empty() const override { return bytes_.empty(); }
  bool holds_form_feed() override { return form_feed_in(bytes_); }
  bool made_carriage_return_or_form_feed() const override {
    return carriage_return_or_form_feed_in(bytes_.substr(0, at_));
  }
  bool next(std::string& out) override {
    const std::string_view rest = bytes_.substr(at_);
    if (rest.empty()) return false;
    const std::string_view piece = rest.substr(0, Piece);
    at_ += decoder_.decode(piece, out, piece.size() < rest.size());
    return true;
  }
  void rewind() override { at_ = 0; }

 private:
  // About a fifth of a chapter page: the parser reads on little past its frame.
  static constexpr std::size_t Piece = 2048;
  std::string_view bytes_;
  GbkDecoder& decoder_;
  std::size_t at_ = 0;
};

}  // namespace

Document book_page_of(std::string body) {
  BookPageFilter filter;
  return page_of(std::move(body), {}, &filter);
}

Document chapter_page_of(std::string_view body) {
  GbkDecoder decoder;
  return chapter_page_of(body, decoder);
}

Document chapter_page_of(std::string_view body, GbkDecoder& decoder) {
  // Only the first frame is read, so the rest of the page need not be parsed.
  if (libxml::rules().frame_scan) {
    if (const auto frame = first_frame_markup(body)) {
      std::string text;
      decoder.decode(*frame, text);
      return Document::parse(std::move(text), "iframe");
    }
  }
  GbkPageText text(body, decoder);
  return Document::parse_first(text, "iframe");
}

Document page_of(std::string body, std::string_view stop_after, TreeFilter* filter) {
  // The body goes before parsing starts, so a large page is not held twice.
  std::string text = gbk_to_utf8(body);
  std::string().swap(body);
  return Document::parse(std::move(text), stop_after, {}, filter);
}

BookLookup read_book(const Document& page, std::string_view address) {
  BookLookup book;
  const xmlNode* image = first_element(page.root(), "img", "imgd");
  if (image == nullptr) missing(address, "没有 class 为 imgd 的 img 元素（书名）");
  auto title = attribute(image, "alt");
  if (!title) missing(address, "class 为 imgd 的 img 元素没有 alt 属性（书名）");
  book.title = std::move(*title);

  const xmlNode* span = first_element(page.root(), "span", "gaosuxiazai");
  if (span == nullptr) missing(address, "没有 class 为 gaosuxiazai 的 span 元素（章节列表）");
  const xmlNode* container = span->parent != nullptr ? span->parent->next : nullptr;
  if (container == nullptr) missing(address, "gaosuxiazai 所在元素之后没有章节列表");
  if (container->type != XML_ELEMENT_NODE) {
    missing(address, "gaosuxiazai 所在元素之后是文本或注释，不是章节列表");
  }
  if (container->children != nullptr) book.total = number_of_items(container->children);
  return book;
}

std::string read_chapter(const Document& page, std::string_view address, std::size_t number) {
  const std::string chapter = "第" + std::to_string(number + 1) + "章";
  const xmlNode* frame = first_element(page.root(), "iframe");
  if (frame == nullptr) missing(address, chapter + "没有 iframe 元素");
  const std::string html = serialise(frame);
  auto found = find_audio_address(html);
  if (!found) missing(address, chapter + "的第一个 iframe 里没有 url=…mp3 地址");
  return unescape_references(*found);
}

std::optional<std::string_view> find_audio_address(std::string_view text) {
  constexpr std::string_view key = "url=";
  constexpr std::string_view tail = "mp3";
  std::size_t at = text.find(key);
  while (at != std::string_view::npos) {
    const std::size_t start = at + key.size();
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (auto last = line.rfind(tail); last != std::string_view::npos) {
      return line.substr(0, last + tail.size());
    }
    // Every later occurrence on this line sees the same line without an "mp3".
    at = text.find(key, end);
  }
  return std::nullopt;
}

std::string unescape_references(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 4> references = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [reference, ch] : references) {
        if (text.substr(i, reference.size()) == reference) {
          out += ch;
          i += reference.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace audiolist
