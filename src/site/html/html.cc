#include "site/html/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "site/html/libxml_version.h"
#include "site/html/numeric_references.h"
#include "site/html/parser_context.h"
#include "site/html/tree_walk.h"

namespace audiolist {
namespace {

struct XmlCharFree {
  void operator()(xmlChar* p) const noexcept { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlCharFree>;

constexpr std::string_view AsciiSpace = " \t\n\f\r";

bool is_ascii_space(char c) { return AsciiSpace.find(c) != std::string_view::npos; }

// The text goes to the parser through a read callback, as a file would, in
// the pieces it asks for. The callback is where a parse is stopped: once a
// hook has had enough, the hooks hand nothing more to the tree builder and
// the callback says the text has ended. The parser then reads out what it
// holds already and returns by itself; no field of its is touched, and
// nothing is freed under it.
//
// What an end tag (or a body start tag) costs is the number of elements open
// when the parser reads it, which the hooks see only for the tags that close
// something. So each is charged the most elements open from the hand-over of
// its piece of text (the parser cannot read it before) until the parser's
// line has passed the piece's end (it has surely read it then): never less
// than the search it caused, whatever the parser holds ahead. The charge is
// checked whenever it grows.
struct ParseState {
  std::string_view text;
  std::size_t fed = 0;
  bool stopped = false;
  std::exception_ptr error;

  std::string_view stop_after;
  TreeFilter* filter = nullptr;
  ParseLimits limits;
  xmlSAXHandler library{};  // libxml2's own handlers, which the hooks hand on to
  xmlSAXHandler hooks{};    // the handlers a parse is given: the hooks below
  bool reading_frame = false;        // the text is a frame's content (read_frame_as_markup)
  const xmlNode* watched = nullptr;  // the first element named stop_after
  std::size_t items = 0;
  std::size_t depth = 0;

  // A piece of text with end tags or body start tags, not yet surely read.
  // most_open only grows, and is never larger for a later piece.
  struct Piece {
    std::size_t searches;   // end tags and body start tags in it
    std::size_t end_line;   // the line its end is on
    std::size_t most_open;  // the most elements open since it was handed over
  };
  std::deque<Piece> unread;
  // Line breaks are counted at every line feed and every carriage return, so
  // a line here never starts after the parser's line of that number.
  std::size_t line = 1;  // of the next byte handed over
  std::size_t charged = 0;

  void count(std::size_t more) {
    items += more;
    if (items > limits.items) {
      throw PageRefused("元素、属性、文字片段、注释与引用合计多于 " + std::to_string(limits.items) +
                        " 个");
    }
  }

  void charge(std::size_t more) {
    charged += more;
    if (charged > limits.stray_search) {
      throw PageRefused("结束标签过多：为它们查找的打开元素合计可能多于 " +
                        std::to_string(limits.stray_search));
    }
  }

  // The parser is on `parser_line`, so every piece ending on an earlier line is read.
  void read_up_to(std::size_t parser_line) {
    while (!unread.empty() && unread.front().end_line < parser_line) unread.pop_front();
  }

  // A piece of `size` bytes is handed over.
  void handed_over(std::size_t from, std::size_t size) {
    const std::string_view piece = text.substr(from, size);
    line += static_cast<std::size_t>(
        std::count_if(piece.begin(), piece.end(), [](char c) { return c == '\n' || c == '\r'; }));
    const std::size_t searches = searches_in(text, from, from + size);
    if (searches == 0) return;
    unread.push_back({searches, line, depth});
    charge(searches * depth);
  }

  void opened(std::size_t parser_line) {
    ++depth;
    if (depth > limits.depth) {
      throw PageRefused("元素嵌套多于 " + std::to_string(limits.depth) + " 层");
    }
    read_up_to(parser_line);
    for (auto piece = unread.rbegin(); piece != unread.rend() && piece->most_open < depth; ++piece) {
      const std::size_t more = piece->searches * (depth - piece->most_open);
      piece->most_open = depth;
      charge(more);
    }
  }

  void closed() {
    if (depth > 0) --depth;
  }

  void stop(std::exception_ptr why) {
    if (why && !error) error = why;
    stopped = true;
  }

  // End tags and body start tags among the "<"s from `from` to `to`, looked
  // at in the whole text, so that one cut by the end of a piece is still seen.
  static std::size_t searches_in(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t at = text.find('<', from); at < to; at = text.find('<', at + 1)) {
      const std::string_view rest = text.substr(at + 1, 4);
      if (!rest.empty() && rest[0] == '/') {
        ++n;
      } else if (starts_with_ascii_word(rest, "body")) {
        ++n;
      }
    }
    return n;
  }
};

int read_piece(void* context, char* buffer, int length) noexcept {
  auto& state = *static_cast<ParseState*>(context);
  if (state.stopped || length <= 0) return 0;
  try {
    const std::size_t size =
        std::min(static_cast<std::size_t>(length), state.text.size() - state.fed);
    state.handed_over(state.fed, size);
    std::memcpy(buffer, state.text.data() + state.fed, size);
    state.fed += size;
    return static_cast<int>(size);
  } catch (...) {
    state.stop(std::current_exception());
    return 0;
  }
}

int close_text(void*) noexcept { return 0; }

std::string_view as_view(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

ParseState& state_of(void* ctx) {
  return *static_cast<ParseState*>(context_state(ctx));
}

// Runs a hook's work unless the parse is stopped; what it throws stops it.
template <typename Work>
void guarded(void* ctx, Work&& work) noexcept {
  ParseState& state = state_of(ctx);
  if (state.stopped) return;
  try {
    work(state);
  } catch (...) {
    state.stop(std::current_exception());
  }
}

// libxml2 gives a valueless boolean attribute (checked, selected) its own
// name as value; the tree gives every valueless attribute the empty value.
void start_element(void* ctx, const xmlChar* name, const xmlChar** atts) noexcept {
  guarded(ctx, [&](ParseState& state) {
    static const xmlChar empty[] = "";
    // libxml2 names a prefixed tag (<p:img>) by the part after the prefix,
    // which is known only once the element is made: it keeps every attribute.
    const bool prefixed = as_view(name).find(':') != std::string_view::npos;
    const auto kept = [&](const xmlChar* attribute) {
      return state.filter == nullptr || prefixed ||
             state.filter->keeps(as_view(name), as_view(attribute));
    };
    std::size_t count = 0;
    bool rewrite = false;
    for (; atts != nullptr && atts[count * 2] != nullptr; ++count) {
      rewrite = rewrite || atts[count * 2 + 1] == nullptr || !kept(atts[count * 2]);
    }
    state.count(1 + count);
    state.opened(static_cast<std::size_t>(std::max(xmlSAX2GetLineNumber(ctx), 0)));
    const xmlNode* parent = current_node(ctx);
    if (!rewrite) {
      state.library.startElement(ctx, name, atts);
    } else {
      std::vector<const xmlChar*> fixed;
      fixed.reserve(count * 2 + 2);
      for (std::size_t i = 0; atts[i] != nullptr; i += 2) {
        if (!kept(atts[i])) continue;
        fixed.push_back(atts[i]);
        fixed.push_back(atts[i + 1] != nullptr ? atts[i + 1] : empty);
      }
      // libxml2 reads the value after the last name too, so a pair of nulls ends the list.
      fixed.push_back(nullptr);
      fixed.push_back(nullptr);
      state.library.startElement(ctx, name, fixed.data());
    }
    xmlNode* added = current_node(ctx);
    if (added == nullptr || added == parent) return;
    // A frame's content is shown to the filter once it is in the frame.
    if (state.filter != nullptr && !state.reading_frame) state.filter->started(added);
    // By its name in the tree, as first_element finds it: libxml2 names a
    // prefixed tag (<p:iframe>) by the part after the prefix.
    if (state.watched == nullptr && !state.stop_after.empty() &&
        state.stop_after == name_of(added)) {
      state.watched = added;
    }
  });
}

// From libxml2 2.14 the parser hands the content of a frame over as one raw
// text, as HTML5 does (a CDATA node, which earlier versions give only to
// script and style), where earlier versions parse it as markup. Asked of the
// tree, not of the version: the frame tells how this libxml2 read it.
bool holds_raw_frame_text(const xmlNode* element) {
  if (element->type != XML_ELEMENT_NODE || name_of(element) != "iframe") return false;
  if (element->children == nullptr) return false;
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (child->type != XML_CDATA_SECTION_NODE) return false;
  }
  return true;
}

#if LIBXML_VERSION >= 21400
struct NodeListFree {
  void operator()(xmlNode* list) const noexcept { xmlFreeNodeList(list); }
};

// Shows the filter the elements below `top` as the parser would have: each
// started in document order, ended once its children are done (the filter may
// drop them then).
void show_filter(TreeFilter& filter, xmlNode* top) {
  xmlNode* node = top->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      filter.started(node);
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
      filter.ended(node);
    }
    while (node->next == nullptr) {
      node = node->parent;
      if (node == top) return;
      filter.ended(node);
    }
    node = node->next;
  }
}

// The frame's raw text, parsed as markup in the frame's place by the same
// hooks, so that every limit counts it as part of the page: the frame reads as
// earlier libxml2 read it wherever the two parsers read the markup alike. A
// frame within that text stays as the parser gives it, so that no text is read
// twice over.
void read_frame_as_markup(ParseState& state, xmlNode* frame) {
  std::string text;
  for (const xmlNode* child = frame->children; child != nullptr; child = child->next) {
    text += text_of(child);
  }
  drop_children(frame);

  // The hooks read the frame's text in place of the page's until it is
  // parsed, nested as deep as the frame. libxml2 closes the content's own
  // root as well, so the depth is set back afterwards.
  struct Feed {
    ParseState& state;
    std::string_view page;
    std::size_t fed;
    std::size_t depth;
    Feed(ParseState& s, std::string_view frame_text)
        : state(s), page(s.text), fed(s.fed), depth(s.depth) {
      state.text = frame_text;
      state.fed = 0;
      state.reading_frame = true;
    }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed() {
      state.text = page;
      state.fed = fed;
      state.depth = depth;
      state.reading_frame = false;
    }
  };
  std::unique_ptr<xmlNode, NodeListFree> content;
  {
    const Feed feed(state, text);
    const ParserContext ctxt = new_parser_context(state.hooks, &state);
    htmlCtxtSetOptions(ctxt.get(), ParseOptions);
    // Read through read_piece, as the page is; the parse takes the input over.
    xmlParserInputPtr input =
        xmlNewInputFromIO(nullptr, read_piece, close_text, &state, xmlParserInputFlags{});
    if (input == nullptr) throw std::bad_alloc();
    // UTF-8, as the page: an input of no stated encoding would be read as a
    // charset its text names, or else as ISO-8859-1.
    xmlCharEncodingHandlerPtr utf8 = nullptr;
    if (xmlLookupCharEncodingHandler(XML_CHAR_ENCODING_UTF8, &utf8) != XML_ERR_OK ||
        xmlInputSetEncodingHandler(input, utf8) != XML_ERR_OK) {
      xmlFreeInputStream(input);
      throw std::bad_alloc();
    }
    content.reset(xmlCtxtParseContent(ctxt.get(), input, frame, 0));
  }
  if (state.error || content == nullptr) return;
  if (xmlAddChildList(frame, content.get()) == nullptr) throw std::bad_alloc();
  content.release();
  if (state.filter != nullptr) show_filter(*state.filter, frame);
}
#else
// Built with older headers, the program links libxml2.so.2: releases before
// 2.14, none of which hands a frame's content over as text (2.14 and later are
// libxml2.so.16).
void read_frame_as_markup(ParseState&, xmlNode*) {}
#endif

void end_element(void* ctx, const xmlChar* name) noexcept {
  guarded(ctx, [&](ParseState& state) {
    xmlNode* closing = current_node(ctx);
    state.library.endElement(ctx, name);
    if (closing != nullptr && !state.reading_frame && holds_raw_frame_text(closing)) {
      read_frame_as_markup(state, closing);
      if (state.error) return;
    }
    state.closed();
    if (state.filter != nullptr && !state.reading_frame && closing != nullptr &&
        closing->type == XML_ELEMENT_NODE) {
      state.filter->ended(closing);
    }
    // The tree up to the end of this element is all that is wanted.
    if (closing != nullptr && closing == state.watched) state.stop(nullptr);
  });
}

void characters(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.count(1);
    state.library.characters(ctx, text, length);
  });
}

