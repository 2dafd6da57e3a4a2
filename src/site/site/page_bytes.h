// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// A chapter page's bytes, undone from their content coding and decoded from
// GBK only as far as the parser reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gbk/gbk.h"
#include "html/html.h"
#include "net/content_coding.h"

namespace audiolist {

// A chapter page's GBK bytes, undone from their content coding as far as
// they are read.
class PageBytes {
 public:
  explicit PageBytes(CodedBody body) : body_(std::move(body)) {}
  std::string_view pulled() const noexcept { return pulled_; }
  bool ended() const noexcept { return ended_; }
  // Decodes on until `size` bytes are at hand, or the body has ended.
  void pull(std::size_t size) {
    while (!ended_ && pulled_.size() < size) ended_ = !body_.next(pulled_);
  }

 private:
  CodedBody body_;
  std::string pulled_;
  bool ended_ = false;
};

// A page's GBK bytes, decoded as the parser reads them.
class GbkPageText final : public PageText {
 public:
  GbkPageText(PageBytes& bytes, GbkDecoder& decoder) : bytes_(bytes), decoder_(decoder) {
    bytes_.pull(1);
  }
  bool empty() const override { return bytes_.pulled().empty(); }
  bool holds_form_feed() override {
    bytes_.pull(std::string::npos);
    return form_feed_in(bytes_.pulled());
  }
  bool next(std::string& out) override {
    // A byte past the piece tells whether a lead byte at its end has its pair.
    bytes_.pull(at_ + Piece + 1);
    const std::string_view rest = bytes_.pulled().substr(at_);
    if (rest.empty()) return false;
    const std::string_view piece = rest.substr(0, Piece);
    at_ += decoder_.decode(piece, out, piece.size() < rest.size());
    return true;
  }
  void rewind() override { at_ = 0; }

 private:
  // About a fifth of a chapter page: the parser reads on little past its frame.
  static constexpr std::size_t Piece = 2048;
  PageBytes& bytes_;
  GbkDecoder& decoder_;
  std::size_t at_ = 0;
};

}  // namespace audiolist
