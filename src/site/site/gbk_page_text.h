// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// A chapter page's GBK bytes, decoded as the parser reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gbk/gbk.h"
#include "html/html.h"

namespace audiolist {

// A page's GBK bytes, decoded as the parser reads them.
class GbkPageText final : public PageText {
 public:
  GbkPageText(std::string_view bytes, GbkDecoder& decoder) : bytes_(bytes), decoder_(decoder) {}
  bool empty() const override { return bytes_.empty(); }
  bool holds_form_feed() const override { return form_feed_in(bytes_); }
  bool next(std::string& out) override {
    const std::string_view rest = bytes_.substr(at_);
    if (rest.empty()) return false;
    const std::string_view piece = rest.substr(0, Piece);
    at_ += decoder_.decode(piece, out, piece.size() < rest.size());
    return true;
  }

 private:
  // About a fifth of a chapter page: the parser reads on little past its frame.
  static constexpr std::size_t Piece = 2048;
  std::string_view bytes_;
  GbkDecoder& decoder_;
  std::size_t at_ = 0;
};

}  // namespace audiolist
