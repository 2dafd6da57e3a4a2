#pragma once

#include <string>
#include <string_view>

namespace audiolist {

// GBK bytes to UTF-8. A sequence that is not GBK becomes U+FFFD; never fails.
std::string gbk_to_utf8(std::string_view gbk);

}  // namespace audiolist
