// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "dialogue/options.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>
#include <utility>

#include "dialogue/site_choice.h"
#include "dialogue/usage.h"
#include "html/libxml_release.h"

#ifndef AUDIOLIST_VERSION
#error "AUDIOLIST_VERSION must give the program's version"
#endif

namespace audiolist {
namespace {

// Long-only options get values above any character.
enum LongOnly : int { Resume = 256, From, To, Retries, Delay, Jobs, Site, Format };

constexpr option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"resume", no_argument, nullptr, Resume},
    {"from", required_argument, nullptr, From},
    {"to", required_argument, nullptr, To},
    {"retries", required_argument, nullptr, Retries},
    {"delay", required_argument, nullptr, Delay},
    {"jobs", required_argument, nullptr, Jobs},
    {"site", required_argument, nullptr, Site},
    {"format", required_argument, nullptr, Format},
    {"output", required_argument, nullptr, 'o'},
    {nullptr, 0, nullptr, 0},
};

// A leading '-' has getopt hand out every id in its place, as the value of
// option 1, so that options may follow ids in any environment (without it,
// POSIXLY_CORRECT stops the scan at the first id); glibc and MinGW-w64 both
// read it. The ':' after it has getopt tell a missing value (':') from an
// unknown option ('?').
constexpr char ShortOptions[] = "-:hVo:";
constexpr int InOrder = 1;

const option* known_option(int value) {
  for (const option* o = LongOptions; o->name != nullptr; ++o) {
    if (o->val == value) return o;
  }
  return nullptr;
}

std::string option_name(int value) {
  // Appended rather than "--" + name: GCC 12 warns falsely about the latter (-Wrestrict).
  std::string name = "-";
  if (const option* o = known_option(value); o != nullptr) {
    name += '-';
    name += o->name;
  } else {
    name += static_cast<char>(value);
  }
  return name;
}

template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t chapter_number(int option_value, std::string_view text) {
  const auto number = whole_number<std::size_t>(text);
  if (!number || *number == 0) {
    usage_error(option_name(option_value) + " 的值须是 1 或更大的整数，不是“" + std::string(text) +
                "”");
  }
  return *number;
}

unsigned retry_count(std::string_view text) {
  const auto number = whole_number<unsigned>(text);
  if (!number || *number > MaxRetries) {
    usage_error("--retries 的值须是 0 到 " + std::to_string(MaxRetries) + " 的整数，不是“" +
                std::string(text) + "”");
  }
  return *number;
}

unsigned job_count(std::string_view text) {
  const auto number = whole_number<unsigned>(text);
  if (!number || *number == 0 || *number > MaxJobs) {
    usage_error("--jobs 的值须是 1 到 " + std::to_string(MaxJobs) + " 的整数，不是“" +
                std::string(text) + "”");
  }
  return *number;
}

#if defined(__cpp_lib_to_chars)
// The number of seconds in `text`, whole, in std::from_chars' fixed format.
std::optional<double> seconds_in(std::string_view text) {
  double seconds = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}
#else
// libc++ has no std::from_chars for double: the text is held to what that
// reads in the fixed format (a minus, digits, one point; no exponent, inf or
// nan, which it would refuse below anyway), then read in the classic locale.
std::optional<double> seconds_in(std::string_view text) {
  constexpr std::string_view Digits = "0123456789";
  const std::string_view number = text.starts_with('-') ? text.substr(1) : text;
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  if (whole.size() + fraction.size() == 0 || whole.find_first_not_of(Digits) != whole.npos ||
      fraction.find_first_not_of(Digits) != fraction.npos) {
    return std::nullopt;
  }
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double seconds = 0;
  if (!(in >> seconds) || in.peek() != std::istringstream::traits_type::eof()) return std::nullopt;
  return seconds;
}
#endif

