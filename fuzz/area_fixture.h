#pragma once
// A message area in a private temp directory for the fuzz targets that load
// messages from files. The directory lives on /dev/shm when there is one, so
// an iteration costs no disk I/O; it is removed when the process exits.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "storedmsg/stored_msg_area_factory.h"

namespace fuzz {

class AreaDir {
 public:
  AreaDir() {
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR")) base = t;
    if (std::filesystem::is_directory("/dev/shm")) base = "/dev/shm";
    std::string tmpl = base + "/wpfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) Fail("cannot make the fuzz area directory");
    path_ = tmpl;
  }
  ~AreaDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

  /// Replaces the area's content with one message file of exactly these bytes.
  void PutMessage(std::string_view name, std::string_view bytes) const {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e, ec);
    std::FILE* f = std::fopen((path_ + "/" + std::string(name)).c_str(), "wb");
    if (!f) Fail("cannot write the fuzz message");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      Fail("short write of the fuzz message");
    std::fclose(f);
  }

 private:
  std::string path_;
};

/// One process-wide area directory, removed at exit.
inline const AreaDir& TheAreaDir() {
  static const AreaDir dir;
  return dir;
}

/// An area object for the fuzz directory; Release(true) when done.
inline msgarea::MessageArea* OpenFuzzArea() {
  msgarea::MessageArea* area = storedmsg::NewStoredMsgArea();
  if (!area) Fail("NewStoredMsgArea gave no object");
  area->SetAreaPath(support::Text(TheAreaDir().path()));
  return area;
}

}  // namespace fuzz
