// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// The GBK decoders of a run's threads, lent out page by page.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "gbk/gbk.h"

namespace audiolist {

// The GBK decoders of a run's threads: a page read takes one (a new one
// where none is free) and gives it back, so that a run makes one a thread.
class GbkDecoders {
 public:
  GbkDecoder take();
  void give_back(GbkDecoder decoder);

 private:
  std::mutex mutex_;
  std::vector<GbkDecoder> free_;
};

// A decoder of the run's, given back however the page went: a decoder holds
// nothing of a page.
class BorrowedDecoder {
 public:
  explicit BorrowedDecoder(GbkDecoders& decoders) : decoders_(decoders), decoder_(decoders.take()) {}
  BorrowedDecoder(const BorrowedDecoder&) = delete;
  BorrowedDecoder& operator=(const BorrowedDecoder&) = delete;
  ~BorrowedDecoder() {
    try {
      decoders_.give_back(std::move(decoder_));
    } catch (...) {
      // No room to keep it: a later page makes another.
    }
  }
  GbkDecoder& decoder() { return decoder_; }

 private:
  GbkDecoders& decoders_;
  GbkDecoder decoder_;
};

}  // namespace audiolist
