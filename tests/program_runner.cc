// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "test_site.h"

namespace audiolist::testing {
namespace {

// Builds shell command lines for the program under test, runs them, and gathers exit status and
// output from files in a temporary directory. The plain, small-disk and killed runs share one
// path: run_limited writes the command, run_shell waits for it, finished reads the files. The runs
// that need a pipe as standard input fork for themselves and poll waitpid until the program ends
// or patience runs out. Terminal instead keeps the program in a tmux server on its own socket,
// learning its state from /proc, the terminal's modes and small files the shell writes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added, and the quoting opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string program_command() {
  // The variable's value goes into the command line unquoted, so it may hold several words, such
  // as a wrapper and its arguments. An empty value counts as unset.
  if (const char* other = std::getenv("AUDIOLIST_TEST_PROGRAM");
      other != nullptr && *other != '\0') {
    return other;
  }
  return quoted(AUDIOLIST_PROGRAM);
}

// Runs `command` with /bin/sh as system() would, in a process group of its
// own that is killed as soon as `kill_when` (where given) holds.
int run_shell(const std::string& command, const std::function<bool()>& kill_when) {
  if (!kill_when) return std::system(command.c_str());
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The child's pid becomes the id of its group, so kill(-child) below also reaches what the
    // shell has started.
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit leaves alone the stdio buffers copied from the parent,
    // which exit() would write a second time.
    _exit(127);
  }
  int raw = 0;
  pid_t done = 0;
  bool killed = false;
  // WNOHANG gives 0 while the shell runs. The loop goes on after the kill too, until the shell is
  // reaped.
  while ((done = waitpid(child, &raw, WNOHANG)) == 0) {
    // Once the kill is sent, kill_when is not asked again.
    if (!killed && kill_when()) {
      kill(-child, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done != child) return -1;
  // The shell's own status tells nothing once it is killed too.
  return killed ? (128 + SIGKILL) << 8 : raw;
}

// The Run of a shell that has ended with `raw` (as std::system gives it),
// its output and error read from the files it wrote.
Run finished(int raw, const std::string& command, const std::filesystem::path& out_path,
             const std::filesystem::path& err_path) {
  // A shell that itself ended by a signal has no exit status and throws here. A run killed on
  // purpose gets through because run_shell makes up an ordinary exit for it: 137 << 8, read below
  // as status 137.
  if (raw == -1 || !WIFEXITED(raw)) throw std::runtime_error("cannot run: " + command);
  Run run;
  run.status = WEXITSTATUS(raw);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

// The command comes out as: cd 'dir' && env 'A=1' program 'arg' <'in' >'out' 2>'err'. The cd is
// joined with &&, so a missing directory gives a failing status instead of a run in the wrong
// place.
Run run_limited(const Invocation& invocation, const std::filesystem::path& cwd,
                std::optional<unsigned> file_blocks, const std::function<bool()>& kill_when = {}) {
  TempDir io;
  const auto in_path = io.path() / "in";
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";

  std::string command = "cd " + quoted(cwd.string()) + " && ";
  // The cap holds for each file the program writes, its redirected output and error included. With
  // the signal ignored, a write past the cap fails with an error the program can see, instead of
  // killing it.
  if (file_blocks) {
    // An ignored signal stays ignored in the program the shell starts.
    command += "trap '' XFSZ && ulimit -f " + std::to_string(*file_blocks) + " && ";
  }
  command += "env";
  for (const auto& setting : invocation.env) command += " " + quoted(setting);
  command += " " + program_command();
  for (const auto& arg : invocation.args) command += " " + quoted(arg);
  if (invocation.input) {
    // The stream is a temporary, closed at the end of this statement, so the input is on disk
    // before the shell opens it.
    std::ofstream(in_path, std::ios::binary) << *invocation.input;
    command += " <" + quoted(in_path.string());
  } else {
    // No input means a closed standard input, which is not the same as an empty one.
    command += " <&-";
  }
  command += " >" + quoted(out_path.string()) + " 2>" + quoted(err_path.string());
  return finished(run_shell(command, kill_when), command, out_path, err_path);
}

}  // namespace

BuiltInSite::BuiltInSite(int port)
    : setting_(AUDIOLIST_TEST_SITE_VARIABLE,
               ("www.books.localhost:" + std::to_string(port)).c_str()) {}

Run run_program(const std::string& input, const std::filesystem::path& cwd,
                const std::vector<std::string>& env) {
  // The input is set even when the string is empty, so the program then reads an empty file, not a
  // closed descriptor.
  return run_program(Invocation{{}, input, env}, cwd);
}

Run run_program(const Invocation& invocation, const std::filesystem::path& cwd) {
  return run_limited(invocation, cwd, std::nullopt);
}

Run run_program_on_small_disk(const Invocation& invocation, const std::filesystem::path& cwd,
                              unsigned blocks) {
  return run_limited(invocation, cwd, blocks);
}

Run run_program_killed(const Invocation& invocation, const std::filesystem::path& cwd,
                       const std::function<bool()>& kill_when) {
  return run_limited(invocation, cwd, std::nullopt, kill_when);
}

// Standard input is a pipe that nothing is written to and whose writing end stays open here until
// the wait is over, so a read from it waits rather than meeting the end. Only the error text is
// collected.
Run run_program_without_reader(const std::filesystem::path& cwd, std::chrono::seconds patience,
                               const std::vector<std::string>& args) {
  TempDir io;
  const auto err_path = io.path() / "err";
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("cannot make pipes");
  close(output[0]);  // no reader, ever: the first write fails
  std::string command = "exec " + program_command();
  for (const auto& arg : args) command += " " + quoted(arg);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    setpgid(0, 0);
    // With the signal ignored, writing to the pipe without a reader returns EPIPE instead of
    // ending the program.
    signal(SIGPIPE, SIG_IGN);  // an ignored signal stays ignored across exec
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || chdir(cwd.c_str()) != 0 || dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 ||
        dup2(err, 2) < 0) {
      _exit(127);
    }
    // If the child kept this copy, its own standard input could not reach its end even after the
    // parent closes the other.
    close(input[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);

  Run run;
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  pid_t done = 0;
  while ((done = waitpid(child, &raw, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Patience ran out: the whole group is killed and the shell reaped, so that no zombie is left.
  // The status stays as Run starts it, which tells this case from an exit.
  if (done == 0) {
    kill(-child, SIGKILL);
    waitpid(child, &raw, 0);
  } else if (done == child && WIFEXITED(raw)) {
    run.status = WEXITSTATUS(raw);
  }
  close(input[1]);
  run.err = read_file(err_path);
  return run;
}

SignalledRun run_program_signalled(const Invocation& invocation, const std::filesystem::path& cwd,
                                   int signal, const std::function<bool(const Run&)>& send_when,
                                   int times, bool ignored, std::chrono::seconds patience) {
  TempDir io;
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";
  // exec all the way: the shell becomes env, env the program, so the pid
  // the signal goes to is the program's.
  std::string command = "cd " + quoted(cwd.string()) + " && ";
  // An ignored signal stays ignored in the program the shell starts.
  if (ignored) command += "trap '' " + std::to_string(signal) + " && ";
  command += "exec env";
  for (const auto& setting : invocation.env) command += " " + quoted(setting);
  command += " " + program_command();
  for (const auto& arg : invocation.args) command += " " + quoted(arg);
  command += " >" + quoted(out_path.string()) + " 2>" + quoted(err_path.string());
  int input[2];
  if (pipe(input) != 0) throw std::runtime_error("cannot make a pipe");

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    setpgid(0, 0);
    if (dup2(input[0], 0) < 0) _exit(127);
    close(input[0]);
    close(input[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // The input is written before the polling starts, and the pipe is left open afterwards: the
  // program sees the text but no end of input while it is being watched.
  if (invocation.input) {
    const std::string& text = *invocation.input;
    if (write(input[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("cannot feed the program");
    }
  }

  using Clock = std::chrono::steady_clock;
  SignalledRun result;
  Clock::time_point sent_at{};
  const auto deadline = Clock::now() + patience;
  int raw = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &raw, WNOHANG)) == 0 && Clock::now() < deadline) {
    // Output so far is read afresh at each turn until send_when accepts it. From then on the loop
    // only waits for the end.
    if (result.signals_sent == 0) {
      Run so_far;
      so_far.out = read_file(out_path);
      so_far.err = read_file(err_path);
      if (send_when(so_far)) {
        // Taken before the first kill, so the time to the end covers the whole burst of signals.
        sent_at = Clock::now();
        // The signal goes to the one process, not its group, unlike the SIGKILL after the
        // deadline.
        for (int i = 0; i < times; ++i) kill(child, signal);
        result.signals_sent = times;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto ended_at = Clock::now();
  // done stays 0 here, so the SIGKILL sent for lateness is reported neither as a status nor as the
  // signal that ended the program.
  if (done == 0) {
    kill(-child, SIGKILL);
    waitpid(child, &raw, 0);
  }
  close(input[1]);
  if (done == child && WIFEXITED(raw)) result.run.status = WEXITSTATUS(raw);
  if (done == child && WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
  // If the deadline passed after the signal, this is the time until the waiting was given up.
  if (result.signals_sent > 0) {
    result.signal_to_end =
        std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - sent_at);
  }
  result.run.out = read_file(out_path);
  result.run.err = read_file(err_path);
  return result;
}

Terminal::Terminal(const Invocation& invocation, const std::filesystem::path& cwd,
                   bool typed_at_a_shell) {
  // The terminal's modes are noted before and after the program, the status last.
  const auto file = [this](const char* name) {
    return testing::quoted((dir_.path() / name).string());
  };
  std::string command =
      "stty -g >" + file("before") + "; cd " + testing::quoted(cwd.string()) + " && env";
  for (const auto& setting : invocation.env) command += " " + testing::quoted(setting);
  command += " " + program_command();
  for (const auto& arg : invocation.args) command += " " + testing::quoted(arg);
  // The status is saved first, since stty would overwrite $?. It is written to its file last, so
  // once status() has a value the modes in "after" are complete.
  const std::string noted =
      "status=$?; stty -g >" + file("after") + "; echo $status >" + file("status");
  if (typed_at_a_shell) {
    // bash with job control, its prompt "$ ".
    tmux("new-session -d -x 100 -y 30 'env PS1=\"$ \" bash --norc --noprofile -i'");
    // -l types the text literally, so no word in it is taken for a key name. Enter must therefore
    // be sent separately.
    tmux("send-keys -l -- " + testing::quoted(command));
    tmux("send-keys Enter");
    // The line typed above does not note anything after the program. In this mode "after" and
    // "status" are written only by the line fg() types.
    fg_ = "fg; " + noted;
  } else {
    // The shell outlives a Ctrl+C that ends the program: it catches the
    // signal, which the program, started afresh, does not inherit.
    tmux("new-session -d -x 100 -y 30 " +
         testing::quoted("trap : INT; " + command + "; " + noted + "; exec sleep 3600"));
  }
  tty_ = tmux("display-message -p '#{pane_tty}'");
  while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
  // The pane's first process is the shell, and program_id() looks for the program among its
  // children.
  shell_id_ = std::stoi(tmux("display-message -p '#{pane_pid}'"));
}

// tmux() throws when the server has already gone, and an exception must not leave a destructor.
Terminal::~Terminal() {
  try {
    tmux("kill-server");
  } catch (const std::exception&) {
    // Gone already.
  }
}

std::string Terminal::tmux(const std::string& arguments) const {
  // -u: the client speaks UTF-8, whatever the locale; -f: no one's configuration.
  const std::string command = "tmux -u -f /dev/null -S " +
                              testing::quoted((dir_.path() / "socket").string()) + " " + arguments +
                              " 2>&1";
  struct Closer {
    void operator()(FILE* pipe) const noexcept { pclose(pipe); }
  };
  std::unique_ptr<FILE, Closer> pipe(popen(command.c_str(), "r"));
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string out;
  char buffer[4096];
  while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe.get())) {
    out.append(buffer, count);
  }
  // release() gives up ownership first, so that Closer does not close the pipe a second time.
  // Closer is for the way out by an exception. On failure, out holds tmux's own message, thanks to
  // 2>&1.
  if (pclose(pipe.release()) != 0) throw std::runtime_error(command + ": " + out);
  return out;
}

// Without -l, tmux takes names such as Enter or C-c as keys and types other words as text. The
// "--" lets a key begin with a dash.
void Terminal::keys(const std::vector<std::string>& keys) const {
  std::string arguments = "send-keys --";
  for (const auto& key : keys) arguments += " " + testing::quoted(key);
  tmux(arguments);
}

std::vector<std::string> Terminal::screen() const {
  // -S - starts at the beginning of the scrollback, and -J joins wrapped lines but keeps trailing
  // blanks, which are trimmed below. Empty lines between others stay.
  std::vector<std::string> lines = lines_of(tmux("capture-pane -p -J -S -"));
  for (auto& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

namespace {

std::optional<termios> terminal_modes(const std::string& tty) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  termios modes{};
  const bool read = tcgetattr(fd, &modes) == 0;
  close(fd);
  if (!read) return std::nullopt;
  return modes;
}

}  // namespace

bool Terminal::editing() const {
  const auto modes = terminal_modes(tty_);
  // Canonical mode off means the program takes keys as they are typed, not line by line. A
  // terminal that cannot be opened gives false.
  return modes && (modes->c_lflag & ICANON) == 0;
}

bool Terminal::modes_as_before() const {
  const std::string after = read_file(dir_.path() / "after");
  // An empty "after" means the modes are not noted yet, which must not pass as equal to an empty
  // "before".
  return !after.empty() && after == read_file(dir_.path() / "before");
}

std::optional<int> Terminal::status() const {
  const std::string text = read_file(dir_.path() / "status");
  // The newline is the last thing echo writes, so text without it may be cut short: "1" could be
  // the start of "130".
  if (text.empty() || text.back() != '\n') return std::nullopt;
  return std::stoi(text);
}

int Terminal::program_id() const {
  const std::string id = std::to_string(shell_id_);
  const std::string children = read_file("/proc/" + id + "/task/" + id + "/children");
  // The file lists pids separated by blanks, and stoi stops after the first: "412 415 " gives 412.
  // The result is 0 when the shell has no child.
  return children.empty() ? 0 : std::stoi(children);
}

void Terminal::fg() const {
  tmux("send-keys -l -- " + testing::quoted(fg_));
  tmux("send-keys Enter");
}

bool Terminal::stopped() const {
  const int id = program_id();
  if (id == 0) return false;
  // "pid (name) state ...", the name in parentheses.
  const std::string stat = read_file("/proc/" + std::to_string(id) + "/stat");
  // The name may itself contain a parenthesis, so the last one is searched for: in "412 (a) b) T
  // 1" the state follows the second.
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.compare(name_end + 1, 2, " T") == 0;
}

bool Terminal::wait_for(const std::function<bool()>& holds, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The condition is tested before the clock, so it is asked at least once even with no patience.
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string list_line_end() {
  const char* end = std::getenv("AUDIOLIST_TEST_LINE_END");
  return end != nullptr && std::string(end) == "crlf" ? "\r\n" : "\n";
}

bool way_on_is_for_cmd() {
  const char* shell = std::getenv("AUDIOLIST_TEST_SHELL");
  return shell != nullptr && *shell != '\0';
}

Run run_in_shell(const std::string& line, const std::filesystem::path& cwd) {
  TempDir io;
  const auto in_path = io.path() / "in";
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";
  std::string command = "cd " + quoted(cwd.string()) + " && ";
  if (way_on_is_for_cmd()) {
    // One line at the prompt, as pasted; the program's status becomes
    // cmd.exe's own on the same line (call expands ERRORLEVEL once the
    // program has run; the caret keeps the first reading from expanding it).
    std::ofstream(in_path, std::ios::binary) << line << " & call exit %^ERRORLEVEL%\r\n";
    command += std::getenv("AUDIOLIST_TEST_SHELL");
  } else {
    // The shell function lets the line call audiolist by name, and "$@" hands on its arguments
    // unsplit. The line comes last, so its status becomes the shell's.
    std::ofstream(in_path, std::ios::binary)
        << "audiolist() { " << program_command() << " \"$@\"; }\n"
        << line << "\n";
    command += "/bin/sh";
  }
  command += " <" + quoted(in_path.string()) + " >" + quoted(out_path.string()) + " 2>" +
             quoted(err_path.string());
  return finished(std::system(command.c_str()), command, out_path, err_path);
}

}  // namespace audiolist::testing
