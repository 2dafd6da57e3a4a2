// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Runs the real program with its standard input piped, the way a user's
// terminal or a script would. Only the end-to-end tests link this.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report_text.h"
#include "test_site.h"

namespace audiolist::testing {

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

struct Invocation {
  std::vector<std::string> args;
  std::optional<std::string> input;  // none: standard input closed
  std::vector<std::string> env;      // extra NAME=VALUE settings
};

// Makes the site on `port` of www.books.localhost the built-in site of the
// program under test, for as long as this lives. The test build reads it
// from the environment, so that runs without arguments, the dialogue, reach
// a site on any port; unset, its built-in host is one where nothing answers.
class BuiltInSite {
 public:
  explicit BuiltInSite(int port);

 private:
  ScopedEnv setting_;
};

// Runs the program built for tests in `cwd`. AUDIOLIST_TEST_PROGRAM,
// where set, names another command to run instead (such as a Windows build
// under Wine).
Run run_program(const Invocation& invocation, const std::filesystem::path& cwd);

// The same with the files the program writes held to `blocks` of 512 bytes
// (ulimit -f, SIGXFSZ ignored): a write past that fails, as on a full disk.
Run run_program_on_small_disk(const Invocation& invocation, const std::filesystem::path& cwd,
                              unsigned blocks);

// The same without arguments, feeding `input`.
Run run_program(const std::string& input, const std::filesystem::path& cwd,
                const std::vector<std::string>& env = {});

// The same, killed (SIGKILL, as a power cut or a closed terminal would end
// it) as soon as `kill_when` holds; it is asked every few milliseconds.
// `status` is 128 + 9 for a program that was killed.
Run run_program_killed(const Invocation& invocation, const std::filesystem::path& cwd,
                       const std::function<bool()>& kill_when);

// How a run that was sent a signal ended.
struct SignalledRun {
  Run run;         // status: the exit status, where it exited
  int signal = 0;  // the signal that ended it, where one did
  int signals_sent = 0;
  std::chrono::milliseconds signal_to_end{0};  // from the first signal sent
};

// Runs the program with its standard input a pipe that stays open (what
// `invocation.input` holds is written to it first: a prompt past it waits)
// and sends `signal` to the program itself, `times` times in a row, as soon
// as `send_when` holds for what it has written so far; it is asked every few
// milliseconds. Gives up after `patience`, killing it. Where `ignored`, the
// program starts with the signal ignored, as a background job of a script or
// nohup starts it.
SignalledRun run_program_signalled(const Invocation& invocation, const std::filesystem::path& cwd,
                                   int signal, const std::function<bool(const Run&)>& send_when,
                                   int times = 1, bool ignored = false,
                                   std::chrono::seconds patience = std::chrono::seconds(30));

// Runs the program as a service manager or a pipeline may leave it: standard
// output a pipe whose reader has gone, SIGPIPE ignored, and standard input
// open but silent, so a program that does not see its failed writes waits at
// its first prompt. Gives up (status -1) after `patience`.
Run run_program_without_reader(const std::filesystem::path& cwd, std::chrono::seconds patience,
                               const std::vector<std::string>& args = {});

// The program in a real terminal: tmux, with a server of its own (its socket
// in a folder of this object's), runs it through /bin/sh in a window of
// 100 x 30, keys are typed with send-keys and the screen is read with
// capture-pane. The shell stays when the program ends, so the window keeps
// what the program left on it, and notes the program's status (128 + N for
// signal N). The server goes with this object.
class Terminal {
 public:
  // Where `typed_at_a_shell`, the command is typed at the prompt ("$ ") of an interactive bash
  // instead, which has job control: Ctrl+Z stops the program, and fg() goes on with it; its
  // status and the modes it leaves are noted once it ends after fg().
  Terminal(const Invocation& invocation, const std::filesystem::path& cwd,
           bool typed_at_a_shell = false);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Keys as tmux names them ("Left", "BSpace", "DC", "C-d"); any other word is typed as text.
  void keys(const std::vector<std::string>& keys) const;
  // The lines of the window and those scrolled off it, a line the window wraps joined again,
  // with the blanks at their ends and the empty lines at the end left off.
  std::vector<std::string> screen() const;
  // Whether the terminal is out of its canonical mode: a line editor reads keys as they come.
  bool editing() const;
  // Whether the program, once ended, has left the terminal's modes as they were before it
  // (stty -g).
  bool modes_as_before() const;
  // The program's status once it has ended.
  std::optional<int> status() const;
  // Whether the program is stopped (as Ctrl+Z stops it).
  bool stopped() const;
  // Types fg at the shell's prompt, the program stopped.
  void fg() const;

  // Waits for `holds` (asked every few milliseconds) for up to `patience`.
  static bool wait_for(const std::function<bool()>& holds,
                       std::chrono::seconds patience = std::chrono::seconds(30));

 private:
  std::string tmux(const std::string& arguments) const;  // its output

  int program_id() const;  // the shell's child, 0 while there is none

  TempDir dir_;
  std::string tty_;
  int shell_id_ = 0;
  std::string fg_;  // typed_at_a_shell: fg, then the status and the modes noted
};

// The line end the program under test writes into its list file.
std::string list_line_end();

// Whether the program under test writes its way on for cmd.exe: where
// AUDIOLIST_TEST_SHELL names a cmd.exe to run it in (such as "wine cmd", with
// the folder of audiolist.exe on its PATH).
bool way_on_is_for_cmd();

// Runs `line` in `cwd` as a user runs it at the prompt of the shell that the
// program writes it for: /bin/sh, where "audiolist" runs the program under
// test, or the cmd.exe of AUDIOLIST_TEST_SHELL, reading it as typed input.
Run run_in_shell(const std::string& line, const std::filesystem::path& cwd);

}  // namespace audiolist::testing
