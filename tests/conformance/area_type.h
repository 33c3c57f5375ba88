#pragma once
// One message-base format as the conformance suite sees it: how a fresh
// empty area is made, what the format keeps of a message, and the few
// things another program of the format does to an area behind the layer's
// back (a message under a number of its choosing, a message made
// read-only, a message damaged in place). The behaviour tests reach an
// area only through msgbase::OpenMessageBase, MessageBase and Batch; the
// format's own knowledge is here, in one description per format.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "msgbase/area_spec.h"

namespace conformance {

struct AreaType {
  /// Names this type's tests ("StoredMessages").
  const char* name;

  /// Makes a fresh empty area inside the empty directory `root`; how to open it.
  msgbase::AreaSpec (*makeEmpty)(const std::filesystem::path& root);
  /// The directories that hold the area's files (flat: the power cut
  /// watches them).
  std::vector<std::filesystem::path> (*directories)(const msgbase::AreaSpec& area);

  // What the format keeps.

  /// Highest() of an area without messages.
  std::int32_t highestOfEmpty;
  /// The highest number a message can have.
  std::int32_t highestNumber;
  /// Bytes kept of the from and to names, and of the subject.
  std::size_t nameLength;
  std::size_t subjectLength;
  /// The msgbase::Attribute bits it keeps.
  std::uint32_t attributes;
  /// Bytes that the format's text readers take for something else than a
  /// character (a soft line break, say), so that a body line does not
  /// keep them.
  std::string_view textBytesNotKept;

  // Behind the layer's back, as another program of the format would.

  /// Stores a copy of message `from` as a new message numbered `to`.
  void (*copyAs)(const msgbase::AreaSpec& area, std::int32_t from, std::int32_t to);
  /// Marks message n so that the format keeps it from being changed or erased.
  void (*makeReadOnly)(const msgbase::AreaSpec& area, std::int32_t n);
  /// Changes bytes of message n in place: the same message by the
  /// format's identity (what a batch token names), other bytes.
  void (*tear)(const msgbase::AreaSpec& area, std::int32_t n);
};

/// Every format, one entry each (area_types.cc).
const std::vector<AreaType>& AreaTypes();

// The descriptions, each made in a file of its own (<format>_area_type.cc).
AreaType StoredMessagesAreaType();

}  // namespace conformance
