// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The Windows console speaks UTF-16; the program speaks UTF-8. Where a
// standard stream is a console, std::cin, std::cout and std::cerr get stream
// buffers that convert; where it is a pipe or a file, bytes pass unchanged.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/windows_text.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "stop/stop_requests.h"

namespace audiolist {
namespace {

constexpr std::size_t ConsoleChunk = 4096;  // UTF-16 units read or written at a time
constexpr wchar_t EndOfInputKey = 0x1A;     // Ctrl+Z at the start of a line

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// How many bytes at the end of `text` start a UTF-8 sequence that is not
// complete yet: they wait for the next write, so a character split across two
// writes still reaches the console whole.
std::size_t incomplete_tail(std::string_view text) {
  const std::size_t limit = text.size() < 3 ? text.size() : 3;
  for (std::size_t back = 1; back <= limit; ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t needed = 1;
    if ((c & 0xE0) == 0xC0)
      needed = 2;
    else if ((c & 0xF0) == 0xE0)
      needed = 3;
    else if ((c & 0xF8) == 0xF0)
      needed = 4;
    return needed > back ? back : 0;
  }
  return 0;
}

// Keyboard input as UTF-8: what ReadConsoleW returns, converted.
class ConsoleInput : public std::streambuf {
 public:
  explicit ConsoleInput(HANDLE console) : console_(console) {}

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      if (ended_) return traits_type::eof();
      std::array<wchar_t, ConsoleChunk> wide{};
      DWORD count = 0;
      if (ReadConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &count, nullptr) ==
              0 ||
          count == 0) {
        ended_ = true;
        return traits_type::eof();
      }
      std::wstring_view chunk(wide.data(), count);
      // Ctrl+Z typed at the start of a line ends the input, as in other console programs.
      if (at_line_start_ && chunk.front() == EndOfInputKey) {
        ended_ = true;
        return traits_type::eof();
      }
      at_line_start_ = chunk.back() == L'\n';
      std::wstring text = pending_ + std::wstring(chunk);
      pending_.clear();
      // A surrogate pair may be cut between two reads.
      if (!text.empty() && is_high_surrogate(text.back())) {
        pending_ = text.back();
        text.pop_back();
      }
      buffer_ = to_utf8(text);
      setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  HANDLE console_;
  std::string buffer_;
  std::wstring pending_;
  bool at_line_start_ = true;
  bool ended_ = false;
};

// UTF-8 text to the console as UTF-16, by WriteConsoleW.
class ConsoleOutput : public std::streambuf {
 public:
  explicit ConsoleOutput(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= ConsoleChunk && !write_complete()) return traits_type::eof();
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= ConsoleChunk && !write_complete()) return 0;
    return count;
  }

  int sync() override { return write_complete() ? 0 : -1; }

 private:
  // Writes all but an incomplete last character.
  bool write_complete() {
    const std::size_t keep = incomplete_tail(pending_);
    const std::wstring wide =
        to_utf16(std::string_view(pending_).substr(0, pending_.size() - keep));
    pending_.erase(0, pending_.size() - keep);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const auto count =
          static_cast<DWORD>(wide.size() - done < ConsoleChunk ? wide.size() - done : ConsoleChunk);
      if (WriteConsoleW(console_, wide.data() + done, count, &written, nullptr) == 0 ||
          written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

// Puts a converting buffer under a standard stream for the rest of the run
// and gives the stream its own buffer back (flushed) before the buffer goes.
template <typename Buffer>
class StreamSwap {
 public:
  StreamSwap(std::ios& stream, HANDLE console)
      : stream_(stream), buffer_(console), original_(stream.rdbuf(&buffer_)) {}
  ~StreamSwap() {
    buffer_.pubsync();
    stream_.rdbuf(original_);
  }
  StreamSwap(const StreamSwap&) = delete;
  StreamSwap& operator=(const StreamSwap&) = delete;

 private:
  std::ios& stream_;
  Buffer buffer_;
  std::streambuf* original_;
};

// UTF-8 for anything that still writes bytes to the console; the console's
// own code page comes back at exit, as the console outlives the program.
class OutputCodePage {
 public:
  OutputCodePage() : original_(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
  ~OutputCodePage() {
    if (original_ != 0) SetConsoleOutputCP(original_);
  }
  OutputCodePage(const OutputCodePage&) = delete;
  OutputCodePage& operator=(const OutputCodePage&) = delete;

 private:
  UINT original_;
};

struct LocalFreeDeleter {
  void operator()(wchar_t** memory) const noexcept { LocalFree(memory); }
};

}  // namespace

std::vector<std::string> command_line(int, char**) {
  // The C run-time's char arguments are in the ANSI code page, which loses
  // what it cannot spell; the wide command line has every character.
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) throw std::runtime_error("cannot read the command line");
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(wide.get()[i]));
  return arguments;
}

void prepare_console() {
  // Pipes and files carry the program's own bytes: no CRLF translation and no
  // Ctrl+Z taken as the end (read_line drops a CR before the LF).
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  static const OutputCodePage code_page;

  if (HANDLE in = GetStdHandle(STD_INPUT_HANDLE); is_console(in)) {
    static StreamSwap<ConsoleInput> input(std::cin, in);
  }
  if (HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); is_console(out)) {
    std::cout.flush();
    static StreamSwap<ConsoleOutput> output(std::cout, out);
  }
  if (HANDLE err = GetStdHandle(STD_ERROR_HANDLE); is_console(err)) {
    static StreamSwap<ConsoleOutput> error(std::cerr, err);
  }
}

// The console edits a line itself before ReadConsoleW gives it.
struct LineEditor::Handles {};
LineEditor::LineEditor(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
LineEditor::~LineEditor() = default;
std::unique_ptr<LineEditor> LineEditor::open() { return nullptr; }
std::optional<std::string> LineEditor::read(bool) { return std::nullopt; }

namespace {

bool is_enter(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) return false;
  return record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN ||
         record.Event.KeyEvent.uChar.UnicodeChar == L'\r';
}

}  // namespace

void hold_console(int status, bool unattended) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // One entry is enough to tell one process from several.
  std::array<DWORD, 2> processes{};
  const DWORD count = GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
  if (!keep_console_open(count, is_console(in), status, unattended)) return;
  try {
    say(std::cerr, "按回车键退出");
  } catch (const std::exception&) {
    // The console is going; the status is what is left to give.
    return;
  }
  // The console's keys, and a stop requested again (a second Ctrl+C,
  // Ctrl+Break, the window closing), which ends the program at once with
  // the stop's status. A line read would not come back for the latter.
  std::array<HANDLE, 2> waits{in, static_cast<HANDLE>(stop_repeated_event())};
  const DWORD watched = waits[1] != nullptr ? 2 : 1;
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(watched, waits.data(), FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) end_as_stopped(stop_request());
    if (woke != WAIT_OBJECT_0) return;
    INPUT_RECORD record{};
    DWORD read = 0;
    if (ReadConsoleInputW(in, &record, 1, &read) == 0) return;
    if (read == 1 && is_enter(record)) return;
  }
}

}  // namespace audiolist
