// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// A fetched page as a document, and the failure of a page that is not as
// the readers need it.
#pragma once

#include <string>
#include <string_view>

#include "html/html.h"

namespace audiolist {

// Ends the reading of the page at `address`: it lacks `what`.
[[noreturn]] void missing(std::string_view address, const std::string& what);

// The document that `parse` makes; a page the parser refuses is a page failure.
template <typename Parse>
Document parsed(std::string_view address, Parse&& parse) {
  try {
    return parse();
  } catch (const PageRefused& refused) {
    missing(address, refused.what());
  }
}

// A fetched body as a document: decoded from GBK and parsed (up to the end of
// the first `stop_after` element, where one is named). Throws PageRefused for
// a page the parser will not read. With a `filter`, the tree holds what it keeps.
Document page_of(std::string body, std::string_view stop_after = {}, TreeFilter* filter = nullptr);

}  // namespace audiolist
