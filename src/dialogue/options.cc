/*
 * Turns the command line into a checked Options value, and Options back into a command that can be
 * run again. parse_options lets getopt_long walk the arguments, hands number and address values to
 * small checkers, and looks at combinations of options once the scan is over. Each refusal goes
 * through usage_error, which throws, so a caller gets complete Options or none. The scan keeps its
 * place in getopt's globals, so two parses must not run at the same time. continue_command leaves
 * out options that hold their default, so its conditions have to match the defaults in Options.
 */
#include "dialogue/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "console/console.h"
#include "base/failure.h"
#include "base/text.h"
#include "site/html/libxml_version.h"

#ifndef AUDIOLIST_VERSION
#error "AUDIOLIST_VERSION must give the program's version"
#endif

namespace audiolist {
namespace {

// usage_text spells the name out in its own text, so a change here has to be made there too.
constexpr std::string_view ProgramName = "audiolist";

// Long-only options get values above any character.
enum LongOnly : int { Resume = 256, From, To, Retries, Delay, Jobs, Site };

// With a null flag pointer getopt_long returns the last field, so --output and -o reach the same
// case in parse_options. The entry with a null name ends the table for getopt_long and for
// known_option alike.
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
    {"output", required_argument, nullptr, 'o'},
    {nullptr, 0, nullptr, 0},
};

// A leading ':' has getopt tell a missing value (':') from an unknown option ('?').
constexpr char ShortOptions[] = ":hVo:";

// Never returns. The checkers below rely on that: they read their optional right after the test
// that calls this.
[[noreturn]] void usage_error(const std::string& what) {
  throw Failure(FailureKind::usage, what + "（用法见 " + std::string(ProgramName) + " --help）");
}

// Finds nothing for 0, since the loop stops at the closing entry before looking at its value;
// parse_options counts on this when optopt is 0.
const option* known_option(int value) {
  for (const option* o = LongOptions; o->name != nullptr; ++o) {
    if (o->val == value) return o;
  }
  return nullptr;
}

// The long name wins where there is one: 'o' gives "--output" even if -o was typed, while an
// unknown 'x' gives "-x".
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

// The whole text has to be the number: "12x" stops early, and an empty or overflowing text is an
// error. For unsigned types from_chars takes no sign, so "-1" is refused instead of wrapping round
// to a huge value.
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Serves --from and --to; the option's value is passed only so that the report can name the right
// one. 0 is refused because chapters count from 1.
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

// Takes seconds with a fraction and rounds to whole milliseconds: "0.25" gives 250, "0.0004" gives
// 0. The fixed format has no exponent, so "1e3" stops at the 'e' and is refused. The range is
// checked before the multiplication, which keeps llround's argument small.
std::chrono::milliseconds delay_of(std::string_view text) {
  double seconds = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  // The comparison also turns away NaN.
  if (error != std::errc() || end != text.data() + text.size() ||
      !(seconds >= 0 && seconds <= static_cast<double>(MaxDelay.count()))) {
    usage_error("--delay 的值须是 0 到 " + std::to_string(MaxDelay.count()) + " 之间的秒数，不是“" +
                std::string(text) + "”");
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Compares with ASCII ranges, so the locale has no say and bytes of non-ASCII names are refused.
bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Shell quoting, so that the command can be pasted back whatever the id holds.
std::string shell_quoted(std::string_view text) {
#ifdef _WIN32
  constexpr std::string_view plain_unsafe = " \t\"&|<>^%()";
  if (!text.empty() && text.find_first_of(plain_unsafe) == std::string_view::npos) {
    return std::string(text);
  }
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
#else
  // Bytes from 0x80 up count as plain, so a Chinese file name in UTF-8 stays readable without
  // quotes.
  const auto safe = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-.,/:=@%+").find(c) != std::string_view::npos;
  };
  // An empty text must be quoted: written bare, it would vanish from the command and the next word
  // would take its place.
  bool plain = !text.empty();
  for (char c : text) plain = plain && safe(c);
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped within single quotes, so the quote is closed, an escaped one added,
      // and a new one opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
#endif
}

}  // namespace

// Where an option is repeated, the last value stands. --help and --version do not end the scan, so
// a bad option after them is still a usage failure.
Options parse_options(const std::vector<std::string>& arguments) {
  // getopt_long reorders the pointers (ids may stand between options), never the text.
  std::vector<std::string> text(arguments.begin(), arguments.end());
  // getopt_long takes the first element for the program's name and starts after it, so there has
  // to be one.
  if (text.empty()) text.emplace_back(ProgramName);
  // These pointers, and optarg later, lead into the strings of `text`, which must not grow or
  // shrink from here on. Options keeps copies, so nothing in it points there after the return.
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
      case 'o':
        if (*optarg == '\0') usage_error("-o 的值须是文件名，或 - 表示标准输出，不能为空");
        options.output = optarg;
        break;
      default: {
        // ':' or '?': optopt names a known option given without its value (or
        // with one it does not take), or an unknown short option; an unknown
        // or ambiguous long option leaves it 0.
        if (const option* o = known_option(optopt); optopt != 0 && o != nullptr) {
          // "-o" as the last word reports a missing value for --output; "--help=1" reports that
          // --help takes none.
          usage_error(option_name(optopt) +
                      (o->has_arg == required_argument ? " 缺少值" : " 不带值"));
        }
        if (optopt != 0) usage_error("无法识别的选项 " + option_name(optopt));
        // getopt_long has already stepped past the unknown long option, so the word before optind
        // is the one to show, as it was typed.
        usage_error("无法识别的选项 " + std::string(argv[static_cast<std::size_t>(optind - 1)]));
      }
    }
  }
  // After a "--" this also takes words that start with '-', which continue_command relies on for
  // such ids.
  for (int i = optind; i < argc; ++i)
    options.book_ids.emplace_back(argv[static_cast<std::size_t>(i)]);
  // Checked after the scan because --to may come before --from. With --from left at 1 this cannot
  // fail, as chapter_number gives at least 1.
  if (options.to && *options.to < options.from) {
    usage_error("--to " + std::to_string(*options.to) + " 在 --from " +
                std::to_string(options.from) + " 之前");
  }
  if (options.resume && options.output == "-") {
    usage_error("--resume 不能与 -o - 同用：标准输出没有可数的行");
  }
  return options;
}

