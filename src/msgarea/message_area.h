/*
 * Declares the abstract class through which callers compose, store, look up and read messages
 * without knowing the area type behind it. No call takes a message handle, so setters, text
 * adders, getters and flag queries depend on state kept by the implementing object, and the order
 * of calls matters. Opening, closing, configuring and WriteMessage hand back a ResultCode. Seeks,
 * name searches, ReadMessage, RewriteMessage and DeleteMessage return nothing, so their outcome
 * has to be asked for separately, as with SeekFound after a seek or FindFound after FindFirstFor
 * or FindNextFor.
 */
#pragma once
// The message-area interface: 94 virtual operations in a fixed slot order.
// Operations call each other through this interface, so a derived area type
// that replaces one operation changes every operation built on it.

#include <cstdint>

#include "support/net_address.h"
#include "support/result_code.h"
#include "support/text.h"

namespace msgarea {

using support::NetAddress;
using support::ResultCode;
using support::Text;

// A derived type must implement every pure operation before it can be instantiated. Five have
// bodies here: AreaProbeA, AreaProbeB and AreaProbeC answer false, SetScanFlag ignores its
// argument, and MessageIndex forwards to MessageNumber. That forward is a virtual call, so a type
// whose MessageNumber gives 7 also gives 7 as its index until it overrides MessageIndex. The
// numbers beside the operations count from Release as 0 and leave out the destructor. Adding,
// removing or moving a declaration shifts the later ones, so a new operation keeps the existing
// numbers valid only at the end.
class MessageArea {
 public:
  // Virtual, so that deleting through a MessageArea pointer runs the derived destructor. AreaPtr
  // does not delete, however: its deleter only calls Release(true), so an implementation's Release
  // has to end the object itself when dispose is true. An object owned by an AreaPtr must
  // therefore not be released with true or deleted by hand as well, or it would be ended twice.
  virtual ~MessageArea() = default;

