// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "net/content_coding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_site.h"

namespace audiolist {
namespace {

using Status = ContentDecoder::Status;

struct Outcome {
  Status status = Status::ok;
  bool complete = false;
  std::string body;
};

// Feeds `data` in pieces of `piece` bytes, as a network would hand it over.
Outcome decode(std::string_view coding, const std::string& data, std::size_t piece,
               std::size_t limit = 1 << 20) {
  ContentDecoder decoder(coding, limit);
  Outcome outcome;
  for (std::size_t at = 0; at < data.size() && outcome.status == Status::ok; at += piece) {
    outcome.status = decoder.feed(std::string_view(data).substr(at, piece));
  }
  outcome.complete = decoder.complete();
  outcome.body = decoder.take();
  return outcome;
}

TEST(ContentCodingTest, UndoesEachCodingAndSeesWhatIsWrong) {
  const std::string text = "<img class=imgd alt='书'>" + std::string(5000, 'x') + "尾";
  const std::string gz = testing::gzip(text);
  const std::string cut_gz = gz.substr(0, gz.size() / 2);
  struct {
    const char* name;
    const char* coding;
    std::string data;
    Status status;
    bool complete;
    std::string body;  // checked where the status is ok
  } cases[] = {
      {"plain", "", text, Status::ok, true, text},
      {"unknown coding kept as it came", "br", "abc", Status::ok, true, "abc"},
      {"gzip", "gzip", gz, Status::ok, true, text},
      {"x-gzip, any case", "X-GZip", gz, Status::ok, true, text},
      {"zlib deflate", "deflate", testing::zlib_deflate(text), Status::ok, true, text},
      {"raw deflate", "deflate", testing::raw_deflate(text), Status::ok, true, text},
      {"bytes after the gzip stream are ignored", "gzip", gz + "trailing", Status::ok, true, text},
      {"gzip cut short", "gzip", cut_gz, Status::ok, false, ""},
      {"not gzip", "gzip", "plain text, not gzip", Status::not_encoded, false, ""},
      {"not deflate either way", "deflate", std::string(200, '\xff'), Status::not_encoded, false,
       ""},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.data.size() + 1}) {
      const Outcome outcome = decode(c.coding, c.data, piece);
      EXPECT_EQ(outcome.status, c.status) << c.name << ", pieces of " << piece;
      EXPECT_EQ(outcome.complete, c.complete) << c.name << ", pieces of " << piece;
      if (c.status == Status::ok && c.complete) {
        EXPECT_EQ(outcome.body, c.body) << c.name << ", pieces of " << piece;
      }
    }
  }
}

TEST(ContentCodingTest, LimitHoldsForTheDecodedSize) {
  const std::string zeros(1 << 20, '\0');
  struct {
    const char* coding;
    std::string data;
  } cases[] = {
      {"gzip", testing::gzip(zeros)},
      {"deflate", testing::zlib_deflate(zeros)},
      {"", zeros},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.coding, c.data, 4096, zeros.size() - 1).status, Status::too_large)
        << "coding: '" << c.coding << "'";
    const Outcome whole = decode(c.coding, c.data, 4096, zeros.size());
    EXPECT_EQ(whole.status, Status::ok) << "coding: '" << c.coding << "'";
    EXPECT_EQ(whole.body.size(), zeros.size()) << "coding: '" << c.coding << "'";
  }
}

// What a CodedBody gives read to its end: the text, or the fault it throws.
struct Read {
  std::string text;
  std::optional<std::string> fault;
  bool transient = false;
};

Read read_all(CodedBody body) {
  Read read;
  try {
    while (body.next(read.text)) {
    }
  } catch (const BodyFault& fault) {
    read.fault = fault.what();
    read.transient = fault.transient();
  }
  return read;
}

TEST(CodedBodyTest, ReadToItsEndGivesWhatTheDecoderGivesAndSaysWhatIsWrong) {
  std::string text = "<iframe src=url=a.mp3></iframe>";
  for (int i = 0; text.size() < 200'000; ++i) text += std::to_string(i * 7919) + "书";
  const std::string gz = testing::gzip(text);
  struct {
    const char* name;
    const char* coding;
    std::string data;
    const char* fault;  // a part of its reason; nothing where the text is read
    bool transient = false;
  } cases[] = {
      {"plain", "", text, nullptr},
      {"empty", "", "", nullptr},
      {"gzip", "gzip", gz, nullptr},
      {"zlib deflate", "deflate", testing::zlib_deflate(text), nullptr},
      {"raw deflate", "deflate", testing::raw_deflate(text), nullptr},
      {"bytes after the gzip stream", "gzip", gz + "trailing", nullptr},
      {"gzip cut short", "gzip", gz.substr(0, gz.size() / 2), "gzip 压缩数据不完整", true},
      {"not gzip", "gzip", "plain text, not gzip", "不是所声明的 gzip 压缩数据"},
      {"past the limit", "gzip", testing::gzip(text + text), "页面超过 300000 字节"},
  };
  for (const auto& c : cases) {
    const Read read = read_all(CodedBody(c.coding, c.data, 300'000));
    if (c.fault == nullptr) {
      EXPECT_FALSE(read.fault) << c.name << ": " << *read.fault;
      EXPECT_EQ(read.text, text.substr(0, c.data.empty() ? 0 : std::string::npos)) << c.name;
      continue;
    }
    ASSERT_TRUE(read.fault) << c.name;
    EXPECT_NE(read.fault->find(c.fault), std::string::npos) << c.name << ": " << *read.fault;
    EXPECT_EQ(read.transient, c.transient) << c.name;
  }
}

// A body is undone a little at a time: its start is at hand without the rest,
// so a stream that would pass the limit, or is cut short, further on is no fault yet.
TEST(CodedBodyTest, TheStartIsReadWithoutTheRest) {
  const std::string start = "<iframe src=url=a.mp3></iframe>";
  const std::string bomb = testing::gzip(start + std::string(64 << 20, 'a'));
  for (const std::string& data : {bomb, bomb.substr(0, bomb.size() / 2)}) {
    CodedBody body("gzip", data, 1 << 20);
    std::string text;
    ASSERT_TRUE(body.next(text));
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_LT(text.size(), std::size_t{1} << 20);
  }
}

}  // namespace
}  // namespace audiolist
