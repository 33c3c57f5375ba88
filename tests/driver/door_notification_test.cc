// The notification reader over byte streams: line ends, ^Z, long lines,
// control bytes, chunk boundaries; and the recipient rule of line 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/door_notification.h"
#include "driver/run_log.h"

namespace {

using driver::NotificationLineReader;
using support::Text;

/// A source handing out the bytes in pieces of `chunk`.
NotificationLineReader::Source FromBytes(const std::string& bytes, std::size_t chunk) {
  // The position lives behind a shared pointer because the lambda's captures are const when it is
  // called, and so that copies of the source would go on from one common place. At the end n is 0,
  // which reports no bytes with code 0.
  auto at = std::make_shared<std::size_t>(0);
  return [bytes, chunk, at](char* buf, std::size_t cap, std::size_t* got) {
    std::size_t n = std::min({cap, chunk, bytes.size() - *at});
    std::memcpy(buf, bytes.data() + *at, n);
    *at += n;
    *got = n;
    return support::ResultCode{0};
  };
}

// Reading past the end is no error here: the reader still returns 0 and gives an empty line, so a
// short input shows up as trailing empty strings.
std::vector<std::string> ReadLines(const std::string& bytes, int count, std::size_t chunk) {
  NotificationLineReader reader(FromBytes(bytes, chunk));
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    Text line;
    EXPECT_EQ(reader.ReadLine(&line), 0);
    lines.push_back(line.str());
  }
  return lines;
}

TEST(NotificationLineReader, SplitsAsTheDoorsTextFilesRead) {
  using Lines = std::vector<std::string>;
  // A CR takes one directly following LF with it, and an LF takes nothing. So "a\r\r\nb" ends "a"
  // at the first CR, an empty line at CR LF, then gives "b". A ^Z after a CR still ends the file,
  // hiding the LF and "b" behind it.
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;  // the first four lines read
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b", "", ""}},
      {"CR alone", "a\rb\r", {"a", "b", "", ""}},
      {"LF alone", "a\nb\n", {"a", "b", "", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b", ""}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b", ""}},
      {"no final end", "a\r\nb", {"a", "b", "", ""}},
      {"empty file", "", {"", "", "", ""}},
      {"^Z ends the file", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b", "", ""}},
      {"^Z after CR", "a\r\x1A\nb", {"a", "", "", ""}},
      {"NUL and controls kept", std::string("\x00\x01\x1b[m\t\x7f\xff\r\n", 10),
       {std::string("\x00\x01\x1b[m\t\x7f\xff", 8), "", "", ""}},
  };
  for (const auto& c : cases) {
    // Pieces of 1 or 2 bytes part a CR from its LF: "a\r\nb\r\n" in twos arrives as "a\r", "\nb",
    // "\r\n". The reader must remember the CR between calls to its source.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk);
      EXPECT_EQ(ReadLines(c.bytes, 4, chunk), c.lines);
    }
  }
}

TEST(NotificationLineReader, LongLinesKeep255AndSkipTheRest) {
  // One below, at and above the limit, then 5000, whose line end comes only after five full pieces
  // of 1000. Getting "next" second shows the surplus is dropped, not handed out as another line.
  for (std::size_t length : {254u, 255u, 256u, 5000u}) {
    SCOPED_TRACE(length);
    std::string bytes = std::string(length, 'x') + "\r\nnext\r\n";
    std::vector<std::string> lines = ReadLines(bytes, 2, 1000);
    EXPECT_EQ(lines[0], std::string(std::min<std::size_t>(length, 255), 'x'));
    EXPECT_EQ(lines[1], "next");
  }
}

TEST(NotificationLineReader, StreamsAHugeLineWithoutHoldingIt) {
  // 64 MB of one line, produced on demand: the reader keeps only its buffer.
  std::size_t left = 64u << 20;
  bool tailSent = false;
  NotificationLineReader reader([&](char* buf, std::size_t cap, std::size_t* got) {
    if (left > 0) {
      *got = std::min(cap, left);
      std::memset(buf, 'h', *got);
      left -= *got;
    } else if (!tailSent) {
      // These 10 bytes are copied without looking at cap, so the reader has to ask for at least 10
      // at a time.
      std::memcpy(buf, "\r\nline 2\r\n", 10);
      *got = 10;
      tailSent = true;
    } else {
      *got = 0;
    }
    return support::ResultCode{0};
  });
  Text line;
  ASSERT_EQ(reader.ReadLine(&line), 0);
  EXPECT_EQ(line.str(), std::string(255, 'h'));
  ASSERT_EQ(reader.ReadLine(&line), 0);
  EXPECT_EQ(line.str(), "line 2");
}

TEST(NotificationLineReader, ReadErrorIsReported) {
  int calls = 0;
  NotificationLineReader reader([&](char* buf, std::size_t, std::size_t* got) {
    if (calls++ == 0) {
      std::memcpy(buf, "ok\r\npart", 8);
      *got = 8;
      return support::ResultCode{0};
    }
    *got = 0;
    return support::ResultCode{100};
  });
  Text line;
  EXPECT_EQ(reader.ReadLine(&line), 0);
  EXPECT_EQ(line.str(), "ok");
  // "part" has no line end, so the reader must call the source again, and that call's code 100
  // comes back as its own result.
  EXPECT_EQ(reader.ReadLine(&line), 100);
}

// A final dot takes the character before it along: "Bob Smith." becomes "Bob Smit", and "Bob..."
// keeps one dot. Spaces stay, and a line of six characters or fewer gives an empty name.
TEST(RecipientOfLine, TakesCharacterSevenOnLessAFinalDot) {
  const struct {
    const char* line1;
    const char* name;
  } cases[] = {
      {"123456Bob", "Bob"},       {"123456Bob Smith.", "Bob Smit"}, {"123456Ann .", "Ann"},
      {"123456.", ""},            {"123456", ""},                   {"12", ""},
      {"123456Bob...", "Bob."},   {"123456A.", ""},                 {"123456 Al ", " Al "},
  };
  for (const auto& c : cases) EXPECT_EQ(driver::RecipientOfLine(c.line1).str(), c.name) << c.line1;
}

// The year is not padded (980 stays three digits), the last field of the time is not shown, and
// TwoDigits pads but never cuts.
TEST(RunLogStamp, TwoDigitFieldsAndTheFullYear) {
  const struct {
    platform::LocalTime t;
    const char* stamp;
  } cases[] = {
      {{2026, 3, 5, 7, 8, 9, 0}, "03/05/2026 - 07:08:09 - "},
      {{1999, 12, 31, 23, 59, 58, 99}, "12/31/1999 - 23:59:58 - "},
      {{2107, 1, 1, 0, 0, 0, 0}, "01/01/2107 - 00:00:00 - "},
      {{980, 10, 10, 10, 10, 10, 0}, "10/10/980 - 10:10:10 - "},
  };
  for (const auto& c : cases) EXPECT_EQ(driver::LogStamp(c.t).str(), c.stamp);
  EXPECT_EQ(driver::TwoDigits(0).str(), "00");
  EXPECT_EQ(driver::TwoDigits(100).str(), "100");
}

}  // namespace
