// A message file of arbitrary bytes (any length, header or not) loaded with
// ReadMessage, then every getter, ReadTextLine at varied widths (0, above
// 255 included) until the text ends, and a RewriteMessage round trip: the
// rewritten file must load back to the same header and the same lines.

#include <cstdint>
#include <string>
#include <vector>

#include "area_fixture.h"

namespace {

using msgarea::MessageArea;
using support::NetAddress;
using support::Text;

// Bounds the checks in ReadLines twice: as the highest text position it accepts and, times four,
// as its limit of 132004 calls.
constexpr std::int32_t kImageSize = 33001;

struct Snapshot {
  std::vector<std::uint8_t> header;
  std::string from, to, subject, date, time;
  std::uint32_t numbers[3] = {};
  NetAddress orig, dest;
  std::uint32_t flags = 0;
  std::vector<std::string> lines;
  // The defaulted comparison covers each member, so a field added here joins the reread and
  // round-trip checks without further code, provided its type can be compared.
  bool operator==(const Snapshot&) const = default;
};

// Cycles through widths, which must not be empty because its size is a divisor. The factor 4 in
// the loop limit rests on the caller passing at most four widths with 79 among them: at least one
// call in four then moves on, so 4 * kImageSize calls hold kImageSize moving ones. A longer list
// would need a larger factor.
std::vector<std::string> ReadLines(MessageArea* area, const std::vector<std::uint16_t>& widths) {
  std::vector<std::string> lines;
  area->RewindText();
  // Width 0 never advances; every other width takes at least one byte, so
  // the text (at most 33001 bytes) ends within this many calls.
  for (std::size_t call = 0; call < 4 * kImageSize && !area->AtTextEnd(); ++call) {
    std::uint16_t w = widths[call % widths.size()];
    std::int32_t before = area->GetTextPosition();
    Text line = area->ReadTextLine(w);
    std::int32_t after = area->GetTextPosition();
    std::size_t limit = w < 255 ? w : 255;
    fuzz::Check(line.size() <= limit, "ReadTextLine returned more than the width");
    for (std::size_t i = 0; i < line.size(); ++i)
      fuzz::Check(line[i] != 13 && line[i] != 10 && line[i] != 0x8D && line[i] != 0,
                  "ReadTextLine kept a line end, LF, soft break or NUL");
    // Take reads the first 190 bytes as the header, so a text position below 190 would point back
    // into it.
    fuzz::Check(after >= 190 && after <= kImageSize, "text position left the image");
    if (w == 0) {
      fuzz::Check(after == before && line.empty(), "width 0 moved or returned text");
    } else {
      lines.push_back(line.str());
      // The suffix makes the wrap state part of the comparison: "abc" is stored with byte 1 and
      // "w" when wrapped, with byte 1 and "n" when not.
      lines.back() += area->LineWasWrapped() ? "\x01w" : "\x01n";
    }
  }
  fuzz::Check(area->AtTextEnd(), "text never ended");
  return lines;
}

// Can be called repeatedly on one loaded message, because ReadLines rewinds the text first.
// Snapshots are comparable only when taken with the same widths, since these decide where lines
// break.
Snapshot Take(MessageArea* area, const std::vector<std::uint16_t>& widths) {
  Snapshot s;
  for (std::uint16_t i = 0; i < 190; ++i) s.header.push_back(area->ReadImageByte(i));
  s.from = area->GetFromName().str();
  s.to = area->GetToName().str();
  s.subject = area->GetSubject().str();
  s.date = area->GetDateText().str();
  s.time = area->GetTimeText().str();
  fuzz::Check(s.from.size() <= 35 && s.to.size() <= 35 && s.subject.size() <= 71,
              "a header text is longer than its field");
  fuzz::Check(s.date.size() <= 8 && s.time.size() <= 5, "date or time text too long");
  s.numbers[0] = area->GetCost();
  s.numbers[1] = static_cast<std::uint32_t>(area->GetReplyTo());
  s.numbers[2] = static_cast<std::uint32_t>(area->GetNextReply());
  // A stored word of 0xFFFF has to come back as 65535; sign extension would make it -1 and fail
  // here.
  fuzz::Check(area->GetReplyTo() >= 0 && area->GetReplyTo() <= 65535 &&
                  area->GetNextReply() >= 0 && area->GetNextReply() <= 65535,
              "reply links are not zero-extended words");
  area->GetOrigAddress(s.orig);
  area->GetDestAddress(s.dest);
  bool flags[] = {area->IsLocal(),          area->IsCrash(),        area->IsKillSent(),
                  area->IsSent(),           area->IsFileAttached(), area->IsReceiptRequest(),
                  area->IsAuditRequest(),   area->IsReceipt(),      area->IsFileRequest(),
                  area->IsReceived(),       area->IsPrivate()};
  // Packs the eleven flags in array order: IsLocal ends in bit 10 and IsPrivate in bit 0.
  for (bool f : flags) s.flags = s.flags << 1 | (f ? 1u : 0u);
  s.lines = ReadLines(area, widths);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::uint16_t> widths;
  // Zero to three widths come from the input. A byte of 255 takes a second byte and gives 256 to
  // 511; another value is reduced to 0 to 99, so 200 becomes 0.
  for (int i = in.Byte() % 4; i > 0; --i) {
    std::uint8_t b = in.Byte();
    // Mostly small widths, some 0, some above 255.
    widths.push_back(b == 0xFF ? static_cast<std::uint16_t>(256 + in.Byte()) : b % 100);
  }
  widths.push_back(79);  // at least one width that moves on
  std::string_view bytes = in.Rest();
  fuzz::TheAreaDir().PutMessage("2.MSG", bytes);

  MessageArea* area = fuzz::OpenFuzzArea();
  area->SetMessageNumber(2);
  fuzz::Check(!area->MessageMissing(), "the fuzz message is missing");
  area->ReadMessage();
  fuzz::Check(area->MessageNumber() == 2, "ReadMessage changed the number");
  Snapshot loaded = Take(area, widths);
  Snapshot again = Take(area, widths);
  fuzz::Check(loaded == again, "reading the text twice gave different lines");

  area->RewriteMessage();
  // Loads the stored file again, so the next snapshot shows what RewriteMessage wrote.
  area->ReadMessage();
  Snapshot rewritten = Take(area, widths);
  fuzz::Check(loaded == rewritten, "RewriteMessage did not store the message as loaded");
  // PutMessage emptied the directory before writing 2.MSG, so a count other than 1 comes from the
  // rewrite.
  fuzz::Check(area->CountMessages() == 1, "RewriteMessage left another message file");
  area->Release(true);
  return 0;
}
