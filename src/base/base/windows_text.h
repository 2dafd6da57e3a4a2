// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Windows speaks UTF-16, the program UTF-8: conversions between the two.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text_length.h"

namespace audiolist {

// Both conversions call the system twice: once without a buffer to learn the size, then into a
// string of exactly that size. The explicit length means no terminating null is needed or counted.
inline std::string to_utf8(std::wstring_view wide) {
  // The system call fails on a length of zero, which the size check below would turn into an
  // exception.
  if (wide.empty()) return {};
  const int length = conversion_length(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) throw std::runtime_error("cannot convert UTF-16 text to UTF-8");
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

inline std::wstring to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = conversion_length(utf8.size());
  // Without MB_ERR_INVALID_CHARS, malformed bytes do not fail the call. The size counts UTF-16
  // units, so a four-byte character takes two.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) throw std::runtime_error("cannot convert UTF-8 text to UTF-16");
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), size);
  return out;
}

}  // namespace audiolist
