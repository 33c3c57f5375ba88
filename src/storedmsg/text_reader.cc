// The line reader: word wrap at a width, the end and wrap flags, rewinding.

#include "storedmsg/stored_msg_area.h"

namespace storedmsg {

Text StoredMsgArea::ReadTextLine(std::uint16_t width) {
  // A text holds at most 255 characters; a wider limit would never be reached.
  const std::size_t limit = width > Text::kMaxLength ? Text::kMaxLength : width;
  Text line;
  bool ended = false;
  std::size_t lastBlankLength = 0;
  std::int32_t resumeAt = 0;
  bool dropBlank = lineWrapped;
  lineWrapped = true;

  std::uint8_t c = NextTextChar();
  while (!ended && line.size() < limit && !AtTextEnd()) {
    if (c == 0 || c == kLineFeed || c == kSoftBreak) {
      // dropped wherever it stands
    } else if (c == kCarriageReturn) {
      ended = true;
      lineWrapped = false;
    } else if (c == ' ') {
      if (!line.empty() || !dropBlank) {
        line.push_back(c);
        lastBlankLength = line.size();
        resumeAt = record_->textPos;
      } else {
        dropBlank = false;
      }
    } else {
      line.push_back(c);
    }
    if (!ended) c = NextTextChar();
  }

  if (ended) return line;
  if (AtTextEnd()) {
    // Ended by the text end, not at a wrap point.
    lineWrapped = false;
    return line;
  }
  // The width was reached with one byte fetched beyond it.
  if (lastBlankLength == 0) {
    --record_->textPos;
  } else {
    line.Truncate(lastBlankLength);
    record_->textPos = resumeAt;
  }
  return line;
}

bool StoredMsgArea::AtTextEnd() { return record_->textEnded; }
bool StoredMsgArea::LineWasWrapped() { return lineWrapped; }

void StoredMsgArea::RewindText() {
  record_->textStart = kHeaderSize;
  record_->textPos = record_->textStart;
  record_->textEnded = false;
  lineWrapped = false;
}

}  // namespace storedmsg
