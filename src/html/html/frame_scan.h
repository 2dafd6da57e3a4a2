// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Finds a chapter page's first frame in its GBK bytes, without decoding or
// parsing the rest of the page.
#pragma once

#include <optional>
#include <string_view>

namespace audiolist {

// The markup of the page's first iframe element, from its start tag to the end
// of its end tag, where a scan of the bytes can tell that libxml2's HTML parser
// reads the page up to there exactly as it reads that markup alone: the markup,
// parsed by itself, gives the same element. Nothing where there is no frame or
// the scan cannot tell (a construct it does not model, a frame holding markup
// or without an end tag); the whole page must then be parsed.
std::optional<std::string_view> first_frame_markup(std::string_view gbk);

// Whether the libxml2 this process runs reads pages as the scan models them
// (its 2.9 tokenizer); elsewhere the page is parsed instead.
bool frame_scan_applies();

}  // namespace audiolist
