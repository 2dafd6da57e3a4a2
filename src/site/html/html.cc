#include "site/html/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <string>
#include <utility>

#include "site/html/list_scan.h"
#include "site/html/numeric_references.h"
#include "site/html/tree_walk.h"

namespace audiolist {
namespace {

struct HtmlCtxtFree {
  void operator()(htmlParserCtxt* ctxt) const noexcept { htmlFreeParserCtxt(ctxt); }
};

struct XmlCharFree {
  void operator()(xmlChar* p) const noexcept { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlCharFree>;

struct InputBufferFree {
  void operator()(xmlParserInputBuffer* buffer) const noexcept { xmlFreeParserInputBuffer(buffer); }
};

constexpr std::string_view AsciiSpace = " \t\n\f\r";

bool is_ascii_space(char c) { return AsciiSpace.find(c) != std::string_view::npos; }

// What the hooks below keep during one parse. libxml2 calls them from its
// own C frames, which no exception may cross: each hook keeps what it throws
// here and stops the parser, and parse() rethrows it once libxml2 has returned.
struct ParseState {
  std::string_view stop_after;
  TreeFilter* filter = nullptr;
  ParseLimits limits;
  xmlSAXHandler library{};           // libxml2's own handlers, which the hooks hand on to
  const xmlNode* watched = nullptr;  // the first element named stop_after
  std::size_t items = 0;
  std::size_t stray_search = 0;
  std::size_t errors = 0;
  std::exception_ptr error;
  // The parser's input, taken from it when it was halted; it goes once the
  // parser is done with whatever construct it was in.
  std::unique_ptr<xmlParserInputBuffer, InputBufferFree> halted_input;

  // A run of list items whose first alone the text holds (list_scan.h), and
  // what the parse has seen of it: the list, then its first item, read from
  // where the scan found them.
  const ItemRun* run = nullptr;
  xmlNode* run_list = nullptr;
  const xmlNode* run_item = nullptr;
  std::size_t items_at_list = 0;
  std::size_t errors_at_list = 0;
  bool run_read = false;

  void count(std::size_t more) {
    items += more;
    if (items > limits.items) {
      throw PageRefused("元素、属性、文字片段、注释、引用与标记错误合计多于 " +
                        std::to_string(limits.items) + " 个");
    }
  }
};

std::string_view as_view(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

ParseState& state_of(void* ctx) {
  return *static_cast<ParseState*>(static_cast<htmlParserCtxt*>(ctx)->_private);
}

// Stops the parser wherever it is, as xmlStopParser does, but safely there:
// xmlStopParser frees the input under the feet of the construct being read,
// and leaves it reading on past the end of an empty string; a parser merely
// marked done can wait for ever in a loop for a character that never comes.
// Here the input is kept until the parse returns, and the parser is given a
// stretch of NULs to read, every loop of it ending at the first, with no
// buffer to grow or shrink.
void halt(htmlParserCtxt* ctxt, ParseState& state) {
  static constexpr xmlChar Nothing[64] = {};
  xmlParserInputPtr input = ctxt->input;
  if (input != nullptr && input->buf != nullptr) {
    state.halted_input.reset(input->buf);
    input->buf = nullptr;
    input->base = Nothing;
    input->cur = Nothing;
    input->end = Nothing;
  }
  ctxt->instate = XML_PARSER_EOF;
  ctxt->disableSAX = 1;
}

template <typename Work>
void guarded(void* ctx, Work&& work) noexcept {
  ParseState& state = state_of(ctx);
  try {
    work(state);
  } catch (...) {
    if (!state.error) state.error = std::current_exception();
    halt(static_cast<htmlParserCtxt*>(ctx), state);
  }
}

// Where the parser is in its text. At a start element it is at the tag's '>'
// (or "/>"); at an end element, just past the end tag.
std::size_t offset_of(const htmlParserCtxt* ctxt) {
  const xmlParserInput* input = ctxt->input;
  return static_cast<std::size_t>(input->consumed) +
         static_cast<std::size_t>(input->cur - input->base);
}

void watch_run_start(const htmlParserCtxt* ctxt, ParseState& state, xmlNode* element) {
  const ItemRun& run = *state.run;
  const std::size_t at = offset_of(ctxt);
  if (state.run_list == nullptr) {
    if (at == run.list_tag_end && name_of(element) == run.list) {
      state.run_list = element;
      state.items_at_list = state.items;
      state.errors_at_list = state.errors;
    }
  } else if (state.run_item == nullptr && at == run.list_tag_end + 4 && name_of(element) == "li" &&
             element->parent == state.run_list) {
    state.run_item = element;
  }
}

// The first item is closed. If its own end tag closed it, with no error on
// the way, the list is as it was before the item, and each item alike that
// the text lacks would have been read just as this one: as one more child of
// the list, costing as much against the limits.
void watch_run_end(const htmlParserCtxt* ctxt, ParseState& state) {
  const ItemRun& run = *state.run;
  if (offset_of(ctxt) != run.first_end || state.errors != state.errors_at_list) return;
  state.run_read = true;
  state.run_list->_private = ctxt->myDoc;
  state.count((run.items - 1) * (state.items - state.items_at_list));
}

// libxml2 gives a valueless boolean attribute (checked, selected) its own
// name as value; the tree gives every valueless attribute the empty value.
void start_element(void* ctx, const xmlChar* name, const xmlChar** atts) noexcept {
  guarded(ctx, [&](ParseState& state) {
    static const xmlChar empty[] = "";
    auto* ctxt = static_cast<htmlParserCtxt*>(ctx);
    const auto kept = [&](const xmlChar* attribute) {
      return state.filter == nullptr || state.filter->keeps(as_view(name), as_view(attribute));
    };
    std::size_t count = 0;
    bool rewrite = false;
    for (; atts != nullptr && atts[count * 2] != nullptr; ++count) {
      rewrite = rewrite || atts[count * 2 + 1] == nullptr || !kept(atts[count * 2]);
    }
    const xmlNode* parent = ctxt->node;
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
    const bool added = ctxt->node != nullptr && ctxt->node != parent;
    if (added && state.filter != nullptr) state.filter->started(ctxt->node);
    if (added && state.watched == nullptr && !state.stop_after.empty() &&
        state.stop_after == as_view(name)) {
      state.watched = ctxt->node;
    }
    // A misplaced body tag has libxml2 search all open elements.
    if (xmlStrEqual(name, reinterpret_cast<const xmlChar*>("body"))) {
      state.stray_search += static_cast<std::size_t>(ctxt->nameNr);
    }
    state.count(1 + count);
    if (added && state.run != nullptr && state.run_item == nullptr) {
      watch_run_start(ctxt, state, ctxt->node);
    }
  });
}

void end_element(void* ctx, const xmlChar* name) noexcept {
  guarded(ctx, [&](ParseState& state) {
    auto* ctxt = static_cast<htmlParserCtxt*>(ctx);
    xmlNode* closing = ctxt->node;
    state.library.endElement(ctx, name);
    if (closing != nullptr && closing == state.watched) halt(ctxt, state);
    if (closing != nullptr && closing == state.run_item && !state.run_read) {
      watch_run_end(ctxt, state);
    }
    if (state.filter != nullptr && closing != nullptr && closing->type == XML_ELEMENT_NODE) {
      state.filter->ended(closing);
    }
  });
}

void characters(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.library.characters(ctx, text, length);
    state.count(1);
  });
}

void cdata_block(void* ctx, const xmlChar* text, int length) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.library.cdataBlock(ctx, text, length);
    state.count(1);
  });
}

