/*
 * Lists the messages of an area as an aligned table, as tab-separated lines or as one JSON object
 * per line. ListCommand takes the numbers from one scan and then reads the messages one by one in
 * that order. The tab-separated and JSON lines go out as each message is read, while table rows
 * are collected first, because a column's width depends on every row. A read that fails for a
 * reason other than a missing message therefore ends a table run with no table, but the other two
 * formats may already have printed some lines.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/area_session.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/display_text.h"
#include "tools/message_json.h"
#include "tools/message_view.h"

namespace tools {
namespace {

constexpr std::size_t kColumns = 7;

// The width travels with the text because it can't be taken from the UTF-8 string, whose glyphs
// may be several bytes long.
struct Cell {
  std::string shown;    // UTF-8
  std::size_t columns;  // display width: one per CP437 byte
};
using Row = std::array<Cell, kColumns>;

Cell TextCell(const support::Text& t) { return {ForDisplay(t), t.size()}; }
// Takes the byte count as the width, so it suits ASCII only: numbers, hex words and the fixed
// headings.
Cell PlainCell(const std::string& s) { return {s, s.size()}; }

// The order here must match the headings in PrintTable and fill kColumns cells; the tab-separated
// output uses the same order and prints no headings.
Row ReadRow(const msgbase::Message& m) {
  return {PlainCell(std::to_string(m.number)), TextCell(m.from),
          TextCell(m.to),   TextCell(m.subject),
          TextCell(m.dateText), TextCell(m.timeText),
          PlainCell(HexWord(static_cast<std::uint16_t>(m.attributes)))};
}

void PrintTable(const std::vector<Row>& rows) {
  Row header = {PlainCell("Number"), PlainCell("From"), PlainCell("To"), PlainCell("Subject"),
                PlainCell("Date"),   PlainCell("Time"), PlainCell("Attr")};
  std::array<std::size_t, kColumns> width{};
  auto widen = [&](const Row& r) {
    for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], r[c].columns);
  };
  // The headings count too, so a column is never narrower than its title, even when all its fields
  // are empty.
  widen(header);
  for (const auto& r : rows) widen(r);
  auto print = [&](const Row& r, bool rightAlignNumber) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (c) line += "  ";
      // Numbers are padded on the left so that their digits line up: under the six-column title
      // "Number", 42 gets four blanks before it. The last column gets no padding, so the tool adds
      // no trailing blanks.
      if (c == 0 && rightAlignNumber)
        line += std::string(width[0] - r[0].columns, ' ') + r[0].shown;
      else if (c + 1 < kColumns)
        line += PadRight(r[c].shown, r[c].columns, width[c]);
      else
        line += r[c].shown;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  };
  print(header, false);
  for (const auto& r : rows) print(r, true);
}

}  // namespace

int ListCommand(const Args& args) {
  OptionSpec spec;
  spec.flags = {"tsv", "json"};
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, spec, &p, &error)) return UsageError(error);
  if (p.positionals.size() != 1) return UsageError("list takes exactly one DIR");

  AreaSession session;
  if (!session.Open(p.positionals[0], &error)) return Failure(error);
  auto& area = session.Area();
  const bool tsv = p.flags.count("tsv") > 0;
  const bool json = p.flags.count("json") > 0;
  if (tsv && json) return UsageError("list takes --tsv or --json, not both");
  support::Result<std::vector<std::int32_t>> numbers = area.Numbers();
  if (!numbers.ok()) return Failure("cannot list: " + numbers.status.Describe());
  std::vector<Row> rows;
  for (std::int32_t n : numbers.value) {
    support::Result<msgbase::Message> m = area.Read(n, {});
    // Gone since the scan, or only under a name that is not its own.
    if (m.status.code() == support::kMessageMissing) continue;
    if (!m.ok()) return Failure("cannot list: " + m.status.Describe());
    if (json) {
      const std::string line = MessageJson(m.value) + "\n";  // one object per line
      std::fwrite(line.data(), 1, line.size(), stdout);
      continue;
    }
    Row row = ReadRow(m.value);
    if (!tsv) {
      rows.push_back(std::move(row));
      continue;
    }
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (c) line += '\t';
      line += row[c].shown;  // a tab in a field shows as its glyph
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // An area without messages still prints the heading line here, while the other two formats print
  // nothing.
  if (!tsv && !json) PrintTable(rows);
  return kExitOk;
}

}  // namespace tools
