#pragma once
// How the program's report lines look on the console: colours of the PC
// palette, the bullet lines, the banner and the usage report.

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "support/text.h"

namespace driver {

using platform::Console;
using support::Text;

inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kLightGrey = 7;
inline constexpr std::uint8_t kLightCyan = 11;
inline constexpr std::uint8_t kLightRed = 12;
inline constexpr std::uint8_t kLightMagenta = 13;
inline constexpr std::uint8_t kWhite = 15;

inline constexpr char kBullet = '\xFE';
inline constexpr char kRuleChar = '\xC4';
inline constexpr char kBell = '\x07';

/// Light cyan bullet, light grey text, end of line.
void StatusLine(Console& console, std::string_view text);
/// Light red bullet, light grey text, end of line.
void WarningLine(Console& console, std::string_view text);
/// A warning line that holds bytes from files (names): each byte its glyph.
void FileTextWarningLine(Console& console, std::string_view text);
void Bell(Console& console);

/// Clears the screen and shows the title, the rule and both directories;
/// leaves the colour light red.
void ShowBanner(Console& console, const Text& doorDir, const Text& emailDir);
/// The bells, the warning and the usage lines for a wrong parameter count.
void ShowInvalidOptions(Console& console);

}  // namespace driver