  /* 0 */ virtual void Release(bool dispose) = 0;
  /* 1 */ virtual void SetAreaPath(const Text& path) = 0;
  /* 2 */ virtual ResultCode OpenArea() = 0;
  /* 3 */ virtual ResultCode CloseArea() = 0;
  /* 4 */ virtual ResultCode ConfigureArea(std::uint16_t a, std::uint16_t b) = 0;
  /* 5 */ virtual bool AreaProbeA() { return false; }
  /* 6 */ virtual bool AreaProbeB() { return false; }
  /* 7 */ virtual bool AreaProbeC() { return false; }
  /* 8 */ virtual void SetDestAddress(const NetAddress& a) = 0;
  /* 9 */ virtual void SetOrigAddress(const NetAddress& a) = 0;
  /* 10 */ virtual void SetFromName(const Text& name) = 0;
  /* 11 */ virtual void SetToName(const Text& name) = 0;
  /* 12 */ virtual void SetSubject(const Text& subject) = 0;
  /* 13 */ virtual void SetCost(std::uint16_t cost) = 0;
  /* 14 */ virtual void SetReplyTo(std::int32_t number) = 0;
  /* 15 */ virtual void SetNextReply(std::int32_t number) = 0;
  /* 16 */ virtual void SetDateText(const Text& date) = 0;
  /* 17 */ virtual void SetTimeText(const Text& time) = 0;
  /* 18 */ virtual void SetLocal(bool on) = 0;
  /* 19 */ virtual void SetReceived(bool on) = 0;
  /* 20 */ virtual void SetPrivate(bool on) = 0;
  /* 21 */ virtual void SetCrash(bool on) = 0;
  /* 22 */ virtual void SetKillSent(bool on) = 0;
  /* 23 */ virtual void SetSent(bool on) = 0;
  /* 24 */ virtual void SetFileAttached(bool on) = 0;
  /* 25 */ virtual void SetReceiptRequest(bool on) = 0;
  /* 26 */ virtual void SetAuditRequest(bool on) = 0;
  /* 27 */ virtual void SetIsReceipt(bool on) = 0;
  /* 28 */ virtual void SetFileRequest(bool on) = 0;
  /* 29 */ virtual void AddText(const Text& text) = 0;
  /* 30 */ virtual void AddChar(std::uint8_t c) = 0;
  /* 31 */ virtual void AddTextLine(const Text& text) = 0;
  /* 32 */ virtual ResultCode WriteMessage() = 0;
  /* 33 */ virtual std::uint8_t NextTextChar() = 0;
  /* 34 */ virtual bool AtTextEnd() = 0;
  /* 35 */ virtual Text ReadTextLine(std::uint16_t width) = 0;
  /* 36 */ virtual bool LineWasWrapped() = 0;
  /* 37 */ virtual Text GetFromName() = 0;
  /* 38 */ virtual Text GetToName() = 0;
  /* 39 */ virtual Text GetSubject() = 0;
  /* 40 */ virtual std::uint16_t GetCost() = 0;
  /* 41 */ virtual Text GetDateText() = 0;
  /* 42 */ virtual Text GetTimeText() = 0;
  /* 43 */ virtual std::int32_t GetReplyTo() = 0;
  /* 44 */ virtual std::int32_t GetNextReply() = 0;
  /* 45 */ virtual std::int32_t MessageNumber() = 0;
  /* 46 */ virtual void GetOrigAddress(NetAddress& a) = 0;
  /* 47 */ virtual void GetDestAddress(NetAddress& a) = 0;
  /* 48 */ virtual bool IsLocal() = 0;
  /* 49 */ virtual bool IsCrash() = 0;
  /* 50 */ virtual bool IsKillSent() = 0;
  /* 51 */ virtual bool IsSent() = 0;
  /* 52 */ virtual bool IsFileAttached() = 0;
  /* 53 */ virtual bool IsReceiptRequest() = 0;
  /* 54 */ virtual bool IsAuditRequest() = 0;
  /* 55 */ virtual bool IsReceipt() = 0;
  /* 56 */ virtual bool IsFileRequest() = 0;
  /* 57 */ virtual bool IsReceived() = 0;
  /* 58 */ virtual bool IsPrivate() = 0;
  /* 59 */ virtual bool MessageMissing() = 0;
  /* 60 */ virtual bool AreaProbeD() = 0;
  /* 61 */ virtual std::int32_t CurrentNumber() = 0;
  /* 62 */ virtual void SetMessageNumber(std::int32_t number) = 0;
  /* 63 */ virtual void ReadMessage() = 0;
  /* 64 */ virtual void RewindText() = 0;
  /* 65 */ virtual void StartNewMessage() = 0;
  /* 66 */ virtual void SeekMessage(std::int32_t number) = 0;
  /* 67 */ virtual void SeekNext() = 0;
  /* 68 */ virtual void SeekPrevious() = 0;
  /* 69 */ virtual bool SeekFound() = 0;
  /* 70 */ virtual void FindFirstFor(const Text& name1, const Text& name2) = 0;
  /* 71 */ virtual void FindNextFor() = 0;
  /* 72 */ virtual bool FindFound() = 0;
  /* 73 */ virtual std::int32_t HighestMessageNumber() = 0;
  /* 74 */ virtual void SetAreaMode(bool on) = 0;
  /* 75 */ virtual std::uint16_t AreaStatus() = 0;
  /* 76 */ virtual void RewriteMessage() = 0;
  /* 77 */ virtual void DeleteMessage() = 0;
  /* 78 */ virtual void SetScanFlag(bool /*on*/) {}
  /* 79 */ virtual std::int32_t CountMessages() = 0;
  /* 80 */ virtual std::int32_t GetLastRead(std::int32_t user) = 0;
  /* 81 */ virtual void SetLastRead(std::int32_t user, std::int32_t number) = 0;
  /* 82 */ virtual std::int32_t MessageIndex() { return MessageNumber(); }
  /* 83 */ virtual std::int32_t GetTextPosition() = 0;
  /* 84 */ virtual void SetTextPosition(std::int32_t position) = 0;
  /* 85 */ virtual void SetDefaultZone(std::uint16_t zone) = 0;
  /* 86 */ virtual void SkipLineLead() = 0;
  /* 87 */ virtual void ParseIntlLine(const Text& line) = 0;
  /* 88 */ virtual void ParsePointLine(const Text& line) = 0;
  /* 89 */ virtual void ParseKludgeLine(const Text& line) = 0;
  /* 90 */ virtual bool ParseDateField() = 0;
  /* 91 */ virtual std::uint16_t ReadImageWord(std::uint16_t index) = 0;
  /* 92 */ virtual std::uint8_t ReadImageByte(std::uint16_t index) = 0;
  /* 93 */ virtual Text ReadImageString(std::uint16_t index, std::uint16_t maxLength) = 0;
};

}  // namespace msgarea
