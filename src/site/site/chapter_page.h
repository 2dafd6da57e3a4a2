// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// The chapter page reader: the audio address in a chapter's download page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gbk/gbk.h"
#include "html/html.h"

namespace audiolist {

// A chapter page's body as a document that holds its first frame as the whole
// page would: the frame's markup alone where a scan finds it, else the page
// parsed up to the end of that frame.
Document chapter_page_of(std::string_view body);
// The same, decoded by `decoder`; the page's text is made as the parser reads it.
Document chapter_page_of(std::string_view body, GbkDecoder& decoder);

// The audio address in the first iframe of a parsed chapter page.
std::string read_chapter(const Document& page, std::string_view address, std::size_t number);

// What "(?<=url=).*(mp3)" matches in `text`, with "." stopping only at a line feed.
std::optional<std::string_view> find_audio_address(std::string_view text);

// Undoes the character references that serialisation writes.
std::string unescape_references(std::string_view text);

}  // namespace audiolist
