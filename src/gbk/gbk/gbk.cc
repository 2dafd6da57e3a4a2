// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "gbk/gbk.h"

namespace audiolist {

std::string gbk_to_utf8(std::string_view gbk) {
  std::string out;
  GbkDecoder().decode(gbk, out);
  return out;
}

}  // namespace audiolist
