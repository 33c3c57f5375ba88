#pragma once
// StoredMsgArea: one directory of *.MSG stored messages and one current
// message held in memory. Operations call each other through MessageArea
// (unqualified virtual calls), so a derived type that replaces one changes
// every operation built on it.

#include <cstdint>
#include <string>

#include "msgarea/message_area.h"
#include "storedmsg/stored_msg_record.h"

namespace storedmsg {

using msgarea::MessageArea;
using support::NetAddress;
using support::ResultCode;
using support::Text;

class AreaDirectory;
class StagedMessage;


/// The directory an area path names, as SetAreaPath keeps it: cut to 110
/// characters, with a final "\".
Text StoredAreaPath(const Text& path);

class StoredMsgArea : public MessageArea {
 public:
  /// Takes ownership of a record allocated by the caller (see
  /// NewStoredMsgArea, which handles allocation failure).
  explicit StoredMsgArea(StoredMsgRecord* record);
  ~StoredMsgArea() override;
  StoredMsgArea(const StoredMsgArea&) = delete;
  StoredMsgArea& operator=(const StoredMsgArea&) = delete;

  void Release(bool dispose) override;
  void SetAreaPath(const Text& path) override;
  ResultCode OpenArea() override;
  ResultCode CloseArea() override;
  ResultCode ConfigureArea(std::uint16_t a, std::uint16_t b) override;
  void SetDestAddress(const NetAddress& a) override;
  void SetOrigAddress(const NetAddress& a) override;
  void SetFromName(const Text& name) override;
  void SetToName(const Text& name) override;
  void SetSubject(const Text& subject) override;
  void SetCost(std::uint16_t cost) override;
  void SetReplyTo(std::int32_t number) override;
  void SetNextReply(std::int32_t number) override;
  void SetDateText(const Text& date) override;
  void SetTimeText(const Text& time) override;
  void SetLocal(bool on) override;
  void SetReceived(bool on) override;
  void SetPrivate(bool on) override;
  void SetCrash(bool on) override;
  void SetKillSent(bool on) override;
  void SetSent(bool on) override;
  void SetFileAttached(bool on) override;
  void SetReceiptRequest(bool on) override;
  void SetAuditRequest(bool on) override;
  void SetIsReceipt(bool on) override;
  void SetFileRequest(bool on) override;
  void AddText(const Text& text) override;
  void AddChar(std::uint8_t c) override;
  void AddTextLine(const Text& text) override;
  ResultCode WriteMessage() override;
  std::uint8_t NextTextChar() override;
  bool AtTextEnd() override;
  Text ReadTextLine(std::uint16_t width) override;
  bool LineWasWrapped() override;
  Text GetFromName() override;
  Text GetToName() override;
  Text GetSubject() override;
  std::uint16_t GetCost() override;
  Text GetDateText() override;
  Text GetTimeText() override;
  std::int32_t GetReplyTo() override;
  std::int32_t GetNextReply() override;
  std::int32_t MessageNumber() override;
  void GetOrigAddress(NetAddress& a) override;
  void GetDestAddress(NetAddress& a) override;
  bool IsLocal() override;
  bool IsCrash() override;
  bool IsKillSent() override;
  bool IsSent() override;
  bool IsFileAttached() override;
  bool IsReceiptRequest() override;
  bool IsAuditRequest() override;
  bool IsReceipt() override;
  bool IsFileRequest() override;
  bool IsReceived() override;
  bool IsPrivate() override;
  bool MessageMissing() override;
  bool AreaProbeD() override;
  std::int32_t CurrentNumber() override;
  void SetMessageNumber(std::int32_t number) override;
  void ReadMessage() override;
  void RewindText() override;
  void StartNewMessage() override;
  void SeekMessage(std::int32_t number) override;
  void SeekNext() override;
  void SeekPrevious() override;
  bool SeekFound() override;
  void FindFirstFor(const Text& name1, const Text& name2) override;
  void FindNextFor() override;
  bool FindFound() override;
  std::int32_t HighestMessageNumber() override;
  void SetAreaMode(bool on) override;
  std::uint16_t AreaStatus() override;
  void RewriteMessage() override;
  void DeleteMessage() override;
  std::int32_t CountMessages() override;
  std::int32_t GetLastRead(std::int32_t user) override;
  void SetLastRead(std::int32_t user, std::int32_t number) override;
  std::int32_t GetTextPosition() override;
  void SetTextPosition(std::int32_t position) override;
  void SetDefaultZone(std::uint16_t zone) override;
  void SkipLineLead() override;
  void ParseIntlLine(const Text& line) override;
  void ParsePointLine(const Text& line) override;
  void ParseKludgeLine(const Text& line) override;
  bool ParseDateField() override;
  std::uint16_t ReadImageWord(std::uint16_t index) override;
  std::uint8_t ReadImageByte(std::uint16_t index) override;
  Text ReadImageString(std::uint16_t index, std::uint16_t maxLength) override;

  /// WriteMessage's first half, for a caller that publishes a group of
  /// messages and makes them durable together: the message composed is
  /// staged in `dir` (its filing dates set, as WriteMessage sets them) and
  /// left to the caller to number (AreaDirectory::PublishStaged).
  support::Status StageMessage(AreaDirectory& dir, StagedMessage* staged);
  /// The message composed as message n's file in `dir`, replacing the one
  /// there through a temp file (AreaDirectory::Replace): RewriteMessage
  /// in a directory the caller holds, its result kept.
  support::Status ReplaceIn(AreaDirectory& dir, std::int32_t n);
  /// Works in the open directory `fd` (kept open by the caller) instead of
  /// the area path: no path, of any length, and no lookup per operation.
  void HoldDirectory(int fd);
  /// The message composed, as its file holds it (the final 0 included;
  /// the filing dates as they stand).
  std::vector<std::uint8_t> ComposedBytes() const;
  /// Sets the whole attribute word (bits without a setter of their own too).
  void SetAttributeWord(std::uint16_t word);
  /// The same in full: the errno and the step beside the code.
  const support::Status& LoadStatus() const;
  /// The result of the last WriteMessage in full.
  const support::Status& WriteStatus() const;

 private:
  // Image stores of header composition.
  void PutImageText(const Text& text, std::int32_t index);
  void PutImageWord(std::uint16_t value, std::int32_t index);
  void PutImageLong(std::uint32_t value, std::int32_t index);
  void SetAttribute(std::uint16_t bit, bool on);
  /// The filing date (now) and the written date (of the date and time texts).
  void StampFilingDates();
  bool HasAttribute(std::uint16_t bit);
  /// A CR unless the text is empty or already ends with one.
  void StartNewLine();
  void AddControlLine(const Text& keywordAndValue);
  /// Sets every image byte to 0 (all 33001; only the written ones need it).
  void ClearImage();
  /// True when textPos may be read or written (0 to 33000).
  bool PositionInImage() const;
  /// Bytes of the image that make up the message on disk, before the final
  /// 0: textPos while composing, up to the terminating 0 when loaded.
  std::int32_t StoredLength() const;

  StoredMsgRecord* record_;
  bool lineWrapped = false;
  /// Set by HighestMessageNumber when its directory search broke off.
  support::Status scanFailure_;
  /// The area directory WriteMessage holds while it numbers the message,
  /// so that the numbering it calls through the interface uses it too.
  storedmsg::AreaDirectory* operationDir_ = nullptr;
};

}  // namespace storedmsg
