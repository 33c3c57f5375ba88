#pragma once
// A loaded message as one JSON object, for scripts (`list --json`, `show
// --json`): every header field, texts in UTF-8 (each CP437 byte its glyph,
// as show prints it), and for show the text lines.

#include <cstdint>
#include <string>

#include "msgbase/message.h"

namespace tools {

/// The JSON string literal of UTF-8 text.
std::string JsonString(const std::string& utf8);

/// The message's header as a JSON object on one line (no newline); with
/// `textLines` (TextLines output, one line per "\n") a "text" array too.
std::string MessageJson(const msgbase::Message& m, const std::string* textLines = nullptr);

}  // namespace tools
