/*
 * Gathers the facts that identify a message file and turns them, or those of a staged file, into
 * blank-separated words and back. Each writer has a matching reader: FingerprintOf with
 * IdentityOf, TokenOf with StagedIdentityOf. Words are known by position alone, so both halves of
 * a pair must change together. The readers answer nullopt for malformed text instead of a partly
 * filled identity.
 */
#include "storedmsg/message_identity.h"

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/dos_files.h"
#include "platform/file_system.h"
#include "storedmsg/area_directory.h"
#include "support/hex_text.h"

namespace storedmsg {
namespace {

/// Fields separated by blanks, numbers in decimal, the name in hex: one
/// word each whatever bytes the name holds.
std::vector<std::string_view> Words(std::string_view text) {
  // The words are views into `text`, which must outlive them.
  std::vector<std::string_view> words;
  // With <=, a trailing blank yields an empty last word ("5 " gives "5" and ""), and a doubled
  // blank an empty one between; ParseNumber then refuses it.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

template <typename Number>
bool ParseNumber(std::string_view word, Number* n) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *n);
  // The whole word must be used up: "12x" stops early and fails, and a value too large for Number
  // sets ec.
  return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

support::Status IdentifyMessageFile(AreaDirectory& dir, std::int32_t n, MessageFileIdentity* id) {
  MessageFileIdentity found;
  if (support::Status s = dir.MessageFile(n, &found.name); !s.ok()) return s;
  platform::FileStat st;
  // Follows links, so size, time and inode are those of the target.
  const int err = platform::Files().Stat(dir.Descriptor(), found.name, /*followLinks=*/true, &st);
  // Gone between the lookup and the stat.
  const std::string step = "examining " + found.name;
  if (err == ENOENT || err == ELOOP) return support::Status(support::kFileNotFound, err, step);
  if (err != 0) return support::Status(platform::DosErrorFromErrno(err), err, step);
  found.device = st.device;
  found.inode = st.inode;
  found.size = st.size;
  found.modifiedNs = st.modifiedNs;
  found.readOnly = !st.ownerWritable;
  *id = std::move(found);
  return {};
}

msgbase::Fingerprint FingerprintOf(const MessageFileIdentity& id) {
  return {support::HexText(id.name) + " " + std::to_string(id.device) + " " + std::to_string(id.inode) +
          " " + std::to_string(id.size) + " " + std::to_string(id.modifiedNs) + " " +
          (id.readOnly ? "1" : "0")};
}

std::optional<MessageFileIdentity> IdentityOf(const msgbase::Fingerprint& fp) {
  const std::vector<std::string_view> w = Words(fp.bytes);
  MessageFileIdentity id;
  if (w.size() != 6 || !support::FromHexText(w[0], &id.name) || !ParseNumber(w[1], &id.device) ||
      !ParseNumber(w[2], &id.inode) || !ParseNumber(w[3], &id.size) ||
      !ParseNumber(w[4], &id.modifiedNs) || (w[5] != "0" && w[5] != "1"))
    return std::nullopt;
  id.readOnly = w[5] == "1";
  return id;
}

msgbase::Token TokenOf(const StagedIdentity& id) {
  std::string t = std::to_string(id.inode) + " " + std::to_string(id.size) + " " + std::to_string(id.hash);
  // Inode 0, size 200, hash 7, above 41 give "0 200 7 41"; with inode 9 the token is "9 200 7" and
  // `above` is dropped.
  if (id.inode == 0 && id.above > 0) t += " " + std::to_string(id.above);
  return {t};
}

std::optional<StagedIdentity> StagedIdentityOf(const msgbase::Token& token) {
  const std::vector<std::string_view> w = Words(token.bytes);
  StagedIdentity id;
  if ((w.size() != 3 && w.size() != 4) || !ParseNumber(w[0], &id.inode) || !ParseNumber(w[1], &id.size) ||
      !ParseNumber(w[2], &id.hash) || id.size < 0)
    return std::nullopt;
  // `above` only with inode 0, and only a number a message can be above.
  if (w.size() == 4 && (id.inode != 0 || !ParseNumber(w[3], &id.above) || id.above < 1 || id.above > 65535))
    return std::nullopt;
  return id;
}

}  // namespace storedmsg
