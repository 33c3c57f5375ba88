// The text buffer: appending while composing, byte reading, the position.
// A position outside the image (SetTextPosition accepts any value) counts as
// the end of the text, so nothing here touches memory beyond the image.

#include "storedmsg/stored_msg_area.h"

namespace storedmsg {

bool StoredMsgArea::PositionInImage() const {
  return record_->textPos >= 0 && record_->textPos < kImageSize;
}

void StoredMsgArea::AddChar(std::uint8_t c) {
  if (!PositionInImage()) return;
  record_->image[record_->textPos] = c;
  if (record_->textPos >= record_->zeroFrom) record_->zeroFrom = record_->textPos + 1;
  ++record_->textPos;
}

void StoredMsgArea::AddText(const Text& text) {
  for (std::size_t i = 0; i < text.size(); ++i) AddChar(text[i]);
}

void StoredMsgArea::AddTextLine(const Text& text) {
  AddText(text);
  AddChar(kCarriageReturn);
}

std::uint8_t StoredMsgArea::NextTextChar() {
  StoredMsgRecord& r = *record_;
  if (!PositionInImage() || r.textPos >= r.loadedSize || r.image[r.textPos] == 0) {
    r.textEnded = true;
    return 0;
  }
  return r.image[r.textPos++];
}

void StoredMsgArea::SkipLineLead() {
  StoredMsgRecord& r = *record_;
  if (PositionInImage() && r.image[r.textPos] == kLineFeed) ++r.textPos;
  if (PositionInImage() && r.image[r.textPos] == kKludgeLead) ++r.textPos;
}

std::int32_t StoredMsgArea::GetTextPosition() { return record_->textPos; }
void StoredMsgArea::SetTextPosition(std::int32_t position) { record_->textPos = position; }

}  // namespace storedmsg
