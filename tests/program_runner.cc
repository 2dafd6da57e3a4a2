#include "program_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "test_site.h"

namespace audiolist::testing {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string program_command() {
  if (const char* other = std::getenv("AUDIOLIST_TEST_PROGRAM");
      other != nullptr && *other != '\0') {
    return other;
  }
  return quoted(AUDIOLIST_PROGRAM);
}

}  // namespace

Run run_program(const std::string& input, const std::filesystem::path& cwd,
                const std::vector<std::string>& env) {
  return run_program(Invocation{{}, input, env}, cwd);
}

Run run_program(const Invocation& invocation, const std::filesystem::path& cwd) {
  TempDir io;
  const auto in_path = io.path() / "in";
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";

  std::string command = "cd " + quoted(cwd.string()) + " && env";
  for (const auto& setting : invocation.env) command += " " + quoted(setting);
  command += " " + program_command();
  for (const auto& arg : invocation.args) command += " " + quoted(arg);
  if (invocation.input) {
    std::ofstream(in_path, std::ios::binary) << *invocation.input;
    command += " <" + quoted(in_path.string());
  } else {
    command += " <&-";
  }
  command += " >" + quoted(out_path.string()) + " 2>" + quoted(err_path.string());
  const int raw = std::system(command.c_str());
  if (raw == -1 || !WIFEXITED(raw)) throw std::runtime_error("cannot run: " + command);

  Run run;
  run.status = WEXITSTATUS(raw);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

std::string list_line_end() {
  const char* end = std::getenv("AUDIOLIST_TEST_LINE_END");
  return end != nullptr && std::string(end) == "crlf" ? "\r\n" : "\n";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace audiolist::testing
