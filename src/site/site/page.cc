// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
#include "site/page.h"

#include <utility>

#include "base/failure.h"
#include "gbk/gbk.h"

namespace audiolist {

[[noreturn]] void missing(std::string_view address, const std::string& what) {
  throw Failure(FailureKind::page, "页面 " + std::string(address) + " 不合要求：" + what);
}

Document page_of(std::string body, std::string_view stop_after, TreeFilter* filter) {
  // The body goes before parsing starts, so a large page is not held twice.
  std::string text = gbk_to_utf8(body);
  std::string().swap(body);
  return Document::parse(std::move(text), stop_after, {}, filter);
}

}  // namespace audiolist
