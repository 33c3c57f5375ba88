#pragma once
// Which area an operation works on: a type letter and a path. The letter
// is the first character of an area string as a board writes it
// ("F" and a DOS path is a directory of stored messages); the path is
// either in DOS form (upper case, "\" separators, found without regard to
// case, as wordpost's parameters are) or a host path taken as it stands (the
// msgarea tool's DIR, of any length).

#include <string>
#include <string_view>

namespace msgbase {

/// The type letter of a directory of *.MSG stored messages.
inline constexpr char kStoredMessages = 'F';

struct AreaSpec {
  enum class PathForm : unsigned char { kDos, kHost };

  char type = kStoredMessages;
  std::string path;  // DOS form: "" or ending in "\"; host form: as given
  PathForm form = PathForm::kDos;
};

/// An area string as the driver builds it, the type letter first
/// ("F" + DOS path); the path as the format keeps it (a stored-message
/// area cuts it at 110 characters and ends it with "\").
AreaSpec ParseAreaSpec(std::string_view spec);

/// A host path given by a person (msgarea's DIR): a stored-message area.
AreaSpec HostArea(std::string_view path);

}  // namespace msgbase
