// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "dialogue/way_on.h"

#include <algorithm>

#include "base/text.h"
#include "console/console.h"
#include "dialogue/usage.h"
#include "list/list_format.h"

namespace audiolist {
namespace {

// Why `text` cannot be one argument of a line that `shell` reads back as
// `text`; none where it can. A control character would break the report's
// one line, and a pasted tab asks the shell to complete a name. cmd.exe puts
// a variable's value for %NAME% even inside quotes, and for !NAME! where
// delayed expansion is on, and has no escape for a quote: after one, & | < >
// take effect again.
std::optional<std::string_view> why_not_carried(std::string_view text, Shell shell) {
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (control || printable(text) != text) return "控制字符或不成 UTF-8 的字节";
  if (shell == Shell::cmd) {
    if (text.find('%') != std::string_view::npos) {
      return " %，cmd.exe 连引号里的 %名字% 也换成环境变量的值";
    }
    if (text.find('"') != std::string_view::npos) return "引号 \"，cmd.exe 无法转义它";
    if (text.find('!') != std::string_view::npos) {
      return " !，开启延迟展开的 cmd.exe 把 !名字! 换成环境变量的值";
    }
  }
  return std::nullopt;
}

std::string posix_quoted(std::string_view text) {
  const auto safe = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-.,/:=@%+").find(c) != std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), safe)) return std::string(text);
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

// For text that holds no quote, % or !: inside quotes cmd.exe takes
// & | < > ^ ( ) as they stand. The program splits its command line as the C
// runtime does, where backslashes before a quote escape it: those before the
// closing quote are doubled.
std::string cmd_quoted(std::string_view text) {
  if (!text.empty() && text.find_first_of(" &|<>^()") == std::string_view::npos) {
    return std::string(text);
  }
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\\') ++trailing;
  std::string out = "\"";
  out += text;
  out.append(trailing, '\\');
  return out + "\"";
}

std::string_view shell_name(Shell shell) { return shell == Shell::cmd ? "cmd.exe" : "shell"; }

}  // namespace

std::optional<std::string> shell_quoted(std::string_view text, Shell shell) {
  if (why_not_carried(text, shell)) return std::nullopt;
  return shell == Shell::cmd ? cmd_quoted(text) : posix_quoted(text);
}

std::string continue_command(const Options& options, const std::vector<std::string>& book_ids,
                             Shell shell) {
  // Standard output holds no lines to count: the stream goes on from the
  // chapter that failed.
  const bool stream = options.output == "-";
  std::vector<std::string> args;
  if (!stream) args.emplace_back("--resume");
  const auto add = [&args](std::string_view option, std::string value) {
    args.emplace_back(option);
    args.push_back(std::move(value));
  };
  if (options.from != 1) add("--from", std::to_string(options.from));
  if (options.to) add("--to", std::to_string(*options.to));
  if (options.retries != 0) add("--retries", std::to_string(options.retries));
  if (options.delay.count() != 0) add("--delay", seconds_text(options.delay));
  if (options.jobs != 1) add("--jobs", std::to_string(options.jobs));
  if (options.format != ListFormat::list) add("--format", std::string(format_name(options.format)));
  if (options.site) add("--site", *options.site);
  if (options.output) add("-o", *options.output);
  if (std::any_of(book_ids.begin(), book_ids.end(),
                  [](const std::string& id) { return id.starts_with('-'); })) {
    args.emplace_back("--");
  }
  args.insert(args.end(), book_ids.begin(), book_ids.end());

  std::string command(ProgramName);
  for (const std::string& arg : args) {
    if (const auto why = why_not_carried(arg, shell)) {
      // A command that the shell would read otherwise must not be offered:
      // the arguments are told instead.
      std::string words = "无法写成 " + std::string(shell_name(shell)) + " 能原样执行的命令：“" +
                          printable(arg) + "”含有" + std::string(*why) + "；请以这些参数再运行 " +
                          std::string(ProgramName) + "，每个参数在「」之间：";
      for (const std::string& each : args) words += "「" + printable(each) + "」";
      return words;
    }
    // Appended in two steps: GCC 12 warns falsely about " " + text (-Wrestrict).
    command += ' ';
    command += *shell_quoted(arg, shell);
  }
  return command;
}

}  // namespace audiolist
