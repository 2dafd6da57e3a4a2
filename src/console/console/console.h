// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Console lines: every message is one line, every answer one line.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace audiolist {

// Makes the console speak UTF-8 both ways (a no-op where it already does).
void prepare_console();

// The program's arguments as UTF-8. On Windows they come from the wide
// command line, so text typed in any script arrives whole.
std::vector<std::string> command_line(int argc, char** argv);

// Prints `text` and a line feed, flushed so that nothing is lost if a failure
// follows. A write that fails is a failure of its own (standard output).
void say(std::ostream& out, std::string_view text);

// Reads one line without its LF or CRLF; the end of input is a failure, and
// `prompt` names where it came.
std::string read_line(std::istream& in, std::string_view prompt);

class LineEditor;

// The answers at the prompts, a line each.
class Answers {
 public:
  // Read from `in` as read_line reads them.
  explicit Answers(std::istream& in);
  // From standard input: through the terminal's line editor where there is
  // one (LineEditor::open), else as read_line reads std::cin.
  static Answers standard_input();
  Answers(Answers&&) noexcept;
  Answers& operator=(Answers&&) noexcept;
  ~Answers();

  // The answer at `prompt`, as read_line gives it. Where `recall`, it joins
  // the answers that Up brings back at the later prompts that recall.
  std::string line(std::string_view prompt, bool recall = false);

 private:
  Answers(std::istream& in, std::unique_ptr<LineEditor> editor);
  std::istream* in_;
  std::unique_ptr<LineEditor> editor_;
};

// Text from the site, made safe to print: control characters (C0 but tab,
// DEL, C1) and invalid UTF-8 become U+FFFD, so a page cannot drive the terminal.
std::string printable(std::string_view text);

// Whether the program, as it ends, keeps its console open until Enter: only
// where it is the one process on that console (Explorer started it, and the
// console closes with it), its input is that console, and it ends with a
// failure, a stop or after an unattended run; the dialogue waits on its own.
bool keep_console_open(unsigned console_processes, bool input_is_console, int status,
                       bool unattended);

// On Windows, where keep_console_open says so, prints "按回车键退出" and waits
// for Enter; elsewhere nothing. After a stop, a second Ctrl+C, Ctrl+Break or
// the window closing ends it at once, as end_as_stopped does.
void hold_console(int status, bool unattended);

}  // namespace audiolist
