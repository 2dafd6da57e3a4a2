// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "console/console.h"

#include <cerrno>
#include <iostream>
#include <istream>
#include <optional>
#include <ostream>
#include <system_error>

#include "base/failure.h"
#include "base/text.h"
#include "console/line_editor.h"

namespace audiolist {

#ifndef _WIN32
void prepare_console() {}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

void hold_console(int, bool) {}
#endif

// A count of 0 or of 2 and more gives false. Status 0 with `unattended` false also gives false,
// even for the only process.
bool keep_console_open(unsigned console_processes, bool input_is_console, int status,
                       bool unattended) {
  return console_processes == 1 && input_is_console && (status != 0 || unattended);
}

// Clearing errno first keeps an older error out of the message; if it is still 0 after the
// failure, a general text is used.
void say(std::ostream& out, std::string_view text) {
  // With SIGPIPE ignored a write to a pipe whose reader has gone fails
  // quietly; going on would leave the program waiting at the next prompt.
  errno = 0;
  out << text << '\n';
  out.flush();
  if (!out) {
    // Saved before the message is built, since building it may change errno.
    const int error = errno;
    throw Failure(FailureKind::output,
                  "无法写入标准输出：" + (error != 0 ? std::generic_category().message(error)
                                                     : std::string("写入失败")));
  }
}

namespace {

Failure end_of_input(std::string_view prompt) {
  return Failure(FailureKind::input, "输入已结束：在“" + std::string(prompt) + "”处没有读到输入");
}

}  // namespace

std::string read_line(std::istream& in, std::string_view prompt) {
  std::string line;
  // A last line without a line feed still counts as an answer: getline fails only when it extracts
  // nothing.
  if (!std::getline(in, line)) throw end_of_input(prompt);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Answers::Answers(std::istream& in) : in_(&in) {}

// `editor` may be null, and line() then reads from `in`, which must outlive this object.
Answers::Answers(std::istream& in, std::unique_ptr<LineEditor> editor)
    : in_(&in), editor_(std::move(editor)) {}

Answers Answers::standard_input() { return Answers(std::cin, LineEditor::open()); }

// These are defaulted here because destroying the unique_ptr needs the complete LineEditor, which
// the header only declares.
Answers::Answers(Answers&&) noexcept = default;
Answers& Answers::operator=(Answers&&) noexcept = default;
Answers::~Answers() = default;

// Without an editor `recall` has no effect.
std::string Answers::line(std::string_view prompt, bool recall) {
  if (!editor_) return read_line(*in_, prompt);
  std::optional<std::string> line = editor_->read(recall);
  if (!line) throw end_of_input(prompt);
  return std::move(*line);
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = sequence_length(text);
    const auto lead = static_cast<unsigned char>(text[0]);
    // The bytes C2 80 to C2 9F encode C1, while C2 A0 passes. A line feed is replaced too, so the
    // result stays on one line.
    const bool control =
        (length == 1 && ((lead < 0x20 && lead != '\t') || lead == 0x7F)) ||
        (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    if (length == 0 || control) {
      out += ReplacementCharacter;
      // An invalid byte is skipped alone, so reading resumes at the next one: FF 41 gives U+FFFD
      // and then "A".
      text.remove_prefix(length == 0 ? 1 : length);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace audiolist
