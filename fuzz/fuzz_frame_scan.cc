// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The chapter page's fast path against the whole parse: where the byte scan
// gives the first frame's markup, that markup parsed alone must give the same
// frame as the page parsed up to it (serialised alike), and the reader the same
// address or the same failure report.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "html/frame_scan.h"
#include "fuzz_support.h"
#include "html/html.h"
#include "html/libxml_version.h"
#include "html/parse_limits.h"
#include "site/readers.h"
#include "html/serialise.h"

namespace {

using audiolist::fuzz::require;

struct Reading {
  std::optional<std::string> frame;  // serialised
  std::string result;                // the address, or the failure's report
  bool parsed = false;
  bool refused = false;  // past the parser's work limits
};

// A failure may come from parsing as well as from reading.
Reading read(std::string body) {
  Reading reading;
  try {
    const audiolist::Document page = audiolist::page_of(std::move(body), "iframe");
    reading.parsed = true;
    if (const xmlNode* frame = audiolist::first_element(page.root(), "iframe")) {
      reading.frame = audiolist::serialise(frame);
    }
    reading.result = audiolist::read_chapter(page, "http://www.fuzz.localhost/down/?1-0.html", 0);
  } catch (const audiolist::Failure& failure) {
    reading.result = std::string("failure: ") + failure.what();
  } catch (const audiolist::PageRefused& refused) {
    reading.refused = true;
    reading.result = std::string("refused: ") + refused.what();
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const auto markup = audiolist::first_frame_markup(raw);
  if (!markup) return 0;
  require(
      markup->data() >= raw.data() && markup->data() + markup->size() <= raw.data() + raw.size(),
      "the frame's markup is not a piece of the page");
  require(markup->size() >= 9 && markup->front() == '<' && markup->back() == '>',
          "the frame's markup does not run from '<' to '>'");
  // The scan follows libxml2 2.9's tokenizer; a newer parser reads otherwise,
  // and the program does not use the scan with it.
  if (!audiolist::libxml::rules().frame_scan) return 0;

  const Reading whole = read(std::string(raw));
  const Reading alone = read(std::string(*markup));
  // The limits bound the work of what is parsed. The frame alone is part of
  // what the whole parse reads, so it cannot pass a limit the whole stays
  // within; the whole may pass one the frame does not, and then the fast path
  // reads, cheaply, what the whole parse would have given without limits.
  if (alone.refused) require(whole.refused, "the frame alone was refused, the whole page not");
  if (whole.refused) return 0;
  require(whole.result == alone.result, "the reader's result differs");
  require(whole.parsed == alone.parsed, "only one of the two parses failed");
  if (!whole.parsed) return 0;
  require(whole.frame.has_value(), "the scan found a frame where the parser sees none");
  require(alone.frame.has_value(), "the frame's markup alone holds no frame");
  require(*whole.frame == *alone.frame, "the frame's markup alone serialises differently");
  return 0;
}