std::string site_root(std::string_view text) {
  // Throws through usage_error, so each check below may take for granted that the ones before it
  // held.
  const auto bad = [text](const std::string& why) {
    usage_error("--site 的值须是 http://主机[:端口]/ 或 https://主机[:端口]/，不是“" +
                std::string(text) + "”：" + why);
  };
  std::string scheme = "http";
  std::string_view rest = text;
  if (const auto end = rest.find("://"); end != std::string_view::npos) {
    scheme = lower(rest.substr(0, end));
    if (scheme != "http" && scheme != "https") bad("只支持 http 和 https，不支持“" + scheme + "”");
    rest.remove_prefix(end + 3);
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::string_view after = rest.substr(authority.size());
  // Looked at before the port, so that "user:word@host" is refused for its user part and not for a
  // bad port.
  if (authority.find('@') != std::string_view::npos) bad("不能带用户信息");
  if (!after.empty() && after != "/") {
    // `after` is neither empty nor just "/" here, so `tail` has a first character. "/?q" is
    // reported as a query, "/a?q" as a path.
    const std::string_view tail = after.front() == '/' ? after.substr(1) : after;
    if (tail.front() == '?') bad("不能带查询");
    if (tail.front() == '#') bad("不能带片段");
    bad("不能带路径");
  }
  std::string_view host = authority;
  std::string port;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view digits = authority.substr(colon + 1);
    const auto number = whole_number<unsigned>(digits);
    // "host:" has no digits and already fails as a number, so front() is not reached on an empty
    // view.
    if (!number || *number == 0 || *number > 65535 || digits.front() == '+') {
      bad("端口须是 1 到 65535 的整数");
    }
    port = ":";
    port += std::to_string(*number);
  }
  if (host.empty()) bad("缺少主机");
  if (!std::all_of(host.begin(), host.end(), is_host_character) || host.front() == '.' ||
      host.front() == '-' || host.back() == '.' || host.back() == '-' ||
      host.find("..") != std::string_view::npos) {
    bad("主机名只能由字母、数字、“.”和“-”组成");
  }
  return scheme + "://" + lower(host) + port + "/";
}

