/*
 * Writes and reads journal text whose record lines carry their own checksums. A JournalEncoder
 * sends out the tag line, then the added records, hashing the bytes as they pass and handing them
 * to its sink in pieces; EncodeJournal is that encoder with a string as its sink. DecodeJournal
 * goes the other way: it matches the tag, splits off the seal, then tests line by line. Finish
 * comes last and once, since it writes the seal and whatever is still pending.
 */
#include "support/journal_text.h"

#include <cassert>
#include <cinttypes>
#include <cstdio>

#include "support/fnv_hash.h"

namespace support {
namespace {

std::string Checksum(std::string_view text) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, Fnv1a(text.data(), text.size()));
  return hex;
}

std::string TagLine(const JournalFormat& f) {
  assert(!f.kind.empty() && f.kind.find_first_of(" \n") == std::string_view::npos && f.version > 0);
  return std::string(f.kind) + " " + std::to_string(f.version) + "\n";
}

std::string SealLine(std::string_view before, std::size_t count) {
  return "end " + std::to_string(count) + " " + Checksum(before) + "\n";
}

}  // namespace

std::string JournalLine(std::string_view record) {
  assert(record.find('\n') == std::string_view::npos);
  return std::string(record) + " " + Checksum(record) + "\n";
}

bool JournalLineRecord(std::string_view line, std::string* record) {
  // The checksum holds no blank, so the last blank is the cut even when the record has blanks of
  // its own.
  const std::size_t cut = line.rfind(' ');
  if (cut == std::string_view::npos || line.find('\n') != std::string_view::npos) return false;
  const std::string_view body = line.substr(0, cut);
  // Compared as text: only the very digits JournalLine writes hold.
  if (line.substr(cut + 1) != Checksum(body)) return false;
  record->assign(body);
  return true;
}

std::string EncodeJournal(const JournalFormat& format, const std::vector<std::string>& records) {
  std::string text;
  JournalEncoder encoder(format, [&text](std::string_view piece) {
    text += piece;
    return kOk;
  });
  for (const std::string& r : records) encoder.Add(r);
  (void)encoder.Finish();  // into memory: it cannot fail
  return text;
}

namespace {
constexpr std::size_t kPieceBytes = 64 * 1024;
}  // namespace

JournalEncoder::JournalEncoder(const JournalFormat& format, Sink out)
    : format_(format), out_(std::move(out)), hash_(kFnv1aStart) {
  pending_.reserve(kPieceBytes + 256);
  Put(TagLine(format_));
}

void JournalEncoder::Add(std::string_view record) {
  Put(JournalLine(record));
  ++count_;
}

ResultCode JournalEncoder::Finish() {
  // Appended past Put, because the seal's checksum covers only the bytes before it; DecodeJournal
  // hashes the same stretch.
  if (format_.sealed) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, hash_);
    pending_ += "end " + std::to_string(count_) + " " + hex + "\n";
  }
  Flush();
  return failed_;
}

void JournalEncoder::Put(std::string_view bytes) {
  hash_ = Fnv1aMore(hash_, bytes.data(), bytes.size());
  pending_ += bytes;
  if (pending_.size() >= kPieceBytes) Flush();
}

void JournalEncoder::Flush() {
  // Once the sink has failed it is not called again. Pending bytes are still dropped, so memory
  // stays bounded while the caller goes on adding, and Finish reports the first failure.
  if (failed_ == kOk && !pending_.empty()) failed_ = out_(pending_);
  pending_.clear();
}

JournalContents DecodeJournal(std::string_view text, const JournalFormat& format) {
  JournalContents out;
  const std::string tag = TagLine(format);
  if (text.substr(0, tag.size()) != tag) return out;
  out.tagged = true;
  std::string_view lines = text.substr(tag.size());
  std::string_view seal;
  if (format.sealed) {
    // The last line is the seal; a text that does not end in a whole line has none.
    if (lines.empty() || lines.back() != '\n') return out;
    // The search starts before the final newline, to find the one that ends the line above. For
    // "a\nend\n" (6 bytes) it starts at 4 and finds 1, so the seal begins at 2. With no line
    // above, the seal begins at 0 and there are no records.
    const std::size_t before = lines.size() >= 2 ? lines.rfind('\n', lines.size() - 2) : lines.npos;
    const std::size_t at = before == lines.npos ? 0 : before + 1;
    seal = lines.substr(at);
    lines = lines.substr(0, at);
  }
  bool every = true;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t nl = lines.find('\n', at);
    if (nl == std::string_view::npos) {
      every = false;  // torn while it was written
      break;
    }
    std::string record;
    if (JournalLineRecord(lines.substr(at, nl - at), &record)) out.records.push_back(std::move(record));
    else every = false;
    at = nl + 1;
  }
  if (format.sealed) {
    // The seal is rebuilt from the text before it and compared whole, so a wrong count, checksum
    // or spacing fails alike.
    every = every && seal == SealLine(text.substr(0, text.size() - seal.size()), out.records.size());
    if (!every) out.records.clear();
  }
  out.whole = every;
  return out;
}

}  // namespace support
