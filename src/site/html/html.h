// The document tree: libxml2's HTML parser output, with the handful of
// operations the page readers use.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/html/parse_limits.h"

namespace audiolist {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};

// A reader that looks at a few parts of a page says so while the parser
// builds the tree, so that the rest need not be held: on a book page of
// thousands of chapters that is most of the tree.
class TreeFilter {
 public:
  virtual ~TreeFilter() = default;
  // Whether the tree keeps this attribute (names in lower case, as the parser
  // gives them; not asked of a prefixed tag, which keeps them all).
  virtual bool keeps(std::string_view element, std::string_view attribute) const = 0;
  // `element` has been added to the tree with its attributes; their values are
  // as the parser read them, before settle_references.
  virtual void started(const xmlNode* element) = 0;
  // `element` is closed: nothing more will be added to it, and the filter may
  // drop_children of it.
  virtual void ended(xmlNode* element) = 0;
};

// Frees everything below `element`, which stays in the tree without children.
void drop_children(xmlNode* element) noexcept;

class Document {
 public:
  // Parses UTF-8 text leniently: an empty text gives a tree in which every
  // search finds nothing. With `stop_after`, parsing ends once the first
  // element of that name is closed: the tree up to it is what a whole parse
  // gives, and the rest of the page is never read. A text past one of the
  // `limits` is refused (PageRefused), so that no page can keep the parser
  // busy for longer than its size warrants. With a `filter`, the tree holds
  // what it keeps and nothing else. A frame's content, which libxml2 2.14 and
  // later hand over as raw text, is parsed as markup in the frame's place, as
  // earlier libxml2 parse it, within the same limits.
  static Document parse(std::string utf8, std::string_view stop_after = {},
                        const ParseLimits& limits = {}, TreeFilter* filter = nullptr);

  // The document node; null when the text held nothing to parse.
  xmlNode* root() const noexcept { return reinterpret_cast<xmlNode*>(doc_.get()); }

 private:
  explicit Document(xmlDoc* doc) : doc_(doc) {}
  std::unique_ptr<xmlDoc, XmlDocFree> doc_;
};

// Text, CDATA (script and style content) and comments all read as text.
bool is_text_like(const xmlNode* node) noexcept;

// The first element in document order named `tag` whose class attribute holds
// the word `cls` (any element named `tag` when `cls` is empty), or null.
xmlNode* first_element(xmlNode* root, std::string_view tag, std::string_view cls = {});

// The attribute's value; an attribute written without a value has "".
std::optional<std::string> attribute(const xmlNode* element, std::string_view name);

// The value of one attribute node; "" where the page gave none.
std::string value_of(const xmlAttr* attr);

std::vector<xmlNode*> children(const xmlNode* node);

// For an element, its number of child nodes; for text, its number of characters.
std::size_t number_of_items(const xmlNode* node);

// The node's text, for text-like nodes.
std::string text_of(const xmlNode* node);

// Whether the node's parent is a script or style element, whose text holds
// no markup and no references.
bool is_raw_text_parent(const xmlNode* node);

// Splits at the five ASCII white-space characters.
std::vector<std::string_view> split_words(std::string_view text);

inline std::string_view name_of(const xmlNode* node) {
  return node->name ? std::string_view(reinterpret_cast<const char*>(node->name))
                    : std::string_view();
}

}  // namespace audiolist