// Only the limit for --jobs comes from its constant. The 100 for --retries and the 3600 for
// --delay are written out, and have to follow MaxRetries and MaxDelay by hand.
std::string usage_text() {
  return "用法：audiolist [选项]... [书籍id]...\n"
         "列出有声书网站上一本书每章 MP3 的下载地址，追加到工作目录中的“<书名>下载地址.txt”，"
         "每行一个。\n"
         "\n"
         "不带书籍id：对话，先输入书籍id，再确认下载，最后回车退出。\n"
         "带书籍id：不经对话，依次处理每个id，不读标准输入；一本失败，接着处理下一本。\n"
         "\n"
         "选项：\n"
         "  --resume         接着列表文件中已有的行继续，跳过已列出的章节\n"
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
         "  -o, --output FILE\n"
         "                   地址追加到FILE（没有则创建），不用“<书名>下载地址.txt”；"
         "多本书依次写入同一文件，一本失败即停止\n"
         "                   FILE为 - 时地址写到标准输出，每行一个，其余输出都改到标准错误；"
         "不能与 --resume 同用\n"
         "  -h, --help       显示本帮助并退出\n"
         "  -V, --version    显示版本、所用的 libxml2 和站点并退出\n"
         "\n"
         "退出状态：0 成功，1 内部错误，2 网络，3 页面内容，4 文件，5 输入结束，6 "
         "标准输出无法写入，7 用法错误；\n"
         "带多个书籍id时为第一个失败的状态。\n"
         "\n"
         "写列表文件失败（如磁盘已满）时，没写完的那一行被去掉，文件保持这一行之前的样子；"
         "腾出空间后，运行报告中“继续：”后的命令即可接着列完。\n";
}

// Ends without a line break, unlike usage_text, so the caller has to add one.
std::string version_text(std::string_view base_url) {
  // The libxml2 it runs with decides how pages are read; the one it was built
  // with, what the program asks of it.
  return std::string(ProgramName) + " " + AUDIOLIST_VERSION + "，libxml2 " +
         libxml::dotted(libxml::loaded_version()) + "（编译时 " +
         libxml::dotted(libxml::built_version()) + "），站点 " + std::string(base_url);
}

std::string continue_command(const Options& options, std::string_view book_id) {
  return continue_command(options, std::vector<std::string>{std::string(book_id)});
}

// With from 5, retries 2 and the id "-12" the result is "audiolist --resume --from 5 --retries 2
// -- -12". The ids come from `book_ids`; those in `options` are not looked at.
std::string continue_command(const Options& options, const std::vector<std::string>& book_ids) {
  // Standard output holds no lines to count: the stream goes on from the
  // chapter that failed.
  const bool stream = options.output == "-";
  // parse_options refuses --resume together with "-o -", so a command holding both could not be
  // run.
  std::string command = std::string(ProgramName) + (stream ? "" : " --resume");
  if (options.from != 1) command += " --from " + std::to_string(options.from);
  if (options.to) command += " --to " + std::to_string(*options.to);
  if (options.retries != 0) command += " --retries " + std::to_string(options.retries);
  if (options.delay.count() != 0) command += " --delay " + seconds_text(options.delay);
  if (options.jobs != 1) command += " --jobs " + std::to_string(options.jobs);
  if (options.site) command += " --site " + shell_quoted(*options.site);
  if (options.output) command += " -o " + shell_quoted(*options.output);
  // Without "--", getopt_long would read an id that starts with '-' as an option; quoting does not
  // help, since the shell takes the quotes off.
  if (std::any_of(book_ids.begin(), book_ids.end(),
                  [](const std::string& id) { return id.starts_with('-'); })) {
    command += " --";
  }
  // Appended in two steps: GCC 12 warns falsely about " " + text (-Wrestrict).
  for (const std::string& id : book_ids) {
    command += ' ';
    command += shell_quoted(id);
  }
  return command;
}

}  // namespace audiolist
