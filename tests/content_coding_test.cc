// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "net/content_coding.h"

#include <gtest/gtest.h>

#include <string>

#include "test_site.h"

namespace audiolist {
namespace {

using Status = ContentDecoder::Status;

// Feeds plain, compressed, cut and wrongly labelled bodies to the decoder and compares status,
// completeness and decoded text. A helper hands a body over in pieces to a fresh decoder and
// gathers the three results; one test varies coding and piece size, the other the size limit.
// Status and completeness are separate answers: a gzip stream cut in half stays ok but is not
// complete, so a caller has to ask for both.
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
  // Feeding ends at the first status other than ok, so a later piece can't overwrite it. substr
  // shortens the last piece: 10 bytes in pieces of 7 go over as 7 and 3.
  for (std::size_t at = 0; at < data.size() && outcome.status == Status::ok; at += piece) {
    outcome.status = decoder.feed(std::string_view(data).substr(at, piece));
  }
  outcome.complete = decoder.complete();
  outcome.body = decoder.take();
  return outcome;
}

TEST(ContentCodingTest, UndoesEachCodingAndSeesWhatIsWrong) {
  // The long run of one byte packs tightly, so a small piece of input can unfold into much more
  // output than it holds.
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
    // Pieces of 1 and 7 bytes split even the gzip header, which takes at least 10, over several
    // calls; the last size hands over everything at once. The verdict must not depend on the
    // split.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.data.size() + 1}) {
      const Outcome outcome = decode(c.coding, c.data, piece);
      EXPECT_EQ(outcome.status, c.status) << c.name << ", pieces of " << piece;
      EXPECT_EQ(outcome.complete, c.complete) << c.name << ", pieces of " << piece;
      // How much text a cut stream has given by its end is left open, so only complete bodies are
      // compared.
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
    // The limit itself is still allowed: 1048576 zeros fail at 1048575 and pass at 1048576. The
    // compressed forms are far smaller than either limit, so only a count of decoded bytes can
    // refuse them.
    EXPECT_EQ(decode(c.coding, c.data, 4096, zeros.size() - 1).status, Status::too_large)
        << "coding: '" << c.coding << "'";
    const Outcome whole = decode(c.coding, c.data, 4096, zeros.size());
    EXPECT_EQ(whole.status, Status::ok) << "coding: '" << c.coding << "'";
    EXPECT_EQ(whole.body.size(), zeros.size()) << "coding: '" << c.coding << "'";
  }
}

}  // namespace
}  // namespace audiolist
