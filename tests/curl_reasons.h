// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// libcurl's reason for a failed retrieval, as a report or a retry line gives
// it after the address. libcurl words the same failure differently from one
// version to the next (a cut body is "transfer closed with 2460 bytes
// remaining to read" in 7.88, "end of response with 2460 bytes missing" in
// 8.14), so a test names the failure it expects by libcurl's code and the
// wordings of the versions the program is built with, and checks that the
// reason is one of them or the code's own text.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace audiolist::testing {

struct CurlReason {
  CURLcode code;
  std::vector<std::string_view> wordings;  // parts of libcurl's detailed texts
};

// A connection the server refuses (7.88: "Failed to connect to … Connection
// refused"; 8.x: "Failed to connect to … Couldn't connect to server").
inline const CurlReason Refused{CURLE_COULDNT_CONNECT, {"Failed to connect"}};
// The connect limit passed (7.88: "Failed to connect to … after 1001 ms:
// Timeout was reached", or "Connection timeout after 1000 ms" where the limit
// is seen between two connect attempts, as on a slow machine; 8.x:
// "Connection timed out after 1002 milliseconds").
inline const CurlReason ConnectTimedOut{
    CURLE_OPERATION_TIMEDOUT, {"Failed to connect", "Connection timed out", "Connection timeout"}};
// Nothing received for the stall limit.
inline const CurlReason Stalled{CURLE_OPERATION_TIMEDOUT, {"Operation too slow"}};
// The connection closed before the body's announced end.
inline const CurlReason CutShort{CURLE_PARTIAL_FILE, {"transfer closed", "end of response"}};
// The connection closed before any answer.
inline const CurlReason EmptyReply{CURLE_GOT_NOTHING, {"Empty reply"}};
// The server reset the connection.
inline const CurlReason Reset{CURLE_RECV_ERROR, {"Connection reset", "Recv failure"}};

// The reason that follows "`address`：" in `text`; empty if `text` has none.
inline std::string reason_after(const std::string& text, const std::string& address) {
  const std::string lead = address + "：";
  const auto at = text.find(lead);
  if (at == std::string::npos) return "";
  return text.substr(at + lead.size());
}

// Whether `reason` is libcurl's for the failure `expected`.
inline bool is_curl_reason(const std::string& reason, const CurlReason& expected) {
  if (reason.empty()) return false;
  if (reason.find(curl_easy_strerror(expected.code)) != std::string::npos) return true;
  for (auto wording : expected.wordings) {
    if (reason.find(wording) != std::string::npos) return true;
  }
  return false;
}

// Checks that `text` (a report or a retry line) names `address` and, after
// it, gives libcurl's reason for `expected`.
inline ::testing::AssertionResult gives_curl_reason(const std::string& text,
                                                    const std::string& address,
                                                    const CurlReason& expected) {
  const std::string reason = reason_after(text, address);
  if (reason.empty()) {
    return ::testing::AssertionFailure() << "no reason after " << address << "：in " << text;
  }
  if (!is_curl_reason(reason, expected)) {
    return ::testing::AssertionFailure()
           << "not libcurl's reason for \"" << curl_easy_strerror(expected.code) << "\": " << text;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace audiolist::testing
