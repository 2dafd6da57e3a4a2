// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A response body as it arrives: its gzip or deflate content coding undone,
// and its size bounded. libcurl would read a compressed stream cut short as far
// as it goes and say nothing, so a page could silently lose its end; here that
// is seen.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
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
  // Moves what is decoded so far onto `out`; the limit still counts it.
  void take_into(std::string& out);

  // Whether a content coding is undone, rather than the body kept as it came.
  bool decodes() const noexcept { return inflater_ != nullptr; }

 private:
  std::size_t limit_;
  std::size_t taken_ = 0;
  std::string body_;
  std::unique_ptr<Inflater> inflater_;
};

// Why a body is not a page, for the report: `status` is what feed() said.
std::string why_not_decoded(ContentDecoder::Status status, std::string_view coding,
                            std::size_t limit);
// Why a compressed body whose stream has not ended is not a page.
std::string why_cut_short(std::string_view coding);

// A body its content coding makes no page of; `transient` where another try may
// well bring the page (a stream cut short).
class BodyFault : public std::runtime_error {
 public:
  BodyFault(const std::string& why, bool transient)
      : std::runtime_error(why), transient_(transient) {}
  bool transient() const noexcept { return transient_; }

 private:
  bool transient_;
};

// A body as it came, its content coding still on it, undone only as far as it
// is read: a reader that needs the start of a page decodes no more.
class CodedBody {
 public:
  CodedBody(std::string_view coding, std::string bytes, std::size_t limit);
  // A body with no coding on it.
  explicit CodedBody(std::string bytes);
  ~CodedBody();
  CodedBody(CodedBody&&) noexcept;
  CodedBody& operator=(CodedBody&&) noexcept;

  // Appends the next decoded piece to `out`; false, appending nothing, once
  // the body has ended. Throws BodyFault where the coding is broken, the
  // stream is cut short, or the decoded body would pass the limit.
  bool next(std::string& out);

 private:
  std::string coding_;
  std::string bytes_;
  std::size_t limit_;
  std::size_t read_ = 0;
  std::unique_ptr<ContentDecoder> decoder_;
};

}  // namespace audiolist
