// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
#include "site/chapter_frame.h"

#include <cstddef>

#include "html/frame_scan.h"

namespace audiolist {

// Scans a growing start of the page, 8192 bytes, then 16384 and so on, so that an early frame
// spares undoing the rest. The result views bytes held by PageBytes, so a later pull may
// invalidate it.
std::optional<std::string_view> scanned_frame(PageBytes& bytes) {
  constexpr std::size_t FirstLook = 8192;
  constexpr std::size_t Margin = 16;
  for (std::size_t size = FirstLook;; size *= 2) {
    bytes.pull(size);
    const std::string_view start = bytes.pulled();
    if (const auto frame = first_frame_markup(start)) {
      const auto end = static_cast<std::size_t>(frame->data() + frame->size() - start.data());
      // A frame ending less than 16 bytes before the end at hand is scanned again with more bytes.
      if (bytes.ended() || end + Margin <= start.size()) return frame;
    }
    if (bytes.ended()) return std::nullopt;
  }
}

}  // namespace audiolist
