/*
 * Puts the outcome of an operation into words. Cause picks the wording by kind first, then by
 * errno, then by DOS code; Describe sets the step before it and the code after it; Within returns
 * a copy with a larger step put in front, leaving kind, code and errno as they were.
 */
#include "support/status.h"

#include <cstring>

namespace support {

std::string_view DosCodeText(ResultCode code) {
  switch (code) {
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kInvalidHandle: return "invalid handle";
    case kNotEnoughMemory: return "not enough memory";
    case kInvalidAccessCode: return "invalid access code";
    case kNoMoreFiles: return "no more files";
    case kGeneralFailure: return "general failure";
    case kFileExists: return "file exists";
    case kCannotMakeEntry: return "area full";
    case kDiskReadError: return "disk read error";
    case kDiskWriteError: return "disk write error";
    case kFileNotOpen: return "file not open";
    case kMessageMissing: return "no such message";
    default: return "I/O error";
  }
}

std::string Status::Cause() const {
  switch (kind_) {
    case Kind::kOk: return "done";
    case Kind::kChanged: return "changed since it was read";
    case Kind::kBusy: return "in use by another process";
    case Kind::kFailed: break;
  }
  if (errno_ != 0) {
    // Only a capital with no second capital or sign after it is lowered: "No such file" becomes
    // "no such file", but "I/O error" stays.
    std::string words = std::strerror(errno_);
    // strerror capitalises; the cause stands inside a sentence.
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && (words.size() < 2 || words[1] > 'Z'))
      words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
  }
  return std::string(DosCodeText(code_));
}

std::string Status::Describe() const {
  std::string out = step_.empty() ? Cause() : step_ + ": " + Cause();
  // A changed outcome has code 0 and gets no suffix; a busy one ends in "(error 5)".
  if (code_ != kOk) out += " (error " + std::to_string(code_) + ")";
  return out;
}

Status Status::Within(std::string_view outer) const {
  Status s = *this;
  // "posting" around "creating 5.msg" gives "posting, creating 5.msg".
  if (!outer.empty()) s.step_ = step_.empty() ? std::string(outer) : std::string(outer) + ", " + step_;
  return s;
}

}  // namespace support
