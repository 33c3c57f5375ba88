#pragma once
// The outcome of an operation that can fail, with its cause: the DOS code
// that sysops and exit codes know, the errno of the host call that failed
// (0 when no host call did) and the step that failed, in words. Marked
// [[nodiscard]]: a caller that means to go on whatever happened says so
// with Ignore().

#include <string>
#include <string_view>
#include <utility>

#include "support/result_code.h"

namespace support {

class [[nodiscard]] Status {
 public:
  /// What else than a plain failure an operation can answer.
  enum class Kind : unsigned char {
    kOk,
    kFailed,
    kChanged,  // compare-first: the message is no longer the one read
    kBusy,     // another holder has what the operation needs
  };

  Status() = default;
  Status(ResultCode code, int err, std::string step)
      : kind_(code == kOk ? Kind::kOk : Kind::kFailed), code_(code), errno_(err), step_(std::move(step)) {}
  static Status Changed(std::string step) { return Status(Kind::kChanged, kOk, 0, std::move(step)); }
  static Status Busy(std::string step) { return Status(Kind::kBusy, kAccessDenied, 0, std::move(step)); }

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  bool changed() const { return kind_ == Kind::kChanged; }
  bool busy() const { return kind_ == Kind::kBusy; }
  /// The DOS code; 0 when ok or changed.
  ResultCode code() const { return code_; }
  /// The errno of the failing host call; 0 when there was none.
  int error() const { return errno_; }
  const std::string& step() const { return step_; }

  /// The cause in words: the errno's text where there is one ("permission
  /// denied"), else the DOS code's ("disk write error").
  std::string Cause() const;
  /// The step, the cause and the code: "creating 5.msg: file exists (error 80)".
  std::string Describe() const;
  /// The same failure, told as part of a larger step ("posting: " + step).
  Status Within(std::string_view outer) const;

  /// Says that the caller goes on whatever the outcome.
  void Ignore() const {}

 private:
  Status(Kind kind, ResultCode code, int err, std::string step)
      : kind_(kind), code_(code), errno_(err), step_(std::move(step)) {}

  Kind kind_ = Kind::kOk;
  ResultCode code_ = kOk;
  int errno_ = 0;
  std::string step_;
};

/// A value, or the Status of why there is none.
template <typename T>
struct [[nodiscard]] Result {
  Status status;
  T value{};

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT: a value is a success
  Result(Status s) : status(std::move(s)) {}  // NOLINT: a failure
  bool ok() const { return status.ok(); }
};

/// The words of a DOS code ("access denied"); "I/O error" for one without.
std::string_view DosCodeText(ResultCode code);

}  // namespace support