void cdata_block(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.count(1);
    state.library.cdataBlock(ctx, text, length);
  });
}

void comment(void* ctx, const xmlChar* text) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.count(1);
    state.library.comment(ctx, text);
  });
}

void processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.count(1);
    state.library.processingInstruction(ctx, target, data);
  });
}

bool keeps_white_space(const xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE) return false;
  auto name = name_of(node);
  return name == "pre" || name == "textarea";
}

// White-space-only text becomes a single line feed (if it held one) or a
// single blank, except inside pre and textarea. A comment is not text and
// keeps its white space.
void reduce_blank_text(xmlNode* top) {
  int keeping = 0;
  xmlNode* node = top->children;
  while (node != nullptr) {
    const bool is_text = node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
    if (is_text && keeping == 0 && node->content != nullptr) {
      std::string_view text(reinterpret_cast<const char*>(node->content));
      if (!text.empty() && std::all_of(text.begin(), text.end(), is_ascii_space)) {
        const char* reduced = text.find('\n') != std::string_view::npos ? "\n" : " ";
        if (text != reduced) xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(reduced));
      }
    }
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      if (keeps_white_space(node)) ++keeping;
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == top) node = nullptr;
      if (node != nullptr && keeps_white_space(node)) --keeping;
    }
    if (node != nullptr) node = node->next;
  }
}