std::chrono::milliseconds delay_of(std::string_view text) {
  const std::optional<double> read = seconds_in(text);
  const double seconds = read.value_or(-1);
  // The comparison also turns away NaN.
  if (!read || !(seconds >= 0 && seconds <= static_cast<double>(MaxDelay.count()))) {
    usage_error("--delay 的值须是 0 到 " + std::to_string(MaxDelay.count()) + " 之间的秒数，不是“" +
                std::string(text) + "”");
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

ListFormat list_format(std::string_view text) {
  const auto format = format_named(text);
  if (!format) usage_error("--format 的值须是 list、aria2 或 m3u，不是“" + std::string(text) + "”");
  return *format;
}

// The options and ids, each value checked on its own.
Options scanned_options(const std::vector<std::string>& arguments) {
  // getopt_long may reorder the pointers, never the text.
  std::vector<std::string> text(arguments.begin(), arguments.end());
  if (text.empty()) text.emplace_back(ProgramName);
  std::vector<char*> argv;
  for (auto& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(text.size());

  Options options;
  // getopt keeps its place in globals: 0 starts a fresh scan, and its own
  // messages are off because the report is the program's.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), ShortOptions, LongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case InOrder:
        options.book_ids.emplace_back(optarg);
        break;
      case 'h':
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case Resume:
        options.resume = true;
        break;
      case From:
        options.from = chapter_number(c, optarg);
        break;
      case To:
        options.to = chapter_number(c, optarg);
        break;
      case Retries:
        options.retries = retry_count(optarg);
        break;
      case Delay:
        options.delay = delay_of(optarg);
        break;
      case Jobs:
        options.jobs = job_count(optarg);
        break;
      case Site:
        options.site = site_root(optarg);
        break;
      case Format:
        options.format = list_format(optarg);
        break;
      case 'o':
        if (*optarg == '\0') usage_error("-o 的值须是文件名，或 - 表示标准输出，不能为空");
        options.output = optarg;
        break;
      default: {
        // ':' or '?': optopt names a known option given without its value (or
        // with one it does not take), or an unknown short option; an unknown
        // or ambiguous long option leaves it 0.
        if (const option* o = known_option(optopt); optopt != 0 && o != nullptr) {
          usage_error(option_name(optopt) +
                      (o->has_arg == required_argument ? " 缺少值" : " 不带值"));
        }
        if (optopt != 0) usage_error("无法识别的选项 " + option_name(optopt));
        usage_error("无法识别的选项 " + std::string(argv[static_cast<std::size_t>(optind - 1)]));
      }
    }
  }
  // What follows "--".
  for (int i = optind; i < argc; ++i)
    options.book_ids.emplace_back(argv[static_cast<std::size_t>(i)]);
  return options;
}

// What no one option tells alone: the site of book page addresses, the
// range, and --resume with standard output.
void check_across(Options& options) {
  if (auto root = take_book_addresses(options.book_ids, options.site); root && !options.site) {
    options.site = std::move(root);
  }
  if (options.to && *options.to < options.from) {
    usage_error("--to " + std::to_string(*options.to) + " 在 --from " +
                std::to_string(options.from) + " 之前");
  }
  if (options.resume && options.output == "-") {
    usage_error("--resume 不能与 -o - 同用：标准输出没有可数的行");
  }
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments) {
  Options options = scanned_options(arguments);
  check_across(options);
  return options;
}

std::string usage_text() {
  return "用法：audiolist [选项]... [书籍id]...\n"
         "列出有声书网站上一本书每章 MP3 的下载地址，追加到工作目录中的“<书名>下载地址.txt”，"
         "每行一个；也可写成 aria2c 的输入文件或播放列表（--format）。\n"
         "\n"
         "不带书籍id：对话，先输入书籍id，再确认下载，最后回车退出。\n"
         "带书籍id：不经对话，依次处理每个id，不读标准输入；一本失败，接着处理下一本。\n"
         "书籍id也可以是书籍页的地址：http://主机[:端口]/books/101.html 与 --site http://主机[:端口]/ 101 "
         "相同。\n"
         "\n"
         "选项：\n"
         "  --resume         接着列表文件中已有的行（aria2、m3u 格式数章）继续，跳过已列出的章节；"
         "文件须是 --format 所说的格式\n"
         "  --from N         从第N章开始（章从1数起）；与 --resume 同用时从第N章数起\n"
         "  --to M           到第M章为止\n"
         "  --retries N      暂时性的获取失败再试至多N次（默认0，至多100），"
         "间隔1、2、4…秒，至多30秒\n"
         "  --delay SECONDS  两次获取页面之间等待的秒数，可带小数（至多3600）；"
         "与 --jobs 同用时是两次开始获取之间\n"
         "  --jobs N         同时获取至多N个章节页面（默认1，至多" +
         std::to_string(MaxJobs) +
         "）；输出和列表仍按章节顺序\n"
         "  --site URL       本次使用的站点：http://主机[:端口]/ 或 https://主机[:端口]/，"
         "只写主机[:端口]即为 http；默认是构建时的站点（见 --version）\n"
         "  --format FORMAT  列表的格式：\n"
         "                   list  每行一个地址，默认写到“<书名>下载地址.txt”（默认格式）\n"
         "                   aria2 aria2c 的输入文件，默认写到“<书名>下载地址.aria2.txt”："
         "每章存为“<书名>/<章号>.mp3”，章号补零到章数的位数\n"
         "                   m3u   M3U 播放列表（UTF-8），默认写到“<书名>.m3u8”："
         "每章一项“<书名> 第N章”，播放器不必下载即可收听\n"
         "  -o, --output FILE\n"
         "                   列表追加到FILE（没有则创建），不用默认的文件；"
         "多本书依次写入同一文件，一本失败即停止\n"
         "                   FILE为 - 时列表写到标准输出，其余输出都改到标准错误；"
         "不能与 --resume 同用\n"
         "  -h, --help       显示本帮助并退出\n"
         "  -V, --version    显示版本、所用的 libxml2 和站点并退出\n"
         "\n"
         "列表写好以后：\n"
         "  wget -i 书名下载地址.txt          下载每章到当前目录\n"
         "  aria2c -i 书名下载地址.aria2.txt  下载每章到“书名”目录，文件按章节顺序排列\n"
         "  mpv 书名.m3u8                     收听（或用 VLC 等播放器打开这个文件）\n"
         "  audiolist --format aria2 -o - 101 | aria2c -i -    不留列表文件，直接下载\n"
         "\n"
         "退出状态：0 成功，1 内部错误，2 网络，3 页面内容，4 文件，5 输入结束，6 "
         "标准输出无法写入，7 用法错误；\n"
         "带多个书籍id时为第一个失败的状态。\n"
         "下载中按 Ctrl+C（或收到 SIGTERM）：停下，不等在途的页面，列表只留整行（整章）；"
         "一行报告说明列表文件现有多少和继续的命令，然后按该信号结束（shell 显示 130 或 143，"
         "Windows 上为 STATUS_CONTROL_C_EXIT）。在对话的提示处按 Ctrl+C 直接结束。\n"
         "\n"
         "写列表文件失败（如磁盘已满）时，没写完的那一行（aria2、m3u 格式是那一章的几行）被去掉，"
         "文件保持它之前的样子；"
         "腾出空间后，运行报告中“继续：”后的命令即可接着列完。\n";
}

std::string version_text(std::string_view base_url) {
  // The libxml2 it runs with decides how pages are read; the one it was built
  // with, what the program asks of it.
  return std::string(ProgramName) + " " + AUDIOLIST_VERSION + "，libxml2 " +
         libxml::dotted(libxml::loaded_version()) + "（编译时 " +
         libxml::dotted(libxml::built_version()) + "），站点 " + std::string(base_url);
}

}  // namespace audiolist
