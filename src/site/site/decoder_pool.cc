// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
#include "site/decoder_pool.h"

#include <utility>

namespace audiolist {

// Keeps idle decoders in a list under a mutex: take moves out the one given back last, or makes a
// new one once the lock is released, and give_back appends.
GbkDecoder GbkDecoders::take() {
  {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      GbkDecoder decoder = std::move(free_.back());
      free_.pop_back();
      return decoder;
    }
  }
  return GbkDecoder();
}

void GbkDecoders::give_back(GbkDecoder decoder) {
  const std::lock_guard lock(mutex_);
  free_.push_back(std::move(decoder));
}

}  // namespace audiolist