bool has_class(const xmlNode* element, std::string_view cls) {
  auto value = attribute(element, "class");
  if (!value) return false;
  auto words = split_words(*value);
  return std::find(words.begin(), words.end(), cls) != words.end();
}

std::size_t count_code_points(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

Document Document::parse(std::string utf8, std::string_view stop_after, const ParseLimits& limits,
                         TreeFilter* filter) {
  ParseState state;
  state.stop_after = stop_after;
  state.filter = filter;
  state.limits = limits;
  // libxml2 looks each named reference up in a table, and says nothing of
  // one inside an attribute value: references are counted here.
  state.count(static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '&')));
  bool hidden = false;
  const libxml::Rules& rules = libxml::rules();
  const std::string text = rules.hides_rejected_references
                               ? hide_rejected_references(std::move(utf8), hidden)
                               : without_nul(std::move(utf8));
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return Document(nullptr);
  if (rules.attributes_cost_square) {
    if (const std::size_t most = most_attributes_in_a_tag(text, limits.attributes);
        most > limits.attributes) {
      throw PageRefused("有元素的属性多于 " + std::to_string(limits.attributes) + " 个");
    }
  }
  state.text = text;

  xmlSAXHandler handler{};
  xmlSAX2InitHtmlDefaultSAXHandler(&handler);
  state.library = handler;
  handler.startElement = start_element;
  handler.endElement = end_element;
  handler.characters = characters;
  handler.cdataBlock = cdata_block;
  handler.comment = comment;
  handler.processingInstruction = processing_instruction;
  state.hooks = handler;
  const ParserContext ctxt = new_parser_context(handler, &state);
  Document result(
      htmlCtxtReadIO(ctxt.get(), read_piece, close_text, &state, nullptr, "UTF-8", ParseOptions));
  if (state.error) std::rethrow_exception(state.error);
  if (result.root() != nullptr) {
    if (hidden) settle_references(result.root());
    reduce_blank_text(result.root());
  }
  return result;
}

