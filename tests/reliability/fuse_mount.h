#pragma once
// A FUSE file system mounted for a test: its daemon run in the foreground
// (its log in a file), unmounted when the object goes. Needs root and
// /dev/fuse; mounted() says whether it came up.

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "killable_process.h"

namespace reliability {

/// The program `name` on the PATH; "" when there is none.
inline std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

/// Why FUSE cannot be mounted here, or "" when it can be tried.
inline std::string FuseUnavailable(const std::string& daemon) {
  if (::geteuid() != 0) return "not root";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  if (OnPath(daemon).empty()) return daemon + " is not installed";
  return "";
}

class FuseMount {
 public:
  static constexpr std::int64_t kFuseType = 0x65735546;

  /// Runs `args` (the daemon by name, then its arguments: it must stay in
  /// the foreground) to mount on `point`, its output into `log`.
  FuseMount(std::vector<std::string> args, std::string point, std::string log)
      : point_(std::move(point)), log_(std::move(log)) {
    args[0] = OnPath(args[0]);
    daemon_ = std::make_unique<KillableProcess>(args, "", log_, log_);
    for (int i = 0; i < 500 && !mounted_; ++i) {
      struct statfs s {};
      mounted_ = ::statfs(point_.c_str(), &s) == 0 && static_cast<std::int64_t>(s.f_type) == kFuseType;
      if (!mounted_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FuseMount() { Unmount(); }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return mounted_; }
  /// Unmounts and waits for the daemon to end, so that its log is whole.
  void Unmount() {
    if (mounted_) {
      for (int i = 0; i < 50 && ::umount2(point_.c_str(), 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      (void)::umount2(point_.c_str(), MNT_DETACH);  // what is still busy goes when it is let go
      mounted_ = false;
    }
    if (daemon_) (void)daemon_->Wait(std::chrono::seconds(10), std::chrono::milliseconds(10));
  }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string point_, log_;
  std::unique_ptr<KillableProcess> daemon_;
  bool mounted_ = false;
};

/// Writes an empty FAT16 file system of `mib` MiB (16 to 512) into the
/// file `path`: 512-byte sectors, 4 to a cluster, two FATs, 512 root entries.
inline void MakeFat16Image(const std::string& path, std::uint32_t mib) {
  const std::uint32_t sectors = mib * 2048;
  const std::uint32_t perCluster = mib <= 128 ? 4 : 16;
  const std::uint32_t fatSectors = ((sectors / perCluster + 2) * 2 + 511) / 512;
  std::string boot(512, '\0');
  auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) boot[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  boot.replace(0, 11, "\xEB\x3C\x90MSWIN4.1");
  put(11, 512, 2);               // bytes per sector
  put(13, perCluster, 1);        // sectors per cluster
  put(14, 1, 2);                 // reserved sectors
  put(16, 2, 1);                 // FATs
  put(17, 512, 2);               // root entries
  put(19, sectors < 65536 ? sectors : 0, 2);
  put(21, 0xF8, 1);              // media: fixed disk
  put(22, fatSectors, 2);
  put(24, 32, 2);                // sectors per track
  put(26, 64, 2);                // heads
  put(32, sectors < 65536 ? 0 : sectors, 4);
  put(36, 0x80, 1);              // drive
  put(38, 0x29, 1);              // extended boot signature
  put(39, 0x20261226, 4);        // volume id
  boot.replace(43, 19, "NO NAME    FAT16   ");
  put(510, 0xAA55, 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(boot.data(), 512);
  const std::string fatStart("\xF8\xFF\xFF\xFF", 4);
  for (int f = 0; f < 2; ++f) {
    out.seekp(static_cast<std::streamoff>(512) * (1 + f * fatSectors));
    out.write(fatStart.data(), 4);
  }
  // The rest reads as zeros: an empty root directory, free clusters.
  out.seekp(static_cast<std::streamoff>(sectors) * 512 - 1);
  out.put('\0');
}

}  // namespace reliability
