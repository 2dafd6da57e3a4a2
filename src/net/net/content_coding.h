// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A response body as it arrives: its gzip or deflate content coding undone,
// and its size bounded. libcurl would read a compressed stream cut short as far
// as it goes and say nothing, so a page could silently lose its end; here that
// is seen.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace audiolist {

class Inflater;

class ContentDecoder {
 public:
  enum class Status { ok, too_large, not_encoded };

  // `coding` is the response's Content-Encoding: gzip, x-gzip and deflate are
  // undone, anything else is kept as it came. `limit` bounds the decoded size.
  ContentDecoder(std::string_view coding, std::size_t limit);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Takes the next piece of the body. After anything but ok, nothing more is taken.
  Status feed(std::string_view piece);

  // Whether what was fed is a whole body: always for a plain one, for a
  // compressed one only once its stream has ended.
  bool complete() const noexcept;

  std::string take() noexcept { return std::move(body_); }

 private:
  std::size_t limit_;
  std::string body_;
  std::unique_ptr<Inflater> inflater_;
};

// Why a body is not a page, for the report: `status` is what feed() said.
std::string why_not_decoded(ContentDecoder::Status status, std::string_view coding,
                            std::size_t limit);
// Why a compressed body whose stream has not ended is not a page.
std::string why_cut_short(std::string_view coding);

}  // namespace audiolist
