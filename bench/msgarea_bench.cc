// Micro-benchmarks of the message-area library over real temp directories.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "driver/turn_notice_texts.h"
#include "msgarea/message_area.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "storedmsg/stored_msg_area_factory.h"
#include "storedmsg/area_directory.h"
#include "storedmsg/area_view.h"
#include "platform/context.h"
#include "platform/dos_files.h"

namespace {

namespace fs = std::filesystem;
using support::Text;

// One temp root for the whole run, removed at exit.
const std::string& Root() {
  static const std::string root = [] {
    char tmpl[] = "/tmp/wordpost_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Root(), ec);
    });
    return std::string(tmpl);
  }();
  return root;
}

// The personal line of every benchmark notice, after the colour code.
constexpr const char* kPersonalText = "Game is waiting for you.";

// Header fields overwrite the zero bytes in place, so the header stays 190.
void PutField(std::string& m, std::size_t at, const std::string& text) { m.replace(at, text.size(), text); }

std::string NoticeBytes(int n) {
  std::string m(190, '\0');
  PutField(m, 0, TURN_NOTICE_FROM);
  PutField(m, 36, "Player " + std::to_string(n));
  PutField(m, 72, TURN_NOTICE_SUBJECT);
  m += std::string(TURN_NOTICE_COLOUR_LEAD) + kPersonalText + "\r";
  m += TURN_NOTICE_COLOUR_LEAD TURN_NOTICE_REMINDER "\r" TURN_NOTICE_LAST_LINE "\r";
  m += '\0';
  return m;
}

// An area of `count` messages 1.msg .. count.msg, made once per size.
std::string AreaOf(int count) {
  static std::map<int, std::string> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  std::string dir = Root() + "/area" + std::to_string(count);
  fs::create_directory(dir);
  const std::string body = NoticeBytes(1);
  for (int n = 1; n <= count; ++n) std::ofstream(dir + "/" + std::to_string(n) + ".msg") << body;
  sync();  // so that no timed fsync pays for writing the fixture back
  return made[count] = dir;
}

Text AreaPath(const std::string& dir) { return Text(dir + "/"); }

void BM_HighestMessageNumber_Scan(benchmark::State& state) {
  const Text path = AreaPath(AreaOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    storedmsg::AreaDirectory dir;
    if (!dir.Open(path.view()).ok()) std::abort();
    benchmark::DoNotOptimize(dir.ScanHighestNumber());
  }
}
BENCHMARK(BM_HighestMessageNumber_Scan)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Through the area object, so with the view where it can answer.
void BM_HighestMessageNumber(benchmark::State& state) {
  const Text path = AreaPath(AreaOf(static_cast<int>(state.range(0))));
  msgarea::AreaPtr area = storedmsg::MakeStoredMsgArea();
  area->SetAreaPath(path);
  storedmsg::Views().Reset();
  for (auto _ : state) benchmark::DoNotOptimize(area->HighestMessageNumber());
  storedmsg::AreaDirectory dir;
  state.counters["viewed"] = dir.Open(path.view()).ok() && dir.ViewedHighestNumber() ? 1 : 0;
}
BENCHMARK(BM_HighestMessageNumber)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_CountMessages(benchmark::State& state) {
  msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
  area->SetAreaPath(AreaPath(AreaOf(static_cast<int>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(area->CountMessages());
  area->Release(true);
}
BENCHMARK(BM_CountMessages)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// One notice as the driver writes it: compose, number, publish, fsync.
// The area is made once per size and grows by the messages written.
void BM_WriteMessage(benchmark::State& state) {
  static std::map<std::int64_t, std::string> made;
  std::string& dir = made[state.range(0)];
  if (dir.empty()) {
    dir = Root() + "/write" + std::to_string(state.range(0));
    fs::create_directory(dir);
    for (int n = 1; n <= state.range(0); ++n) std::ofstream(dir + "/" + std::to_string(n) + ".msg") << "x";
    sync();
  }
  for (auto _ : state) {
    msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
    area->SetAreaPath(AreaPath(dir));
    area->OpenArea();
    area->StartNewMessage();
    area->SetFromName(Text(TURN_NOTICE_FROM));
    area->SetToName(Text("Player"));
    area->SetSubject(Text(TURN_NOTICE_SUBJECT));
    area->AddTextLine(Text(TURN_NOTICE_COLOUR_LEAD) + kPersonalText);
    area->AddTextLine(Text(TURN_NOTICE_COLOUR_LEAD TURN_NOTICE_REMINDER));
    area->AddTextLine(Text(TURN_NOTICE_LAST_LINE));
    if (area->WriteMessage() != 0) state.SkipWithError("WriteMessage failed");
    area->CloseArea();
    area->Release(true);
  }
}
BENCHMARK(BM_WriteMessage)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A message of `state.range(0)` text bytes in lines of about 60 characters.
std::string LongMessage(int textBytes) {
  const std::string dir = Root() + "/long";
  fs::create_directories(dir);
  std::string m = NoticeBytes(1).substr(0, 190);
  const std::string line = "the quick brown fox jumps over the lazy dog again and again\r";
  while (static_cast<int>(m.size()) < 190 + textBytes) m += line;
  m.resize(190 + static_cast<std::size_t>(textBytes));
  m += '\0';
  const std::string name = std::to_string(textBytes + 2);
  std::ofstream(dir + "/" + name + ".msg") << m;
  return name;
}

void BM_ReadMessage(benchmark::State& state) {
  const std::int32_t number = std::stoi(LongMessage(static_cast<int>(state.range(0))));
  msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
  area->SetAreaPath(AreaPath(Root() + "/long"));
  area->OpenArea();
  for (auto _ : state) {
    area->SetMessageNumber(number);
    area->ReadMessage();
    benchmark::DoNotOptimize(area->GetToName());
  }
  area->Release(true);
}
BENCHMARK(BM_ReadMessage)->Arg(200)->Arg(32000)->Unit(benchmark::kMicrosecond);

void BM_ReadTextLine(benchmark::State& state) {
  const std::int32_t number = std::stoi(LongMessage(32000));
  msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
  area->SetAreaPath(AreaPath(Root() + "/long"));
  area->OpenArea();
  area->SetMessageNumber(number);
  area->ReadMessage();
  std::int64_t lines = 0;
  for (auto _ : state) {
    area->RewindText();
    while (!area->AtTextEnd()) {
      benchmark::DoNotOptimize(area->ReadTextLine(static_cast<std::uint16_t>(state.range(0))));
      ++lines;
    }
  }
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * 32000);
  area->Release(true);
}
BENCHMARK(BM_ReadTextLine)->Arg(79)->Arg(255)->Unit(benchmark::kMicrosecond);

// A DOS-form name found without regard to case in an area of 10,000: the
// lower-case fast path, and a name stored in mixed case (directory read).
void BM_CaseInsensitiveLookup(benchmark::State& state) {
  const std::string dir = AreaOf(10000);
  const bool mixed = state.range(0) != 0;
  if (mixed) fs::rename(dir + "/5000.msg", dir + "/5000.Msg");
  std::string dos = dir + "/5000.MSG";
  std::string host;
  for (auto _ : state) {
    if (platform::ResolveExisting(dos, &host) != 0) state.SkipWithError("not found");
    benchmark::DoNotOptimize(host);
  }
  if (mixed) fs::rename(dir + "/5000.Msg", dir + "/5000.msg");
}
BENCHMARK(BM_CaseInsensitiveLookup)->ArgName("mixed_case")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
