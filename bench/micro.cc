// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Micro-benchmarks of the work the program does on each page once it has the
// body: GBK decoding, parsing with the tree operations, serialisation with the
// address search. Pages come from the same generator as the web-server run.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "html/frame_scan.h"
#include "gbk/gbk.h"
#include "html/html.h"
#include "pages.h"
#include "site/readers.h"
#include "html/serialise.h"

namespace {

using audiolist::Document;

// Several chapter pages, since their sizes spread from 20 to 40 KB.
constexpr std::size_t SampleChapters = 24;

const audiolist::bench::Book& book() {
  static const auto b = audiolist::bench::sample_book(0, "20231", 1000);
  return b;
}

const std::vector<std::string>& chapters_gbk(
    audiolist::bench::FramePlace place = audiolist::bench::FramePlace::middle) {
  static const auto pages = [] {
    std::map<audiolist::bench::FramePlace, std::vector<std::string>> result;
    for (auto at : {audiolist::bench::FramePlace::middle, audiolist::bench::FramePlace::top}) {
      for (std::size_t k = 0; k < SampleChapters; ++k) {
        result[at].push_back(audiolist::bench::chapter_page(book(), k * 41, at));
      }
    }
    return result;
  }();
  return pages.at(place);
}

const std::vector<std::string>& chapters_utf8() {
  static const auto pages = [] {
    std::vector<std::string> result;
    for (const auto& page : chapters_gbk()) result.push_back(audiolist::gbk_to_utf8(page));
    return result;
  }();
  return pages;
}

const std::string& book_gbk(std::size_t chapters) {
  static std::map<std::size_t, std::string> pages;
  auto& page = pages[chapters];
  if (page.empty()) {
    page = audiolist::bench::book_page(
        audiolist::bench::sample_book(chapters > 1000 ? 1 : 0, "20231", chapters));
  }
  return page;
}

void per_page(benchmark::State& state, std::size_t bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DecodeChapter(benchmark::State& state) {
  const auto& pages = chapters_gbk();
  std::size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const auto& page = pages[k++ % pages.size()];
    benchmark::DoNotOptimize(audiolist::gbk_to_utf8(page));
    bytes += page.size();
  }
  per_page(state, bytes);
}
BENCHMARK(BM_DecodeChapter);

// The whole page, and what the program parses of it: up to the end of its first frame.
void BM_ParseChapter(benchmark::State& state, std::string_view stop_after) {
  const auto& pages = chapters_utf8();
  std::size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const auto& page = pages[k++ % pages.size()];
    benchmark::DoNotOptimize(Document::parse(page, stop_after).root());
    bytes += page.size();
  }
  per_page(state, bytes);
}
BENCHMARK_CAPTURE(BM_ParseChapter, whole, std::string_view());
BENCHMARK_CAPTURE(BM_ParseChapter, to_frame, std::string_view("iframe"));

// Finding the first frame, serialising it and cutting the address out.
void BM_ReadChapter(benchmark::State& state) {
  std::vector<Document> documents;
  for (const auto& page : chapters_utf8()) documents.push_back(Document::parse(page));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        audiolist::read_chapter(documents[k++ % documents.size()], "bench", 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadChapter);

// Serialisation alone, of the frame that read_chapter serialises.
void BM_SerialiseFrame(benchmark::State& state) {
  std::vector<Document> documents;
  for (const auto& page : chapters_utf8()) documents.push_back(Document::parse(page));
  std::vector<xmlNode*> frames;
  for (const auto& document : documents)
    frames.push_back(audiolist::first_element(document.root(), "iframe"));
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(audiolist::serialise(frames[k++ % frames.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialiseFrame);

// Finding the first frame's markup by the byte scan alone.
void BM_ScanChapter(benchmark::State& state, audiolist::bench::FramePlace place) {
  const auto& pages = chapters_gbk(place);
  std::size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const auto& page = pages[k++ % pages.size()];
    benchmark::DoNotOptimize(audiolist::first_frame_markup(page));
    bytes += page.size();
  }
  per_page(state, bytes);
}
BENCHMARK_CAPTURE(BM_ScanChapter, middle, audiolist::bench::FramePlace::middle);
BENCHMARK_CAPTURE(BM_ScanChapter, top, audiolist::bench::FramePlace::top);

// All that the program does with a chapter page's body, in order; and the same
// through the whole parse, as a page the scan leaves to the parser goes.
void BM_WholeChapter(benchmark::State& state, audiolist::bench::FramePlace place, bool scan) {
  const auto& pages = chapters_gbk(place);
  std::size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const auto& page = pages[k++ % pages.size()];
    const Document document =
        scan ? audiolist::chapter_page_of(page) : audiolist::page_of(page, "iframe");
    benchmark::DoNotOptimize(audiolist::read_chapter(document, "bench", 0));
    bytes += page.size();
  }
  per_page(state, bytes);
}
BENCHMARK_CAPTURE(BM_WholeChapter, middle, audiolist::bench::FramePlace::middle, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeChapter, top, audiolist::bench::FramePlace::top, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeChapter, middle_parsed, audiolist::bench::FramePlace::middle, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeChapter, top_parsed, audiolist::bench::FramePlace::top, false)
    ->Unit(benchmark::kMicrosecond);

void BM_DecodeBook(benchmark::State& state) {
  const auto& page = book_gbk(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(audiolist::gbk_to_utf8(page));
  per_page(state, page.size() * static_cast<std::size_t>(state.iterations()));
}
BENCHMARK(BM_DecodeBook)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// All the program does with a book page's body: decoding, parsing with the
// tree that read_book needs, and its tree operations (title, list, count);
// "whole" builds the whole tree instead, as the program did before.
void BM_ReadBook(benchmark::State& state, bool slim) {
  const std::string& page = book_gbk(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const Document document = slim ? audiolist::book_page_of(page) : audiolist::page_of(page);
    auto found = audiolist::read_book(document, "bench");
    if (found.total != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(found);
  }
  per_page(state, page.size() * static_cast<std::size_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_ReadBook, slim, true)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadBook, whole, false)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
