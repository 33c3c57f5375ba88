#include "platform/shared_file_access.h"

#include <climits>
#include <memory>

#include "platform/context.h"
#include "platform/open_mode.h"

namespace platform {

namespace {

/// The retry rule: again at once while the answer is 5, up to the limit.
/// The step is told whether it is a repeat.
template <typename Step>
bool Retrying(Step step) {
  support::ResultCode rc = step(false);
  for (int attempts = 1; rc == support::kAccessDenied && attempts < LockRetryLimit; ++attempts)
    rc = step(true);
  LastFileResult() = rc;
  return rc == support::kOk;
}

/// Opens an existing file, or creates it when FileExists finds none. The
/// create keeps a file that exists after all (made meanwhile by another
/// process, or hidden by a failed search) instead of truncating it.
support::ResultCode OpenOrCreateForWriting(BlockFile& f) {
  DefaultOpenMode() = kOpenReadWriteDenyNone;
  if (FileExistsIn(f.base, f.name))
    return OpenExistingRetrying(f, 1) ? support::kOk : LastFileResult();
  f.file.FollowLinks(!f.ownFile);
  const support::ResultCode rc = f.file.OpenOrCreateIn(f.base, f.name);
  if (rc == support::kOk) f.position = 0;
  return rc;
}

/// Binds `f` for writing the file `name` of `dir` as a regular file of its own.
void BindOwnFileIn(BlockFile& f, int dir, std::string_view name) {
  f.name = std::string(name);
  f.base = dir;
  f.ownFile = true;
}

/// Closes on every path; a close failure counts only when nothing failed
/// before. *err (when given) receives the errno of the step that failed.
support::ResultCode Finish(BlockFile& f, support::ResultCode rc, int* err) {
  const int failedErr = f.file.LastErrno();
  const support::ResultCode closed = CloseBlockFile(f);
  if (err != nullptr) *err = rc != support::kOk ? failedErr : f.file.LastErrno();
  return rc != support::kOk ? rc : closed;
}

/// The errno of a failure before the file was open, for *err when given.
support::ResultCode Unopened(const BlockFile& f, support::ResultCode rc, int* err) {
  if (err != nullptr) *err = f.file.LastErrno();
  return rc;
}

}  // namespace

support::ResultCode& LastFileResult() {
  static support::ResultCode last = support::kOk;
  return last;
}

bool BindFile(BlockFile& f, std::string_view name) {
  if (f.name != name) f.name = std::string(name);
  f.dir = -1;
  f.base = kCurrentDirectory;
  LastFileResult() = support::kOk;
  return true;
}

void BindFileIn(BlockFile& f, int dir, const std::string& name) {
  f.name = name;
  f.dir = dir;
  LastFileResult() = support::kOk;
}

bool OpenExistingRetrying(BlockFile& f, std::uint16_t /*recordSize: always 1*/) {
  const std::uint8_t mode = DefaultOpenMode();
  f.file.FollowLinks(!f.ownFile);
  const bool ok = Retrying([&](bool) {
    return f.dir >= 0 ? f.file.OpenExistingIn(f.dir, f.name, mode)
                      : f.file.OpenExistingByNameIn(f.base, f.name, mode);
  });
  if (ok) f.position = 0;
  return ok;
}

bool ReadBlockRetrying(BlockFile& f, void* buf, std::uint16_t count, std::uint16_t* done) {
  *done = 0;
  std::size_t got = 0;
  const bool ok = Retrying([&](bool repeat) {
    // The descriptor sits at the position unless a failed attempt moved it.
    support::ResultCode rc = repeat ? f.file.Seek(f.position) : support::kOk;
    if (rc == support::kOk) rc = f.file.Read(buf, count, &got);
    return rc;
  });
  if (ok) {
    *done = static_cast<std::uint16_t>(got);
    f.position += static_cast<std::int64_t>(got);
  }
  return ok;
}

bool WriteBlockRetrying(BlockFile& f, const void* buf, std::uint16_t count) {
  const bool ok = Retrying([&](bool repeat) {
    // The descriptor sits at the position unless a failed attempt moved it.
    support::ResultCode rc = repeat ? f.file.Seek(f.position) : support::kOk;
    if (rc == support::kOk) rc = f.file.Write(buf, count);
    return rc;
  });
  if (ok) f.position += count;
  return ok;
}

support::ResultCode SeekBlockFile(BlockFile& f, std::int64_t offset) {
  const support::ResultCode rc = f.file.Seek(offset);
  if (rc == support::kOk) f.position = offset;
  return rc;
}

support::ResultCode SeekBlockFileEnd(BlockFile& f, std::int64_t* size) {
  const support::ResultCode rc = f.file.SeekEnd(size);
  if (rc == support::kOk) f.position = *size;
  return rc;
}

support::ResultCode CloseBlockFile(BlockFile& f) {
  if (!f.IsOpen()) return support::kOk;
  return f.file.Close();
}

std::int32_t FileSizeByName(std::string_view name) {
  DirSearch search;
  if (search.FindFirst(name, 0x3F, /*wantSize=*/true) != support::kOk) return -1;
  const std::int64_t size = search.Current().size;
  return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

bool FileExists(std::string_view name) { return FileExistsIn(kCurrentDirectory, name); }

bool FileExistsIn(int dir, std::string_view name) {
  DirSearch search;
  return search.FindFirstIn(dir, name, 0x23) == support::kOk;
}

support::ResultCode ReadBytesAt(std::string_view name, void* buf, std::uint16_t count,
                                std::int32_t pos) {
  return ReadBytesAtIn(kCurrentDirectory, name, buf, count, pos);
}

support::ResultCode ReadBytesAtIn(int dir, std::string_view name, void* buf,
                                  std::uint16_t count, std::int32_t pos, int* err) {
  if (err != nullptr) *err = 0;
  if (!FileExistsIn(dir, name)) return support::kFileMissingCode;
  BlockFile f;
  BindFile(f, name);
  f.base = dir;
  DefaultOpenMode() = kOpenReadDenyNone;
  if (!OpenExistingRetrying(f, 1)) return Unopened(f, LastFileResult(), err);
  support::ResultCode rc = SeekBlockFile(f, pos);
  std::uint16_t done = 0;
  if (rc == support::kOk && !ReadBlockRetrying(f, buf, count, &done)) rc = LastFileResult();
  return Finish(f, rc, err);
}

support::ResultCode WriteBytesAt(std::string_view name, const void* buf, std::uint16_t count,
                                 std::int32_t pos) {
  return WriteBytesAtIn(kCurrentDirectory, name, buf, count, pos);
}

support::ResultCode WriteBytesAtIn(int dir, std::string_view name, const void* buf,
                                   std::uint16_t count, std::int32_t pos, int* err) {
  BlockFile f;
  BindOwnFileIn(f, dir, name);
  support::ResultCode rc = OpenOrCreateForWriting(f);
  if (rc != support::kOk) return Unopened(f, rc, err);
  rc = SeekBlockFile(f, pos);
  if (rc == support::kOk && !WriteBlockRetrying(f, buf, count)) rc = LastFileResult();
  return Finish(f, rc, err);
}

support::ResultCode ExtendWithZeros(std::string_view name, std::int32_t size) {
  return ExtendWithZerosIn(kCurrentDirectory, name, size);
}

support::ResultCode ExtendWithZerosIn(int dir, std::string_view name, std::int32_t size, int* err) {
  const auto zeros = std::make_unique<std::uint8_t[]>(kZeroBlockSize);  // zero-filled
  BlockFile f;
  BindOwnFileIn(f, dir, name);
  support::ResultCode rc = OpenOrCreateForWriting(f);
  if (rc != support::kOk) return Unopened(f, rc, err);
  // Another process lengthening at the same time waits here, then finds
  // the end this one leaves. (Where no lock can be had, as before.)
  (void)Files().Lock(f.file.Descriptor(), FileSystem::LockRequest::kWait);
  std::int64_t current = 0;
  rc = SeekBlockFileEnd(f, &current);
  // 64-bit arithmetic: no wrap-around near the ends of the 32-bit range.
  const std::int64_t want = size;
  while (rc == support::kOk && current < want - kZeroBlockSize) {
    if (!WriteBlockRetrying(f, zeros.get(), kZeroBlockSize)) rc = LastFileResult();
    current += kZeroBlockSize;
  }
  if (rc == support::kOk && current < want &&
      !WriteBlockRetrying(f, zeros.get(), static_cast<std::uint16_t>(want - current)))
    rc = LastFileResult();
  return Finish(f, rc, err);
}

}  // namespace platform
