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

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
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

/// Creates a hidden temp file in the host directory and writes the message
/// to it. On success *hostPath names it; on failure nothing is left behind.
ResultCode WriteTempFile(const std::string& hostDir, const std::uint8_t* bytes, std::size_t count,
                         std::string* hostPath) {
  platform::DosFile file;
  ResultCode rc = support::kFileExists;
  for (int i = 0; i < kTempNameAttempts && rc == support::kFileExists; ++i)
    rc = file.CreateNewHost(JoinHost(hostDir, TempName()));
  if (rc != support::kOk) return support::kFileNotOpen;
  *hostPath = file.HostPath();
  rc = WriteWhole(file, bytes, count);
  if (rc != support::kOk) (void)platform::Files().Unlink(*hostPath);
  return rc;
}

/// Whether any entry's name equals "N.msg" without regard to case. Only the
/// extension has letters, so its eight case forms are all there is to ask,
/// without reading the directory. A stat that fails for another reason than
/// absence is no answer: it is returned as an error.
ResultCode NameTaken(const std::string& hostDir, std::int32_t n, bool* taken) {
  const std::string base = std::string(support::LongToText(n).view()) + ".";
  *taken = false;
  for (int mask = 0; mask < 8; ++mask) {
    std::string ext = "msg";
    for (int i = 0; i < 3; ++i)
      if (mask & (1 << i)) ext[i] = static_cast<char>(ext[i] - 32);
    platform::FileStat st;
    int err = platform::Files().Stat(JoinHost(hostDir, base + ext), &st);
    if (err == 0) {
      *taken = true;
      return support::kOk;
    }
    if (err != Errc(std::errc::no_such_file_or_directory)) return support::kFileNotOpen;
  }
  return support::kOk;
}

std::string MessageName(const std::string& hostDir, std::int32_t n) {
  return JoinHost(hostDir, std::string(support::LongToText(n).view()) + ".msg");
}

ResultCode SyncDirectory(const std::string& hostDir) {
  int err = platform::Files().SyncDir(hostDir);
  return err == 0 ? support::kOk : platform::DosErrorFromErrno(err, true);
}

/// Makes a just published name durable. When the directory sync fails the
/// message is taken out again, so that the failure reported is true and a
/// caller that keeps the job writes it once later. A message that cannot be
/// taken out stays whole in the area and counts as written.
ResultCode SettlePublished(const std::string& hostDir, const std::string& published) {
  const ResultCode rc = SyncDirectory(hostDir);
  if (rc == support::kOk) return rc;
  return platform::Files().Unlink(published) == 0 ? rc : support::kOk;
}

/// The way without hard links: exclusive create of N.msg, removed again
/// when its write fails.
ResultCode PublishByExclusiveCreate(const std::string& hostDir, const std::uint8_t* bytes,
                                    std::size_t count, std::int32_t n, std::int32_t* numberUsed) {
  for (; n <= kHighestWritableNumber; ++n) {
    *numberUsed = n;
    bool taken = false;
    if (ResultCode rc = NameTaken(hostDir, n, &taken); rc != support::kOk) return rc;
    if (taken) continue;
    platform::DosFile file;
    ResultCode rc = file.CreateNewHost(MessageName(hostDir, n));
    if (rc == support::kFileExists) continue;
    if (rc != support::kOk) return support::kFileNotOpen;
    std::string host = file.HostPath();
    rc = WriteWhole(file, bytes, count);
    if (rc != support::kOk) {
      (void)platform::Files().Unlink(host);
      return rc;
    }
    return SettlePublished(hostDir, host);
  }
  *numberUsed = n;
  return kAreaFull;
}

}  // namespace

ResultCode PublishNewMessage(const std::string& areaDir, const std::uint8_t* bytes,
                             std::size_t count, std::int32_t first, std::int32_t* numberUsed) {
  *numberUsed = first;
  if (first > kHighestWritableNumber) return kAreaFull;
  // The directory is resolved once; every later name is a host name in it.
  std::string hostDir;
  if (platform::ResolveExisting(areaDir, &hostDir) != support::kOk) return support::kFileNotOpen;
  std::string temp;
  ResultCode rc = WriteTempFile(hostDir, bytes, count, &temp);
  if (rc != support::kOk) return rc;

  platform::FileSystem& fs = platform::Files();
  for (std::int32_t n = first; n <= kHighestWritableNumber; ++n) {
    *numberUsed = n;
    bool taken = false;
    if (rc = NameTaken(hostDir, n, &taken); rc != support::kOk) {
      (void)fs.Unlink(temp);
      return rc;
    }
    if (taken) continue;
    const std::string target = MessageName(hostDir, n);
    int err = fs.Link(temp, target);
    if (err == Errc(std::errc::file_exists)) continue;
    if (err != 0) {
      (void)fs.Unlink(temp);
      if (LinksUnsupported(err)) return PublishByExclusiveCreate(hostDir, bytes, count, n, numberUsed);
      return support::kFileNotOpen;
    }
    // Published; the temp name is only a second link to the same file now.
    (void)fs.Unlink(temp);
    return SettlePublished(hostDir, target);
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

  const std::string hostDir = HostDirectoryOf(target);
  std::string temp;
  rc = WriteTempFile(hostDir, bytes, count, &temp);
  if (rc != support::kOk) return rc;
  int err = fs.Rename(temp, target);
  if (err != 0) {
    (void)fs.Unlink(temp);
    return platform::DosErrorFromErrno(err, true);
  }
  return SyncDirectory(hostDir);
}

}  // namespace msgarea
