#pragma once
// A FileSystem that hands every call to another one; a test wrapper derives
// from it and overrides only the calls it changes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace test_common {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  explicit ForwardingFileSystem(platform::FileSystem& inner = platform::RealFileSystem())
      : inner_(inner) {}

  int Open(const std::string& p, int f, unsigned m, int* fd) override { return inner_.Open(p, f, m, fd); }
  int Read(int fd, void* b, std::size_t c, std::size_t* d) override { return inner_.Read(fd, b, c, d); }
  int Write(int fd, const void* b, std::size_t c, std::size_t* d) override { return inner_.Write(fd, b, c, d); }
  int Seek(int fd, std::int64_t o, int w, std::int64_t* p) override { return inner_.Seek(fd, o, w, p); }
  int Sync(int fd) override { return inner_.Sync(fd); }
  int Close(int fd) override { return inner_.Close(fd); }
  int Stat(const std::string& p, platform::FileStat* st) override { return inner_.Stat(p, st); }
  int OpenDir(const std::string& p, std::unique_ptr<platform::DirStream>* d) override {
    return inner_.OpenDir(p, d);
  }
  int Unlink(const std::string& p) override { return inner_.Unlink(p); }
  int Rename(const std::string& a, const std::string& b) override { return inner_.Rename(a, b); }
  int Link(const std::string& a, const std::string& b) override { return inner_.Link(a, b); }
  int SyncDir(const std::string& p) override { return inner_.SyncDir(p); }

 protected:
  platform::FileSystem& inner_;
};

}  // namespace test_common
