// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// The first frame of a chapter page, found by the frame scan in the page's start.
#pragma once

#include <optional>
#include <string_view>

#include "site/page_bytes.h"

namespace audiolist {

// The first frame's markup, where the scan finds it in the page's start: the
// start grows until the scan can tell, which it can once the frame has ended
// a little before the bytes at hand do.
std::optional<std::string_view> scanned_frame(PageBytes& bytes);

}  // namespace audiolist