void comment(void* ctx, const xmlChar* text) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.library.comment(ctx, text);
    state.count(1);
  });
}

void processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) noexcept {
  guarded(ctx, [&](ParseState& state) {
    state.library.processingInstruction(ctx, target, data);
    state.count(1);
  });
}

// Every parse error costs libxml2 a formatted message, and an end tag that
// matches no open element (or a misplaced body tag) a search of all open
// elements first. Both are counted here; past a limit the parser is halted.
void parse_error(void* ctx, xmlError* error) noexcept {
  if (ctx == nullptr || error == nullptr) return;
  auto* ctxt = static_cast<htmlParserCtxt*>(ctx);
  ParseState& state = state_of(ctx);
  try {
    if (error->code == XML_ERR_TAG_NAME_MISMATCH || error->code == XML_HTML_STRUCURE_ERROR) {
      state.stray_search += static_cast<std::size_t>(ctxt->nameNr);
      if (state.stray_search > state.limits.stray_search) {
        throw PageRefused("嵌套中多余的结束标签过多：为它们查找的层数合计多于 " +
                          std::to_string(state.limits.stray_search));
      }
    }
    ++state.errors;
    state.count(1);
  } catch (...) {
    if (!state.error) state.error = std::current_exception();
    halt(ctxt, state);
  }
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

namespace {

// What one run of the parser is given, besides its text.
struct ParseSetup {
  std::string_view stop_after;
  ParseLimits limits;
  TreeFilter* filter = nullptr;
  std::size_t references = 0;
};

struct Parsed {
  std::unique_ptr<xmlDoc, XmlDocFree> doc;
  std::exception_ptr error;
  bool run_read = false;
};

// libxml2 reads from a copy of its own: `head`, then `tail`.
std::unique_ptr<xmlParserInputBuffer, InputBufferFree> input_of(std::string_view head,
                                                                std::string_view tail) {
  std::unique_ptr<xmlParserInputBuffer, InputBufferFree> buffer(xmlParserInputBufferCreateMem(
      head.data(), static_cast<int>(head.size()), XML_CHAR_ENCODING_NONE));
  if (!buffer) throw std::bad_alloc();
  if (!tail.empty() &&
      xmlParserInputBufferPush(buffer.get(), static_cast<int>(tail.size()), tail.data()) < 0) {
    throw std::bad_alloc();
  }
  return buffer;
}

Parsed run_parser(std::unique_ptr<xmlParserInputBuffer, InputBufferFree> buffer,
                  const ParseSetup& setup, const ItemRun* run) {
  std::unique_ptr<htmlParserCtxt, HtmlCtxtFree> ctxt(htmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  ParseState state;
  state.stop_after = setup.stop_after;
  state.filter = setup.filter;
  state.limits = setup.limits;
  state.library = *ctxt->sax;
  state.run = run;
  state.count(setup.references);
  ctxt->_private = &state;
  xmlSAXHandler& sax = *ctxt->sax;
  sax.startElement = start_element;
  sax.endElement = end_element;
  sax.characters = characters;
  sax.cdataBlock = cdata_block;
  sax.comment = comment;
  sax.processingInstruction = processing_instruction;
  // libxml2 hands errors to serror only in a handler marked as SAX2's.
  sax.serror = parse_error;
  sax.initialized = XML_SAX2_MAGIC;
  // Past libxml2's default depth of 256 the rest of a page would silently go
  // missing; the body's size limit and `limits` bound what that lets in.
  constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                          HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT |
                          XML_PARSE_HUGE;
  htmlCtxtReset(ctxt.get());
  // The text is UTF-8 already: declared so, it is read as it stands rather
  // than converted into yet another copy, and a charset that the page names
  // must not switch the decoder (HTML_PARSE_IGNORE_ENC).
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt.get(), buffer.get(), XML_CHAR_ENCODING_UTF8);
  if (input == nullptr) throw std::bad_alloc();
  buffer.release();                                              // the input owns it now
  if (inputPush(ctxt.get(), input) < 0) throw std::bad_alloc();  // and libxml2 freed the input
  htmlCtxtUseOptions(ctxt.get(), options);
  // Element names and short texts from the parser's dictionary rather than a
  // copy each (libxml2 turns this off for HTML, for trees that are edited
  // later; this one is only read, and its texts set by xmlNodeSetContent).
  ctxt->dictNames = 1;
  htmlParseDocument(ctxt.get());
  Parsed parsed;
  parsed.doc.reset(std::exchange(ctxt->myDoc, nullptr));
  parsed.error = state.error;
  parsed.run_read = state.run_read;
  return parsed;
}

}  // namespace

Document Document::parse(std::string utf8, std::string_view stop_after, const ParseLimits& limits,
                         TreeFilter* filter) {
  ParseSetup setup{stop_after, limits, filter, 0};
  // libxml2 looks each named reference up in a table of 253, and says
  // nothing of one inside an attribute value: references are counted here.
  for (std::size_t at = utf8.find('&'); at != std::string::npos; at = utf8.find('&', at + 1)) {
    ++setup.references;
  }
  bool hidden = false;
  std::string text = hide_rejected_references(std::move(utf8), hidden);
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return Document(nullptr);

  // A reader that only counts list items is spared the items of a long run
  // after the first. Should the parser not read that first item where the
  // scan found it, the text is read again whole.
  std::optional<ItemRun> run;
  if (filter != nullptr && filter->counts_list_items_only()) run = longest_item_run(text);

  const KnownTags items = run ? KnownTags{run->first_end, run->end, run->most_attributes}
                              : KnownTags{};
  if (const std::size_t most = most_attributes_in_a_tag(text, limits.attributes, items);
      most > limits.attributes) {
    throw PageRefused("有元素的属性多于 " + std::to_string(limits.attributes) + " 个");
  }

  std::size_t passed_over = 0;
  std::optional<Parsed> parsed;
  if (run) {
    const std::string_view whole = text;
    Parsed tried = run_parser(input_of(whole.substr(0, run->first_end), whole.substr(run->end)),
                              setup, &*run);
    if (tried.run_read) {
      passed_over = run->items - 1;
      parsed = std::move(tried);
    } else {
      filter->restart();
    }
  }
  if (!parsed) {
    auto input = input_of(text, {});
    // The text goes at once, so that the page is not held twice while the tree grows.
    std::string().swap(text);
    parsed = run_parser(std::move(input), setup, nullptr);
  }

  Document result(parsed->doc.release());
  if (parsed->error) std::rethrow_exception(parsed->error);
  if (result.root() != nullptr) {
    if (hidden) settle_references(result.root());
    reduce_blank_text(result.root());
  }
  result.items_passed_over_ = passed_over;
  return result;
}

std::size_t Document::number_of_items(const xmlNode* node) const {
  const bool holds_more = node->type == XML_ELEMENT_NODE && node->_private != nullptr &&
                          node->_private == doc_.get();
  return audiolist::number_of_items(node) + (holds_more ? items_passed_over_ : 0);
}

void drop_children(xmlNode* element) noexcept {
  xmlFreeNodeList(element->children);
  element->children = nullptr;
  element->last = nullptr;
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
