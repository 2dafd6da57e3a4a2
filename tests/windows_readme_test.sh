#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The audiolist authors
# SPDX-License-Identifier: MIT

# The README.txt of the Windows zip, as Notepad gets it: UTF-8 with a byte
# order mark (older Notepads read text without one in the local code page),
# CRLF line ends only, Chinese before English, and every console text of the
# program that it quotes still the program's own.
# Usage: windows_readme_test.sh README_TXT SOURCE_DIR
set -euo pipefail

readme=$1
sources=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "no UTF-8 byte order mark"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null || fail "not UTF-8"
lf=$(tr -cd '\n' <"$readme" | wc -c)
crlf=$(grep -c $'\r$' "$readme" || true)
cr=$(tr -cd '\r' <"$readme" | wc -c)
[ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] && [ "$cr" -eq "$lf" ] || fail "line ends are not all CRLF ($lf LF, $crlf CRLF, $cr CR)"
[ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the last line has no line end"

text=$(tr -d '\r' <"$readme")
first_english=$(grep -n 'Double-click audiolist.exe' <<<"$text" | head -1 | cut -d: -f1)
last_chinese=$(grep -n '双击 audiolist.exe' <<<"$text" | head -1 | cut -d: -f1)
[ -n "$first_english" ] && [ -n "$last_chinese" ] && [ "$last_chinese" -lt "$first_english" ] ||
  fail "the Chinese part does not come first"

# The program's texts it quotes, each as the program prints it.
for said in '输入书籍id:' '输入1开始下载，输入2重新输入id' '下载完成回车退出' '按回车键退出' \
  '书籍名称:' '错误：' '继续：'; do
  grep -qF -- "$said" <<<"$text" || fail "it does not quote $said"
  grep -rqF -- "$said" "$sources" || fail "the program no longer says $said"
done
for told in 'licenses\audiolist.txt' '--site http://' '--format aria2' '--format m3u' 'aria2c -i' '.m3u8' 'IDM'; do
  grep -qF -- "$told" <<<"$text" || fail "it does not tell of $told"
done
echo "README.txt for Windows: $lf lines, UTF-8 with CRLF"
