// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "net/content_coding.h"
#include "base/text.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace audiolist {
namespace {

// Appends `piece` unless that would pass `limit`.
bool append_bounded(std::string& out, std::string_view piece, std::size_t limit) {
  if (piece.size() > limit - out.size()) return false;
  out.append(piece);
  return true;
}

}  // namespace

class Inflater {
 public:
  explicit Inflater(bool gzip) : gzip_(gzip) { start(gzip ? 15 + 16 : 15); }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  ContentDecoder::Status feed(std::string_view data, std::string& out, std::size_t limit) {
    using Status = ContentDecoder::Status;
    if (finished_) return Status::ok;  // anything after the end of the stream is ignored
    const bool may_fall_back = !gzip_ && !raw_ && stream_.total_out == 0;
    if (may_fall_back && head_.size() < MaxHead) head_.append(data);
    Status status = run(data, out, limit);
    if (status != Status::not_encoded) {
      if (stream_.total_out != 0) head_.clear();
      return status;
    }
    if (!may_fall_back || head_.size() >= MaxHead) return status;
    // Some servers send "deflate" without the zlib wrapper.
    inflateEnd(&stream_);
    start(-15);
    raw_ = true;
    const std::string head = std::move(head_);
    return run(head, out, limit);
  }

  bool finished() const noexcept { return finished_; }

 private:
  static constexpr std::size_t MaxHead = 65536;

  ContentDecoder::Status run(std::string_view data, std::string& out, std::size_t limit) {
    using Status = ContentDecoder::Status;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    std::array<char, 16384> chunk;
    while (true) {
      stream_.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream_.avail_out = static_cast<uInt>(chunk.size());
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = chunk.size() - stream_.avail_out;
      if (!append_bounded(out, std::string_view(chunk.data(), produced), limit)) {
        return Status::too_large;
      }
      if (rc == Z_STREAM_END) {
        finished_ = true;
        return Status::ok;
      }
      if (rc == Z_BUF_ERROR) return Status::ok;  // all input taken; more is to come
      if (rc != Z_OK) return Status::not_encoded;
      if (stream_.avail_in == 0 && stream_.avail_out != 0) return Status::ok;
    }
  }

  void start(int window_bits) {
    stream_ = z_stream{};
    if (const int rc = inflateInit2(&stream_, window_bits); rc != Z_OK) {
      const char* reason = stream_.msg != nullptr ? stream_.msg : zError(rc);
      throw std::runtime_error(std::string("zlib 无法开始解压：") + reason);
    }
  }

  z_stream stream_{};
  bool gzip_;
  bool raw_ = false;
  bool finished_ = false;
  std::string head_;  // input so far, while a fallback to raw deflate is still possible
};

ContentDecoder::ContentDecoder(std::string_view coding, std::size_t limit) : limit_(limit) {
  if (equal_ascii_case(coding, "gzip") || equal_ascii_case(coding, "x-gzip")) {
    inflater_ = std::make_unique<Inflater>(true);
  } else if (equal_ascii_case(coding, "deflate")) {
    inflater_ = std::make_unique<Inflater>(false);
  }
}

ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Status ContentDecoder::feed(std::string_view piece) {
  if (inflater_) return inflater_->feed(piece, body_, limit_);
  return append_bounded(body_, piece, limit_) ? Status::ok : Status::too_large;
}

bool ContentDecoder::complete() const noexcept { return !inflater_ || inflater_->finished(); }

std::string why_not_decoded(ContentDecoder::Status status, std::string_view coding,
                            std::size_t limit) {
  if (status == ContentDecoder::Status::too_large) {
    return "页面超过 " + std::to_string(limit) + " 字节";
  }
  return "内容不是所声明的 " + std::string(coding) + " 压缩数据";
}

std::string why_cut_short(std::string_view coding) {
  return std::string(coding) + " 压缩数据不完整，页面被截断";
}

}  // namespace audiolist
