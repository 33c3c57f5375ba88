#include "msgarea/message_publisher.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "msgarea/msg_header.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"
#include "support/string_utils.h"

namespace msgarea {

namespace {

using support::ResultCode;

constexpr int kTempNameAttempts = 64;

int Errc(std::errc e) { return static_cast<int>(e); }

/// Errors by which a file system says it has no hard links.
bool LinksUnsupported(int err) {
  return err == Errc(std::errc::operation_not_permitted) ||
         err == Errc(std::errc::operation_not_supported) ||
         err == Errc(std::errc::not_supported) || err == Errc(std::errc::cross_device_link) ||
         err == Errc(std::errc::function_not_supported);
}

std::string HostDirectoryOf(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

/// A name for a temp file, hidden by its leading dot (the scans skip it),
/// unlikely to be shared by two writers at once; the exclusive create makes
/// sure of it.
std::string TempName() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t processSalt =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&counter);
  thread_local std::uint64_t threadSalt = reinterpret_cast<std::uintptr_t>(&threadSalt);
  std::uint64_t v = processSalt ^ (threadSalt << 7) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                    static_cast<std::uint64_t>(
                        std::chrono::high_resolution_clock::now().time_since_epoch().count());
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".wp";
  for (int i = 0; i < 16; ++i) name += kHex[(v >> (4 * i)) & 0xF];
  return name + ".tmp";
}

/// Writes the bytes and the final 0, syncs and closes. The file is closed
/// on every path.
ResultCode WriteWhole(platform::DosFile& file, const std::uint8_t* bytes, std::size_t count) {
  static const std::uint8_t kZero = 0;
  ResultCode rc = count > 0 ? file.Write(bytes, count) : support::kOk;
  if (rc == support::kOk) rc = file.Write(&kZero, 1);
  if (rc == support::kOk) rc = file.Sync();
  ResultCode closed = file.Close();
  return rc != support::kOk ? rc : closed;
}

/// Creates a hidden temp file in the directory and writes the message to it.
/// On success *hostPath names it; on failure nothing is left behind.
ResultCode WriteTempFile(const std::string& dosDir, const std::uint8_t* bytes, std::size_t count,
                         std::string* hostPath) {
  platform::DosFile file;
  ResultCode rc = support::kFileExists;
  for (int i = 0; i < kTempNameAttempts && rc == support::kFileExists; ++i)
    rc = file.CreateNew(dosDir + TempName());
  if (rc != support::kOk) return support::kFileNotOpen;
  *hostPath = file.HostPath();
  rc = WriteWhole(file, bytes, count);
  if (rc != support::kOk) (void)platform::Files().Unlink(*hostPath);
  return rc;
}

std::string MessageName(const std::string& areaDir, std::int32_t n) {
  return areaDir + std::string(support::LongToText(n).view()) + ".msg";
}

ResultCode SyncDirectory(const std::string& hostDir) {
  int err = platform::Files().SyncDir(hostDir);
  return err == 0 ? support::kOk : platform::DosErrorFromErrno(err, true);
}

/// The way without hard links: exclusive create of N.msg, removed again
/// when its write fails.
ResultCode PublishByExclusiveCreate(const std::string& areaDir, const std::uint8_t* bytes,
                                    std::size_t count, std::int32_t n, std::int32_t* numberUsed) {
  for (; n <= kHighestWritableNumber; ++n) {
    *numberUsed = n;
    platform::DosFile file;
    ResultCode rc = file.CreateNew(MessageName(areaDir, n));
    if (rc == support::kFileExists) continue;
    if (rc != support::kOk) return support::kFileNotOpen;
    std::string host = file.HostPath();
    rc = WriteWhole(file, bytes, count);
    if (rc != support::kOk) {
      (void)platform::Files().Unlink(host);
      return rc;
    }
    return SyncDirectory(HostDirectoryOf(host));
  }
  *numberUsed = n;
  return kAreaFull;
}

}  // namespace

ResultCode PublishNewMessage(const std::string& areaDir, const std::uint8_t* bytes,
                             std::size_t count, std::int32_t first, std::int32_t* numberUsed) {
  *numberUsed = first;
  if (first > kHighestWritableNumber) return kAreaFull;
  std::string temp;
  ResultCode rc = WriteTempFile(areaDir, bytes, count, &temp);
  if (rc != support::kOk) return rc;

  platform::FileSystem& fs = platform::Files();
  const std::string hostDir = HostDirectoryOf(temp);
  for (std::int32_t n = first; n <= kHighestWritableNumber; ++n) {
    *numberUsed = n;
    std::string target;
    if (platform::ResolveForCreate(MessageName(areaDir, n), &target) != support::kOk) {
      (void)fs.Unlink(temp);
      return support::kFileNotOpen;
    }
    int err = fs.Link(temp, target);
    if (err == Errc(std::errc::file_exists)) continue;
    if (err != 0) {
      (void)fs.Unlink(temp);
      if (LinksUnsupported(err)) return PublishByExclusiveCreate(areaDir, bytes, count, n, numberUsed);
      return support::kFileNotOpen;
    }
    // Published; the temp name is only a second link to the same file now.
    (void)fs.Unlink(temp);
    return SyncDirectory(hostDir);
  }
  (void)fs.Unlink(temp);
  *numberUsed = kHighestWritableNumber + 1;
  return kAreaFull;
}

ResultCode ReplaceMessageFile(const std::string& dosName, const std::uint8_t* bytes,
                              std::size_t count) {
  std::string target;
  ResultCode rc = platform::ResolveForCreate(dosName, &target);
  if (rc != support::kOk) return rc;
  platform::FileSystem& fs = platform::Files();
  platform::FileStat st;
  if (fs.Stat(target, &st) == 0 && !st.ownerWritable) return support::kAccessDenied;

  std::string temp;
  rc = WriteTempFile(std::string(platform::DosDirectoryPart(dosName)), bytes, count, &temp);
  if (rc != support::kOk) return rc;
  int err = fs.Rename(temp, target);
  if (err != 0) {
    (void)fs.Unlink(temp);
    return platform::DosErrorFromErrno(err, true);
  }
  return SyncDirectory(HostDirectoryOf(target));
}

}  // namespace msgarea