void drop_children(xmlNode* element) noexcept {
  while (xmlNode* child = element->children) {
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
}

bool is_text_like(const xmlNode* node) noexcept {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
         node->type == XML_COMMENT_NODE;
}

xmlNode* first_element(xmlNode* root, std::string_view tag, std::string_view cls) {
  if (root == nullptr) return nullptr;
  xmlNode* node = root->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE && name_of(node) == tag &&
        (cls.empty() || has_class(node, cls))) {
      return node;
    }
    node = next_in_document(node, root);
  }
  return nullptr;
}

std::optional<std::string> attribute(const xmlNode* element, std::string_view name) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return std::nullopt;
  for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
    if (name_of(reinterpret_cast<const xmlNode*>(attr)) == name) return value_of(attr);
  }
  return std::nullopt;
}

std::string value_of(const xmlAttr* attr) {
  XmlString value(xmlNodeListGetString(attr->doc, attr->children, 1));
  return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

std::vector<xmlNode*> children(const xmlNode* node) {
  std::vector<xmlNode*> result;
  for (xmlNode* child = node->children; child != nullptr; child = child->next)
    result.push_back(child);
  return result;
}

std::size_t number_of_items(const xmlNode* node) {
  if (node->type == XML_ELEMENT_NODE) {
    std::size_t n = 0;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) ++n;
    return n;
  }
  return count_code_points(text_of(node));
}

std::string text_of(const xmlNode* node) {
  if (node->content == nullptr) return {};
  return reinterpret_cast<const char*>(node->content);
}

bool is_raw_text_parent(const xmlNode* node) {
  const xmlNode* parent = node->parent;
  if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return false;
  const std::string_view name = name_of(parent);
  return name == "script" || name == "style";
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(AsciiSpace, at);
    if (at == std::string_view::npos) break;
    std::size_t end = text.find_first_of(AsciiSpace, at);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace audiolist
