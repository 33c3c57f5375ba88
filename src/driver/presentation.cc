/*
 * Writes the coloured report lines, the banner and the usage text. Colour is console state that
 * outlasts a call, so text written without setting one takes the last colour set; bullet lines
 * leave light grey behind. Nothing here looks at console errors, so a caller that cares must ask
 * the console afterwards.
 */
#include "driver/presentation.h"

#include <string>

#include "driver/program_info.h"

namespace driver {
namespace {

void BulletLine(Console& console, std::uint8_t bulletColour, std::string_view text, bool glyphs = false) {
  console.SetTextColor(bulletColour);
  console.Write(std::string{kBullet, ' '});
  console.SetTextColor(kLightGrey);
  if (glyphs) {
    // A file name may hold byte 7, which Write would send as a bell; here it is drawn, and the
    // line end needs a call of its own.
    console.WriteGlyphs(text);
    console.WriteLine();
  } else {
    console.WriteLine(text);
  }
}

}  // namespace

void StatusLine(Console& console, std::string_view text) { BulletLine(console, kLightCyan, text); }

void WarningLine(Console& console, std::string_view text) { BulletLine(console, kLightRed, text); }

void FileTextWarningLine(Console& console, std::string_view text) {
  BulletLine(console, kLightRed, text, /*glyphs=*/true);
}

// The length is given because kBell is a single char with no NUL after it.
void Bell(Console& console) { console.Write(std::string_view(&kBell, 1)); }

void ShowBanner(Console& console, const Text& doorDir, const Text& emailDir) {
  console.ClearScreen();
  console.WriteLine();
  console.SetTextColor(kLightCyan);
  console.Write(std::string{kBullet, ' ', kBullet, ' ', kBullet, ' '});
  console.SetTextColor(kWhite);
  console.Write(kProgramTitle);
  console.Write(" - Version ");
  console.Write(kVersionText);
  console.Write(" - by Quarnby");
  console.WriteLine();
  console.SetTextColor(kLightMagenta);
  // On an 80-column screen 79 characters stop short of the edge, so the cursor does not wrap and
  // the next WriteLine ends this row.
  for (int i = 0; i < 79; ++i) console.Write(std::string_view(&kRuleChar, 1));
  console.SetTextColor(kLightGrey);
  console.WriteLine();
  console.WriteLine();
  console.SetTextColor(kWhite);
  console.Write("Lexigrid Directory: ");
  console.SetTextColor(kLightRed);
  console.WriteLine(doorDir.view());
  console.SetTextColor(kWhite);
  console.Write("Fido Style EMail Directory: ");
  console.SetTextColor(kLightRed);
  console.WriteLine(emailDir.view());
}

void ShowInvalidOptions(Console& console) {
  Bell(console);
  Bell(console);
  WarningLine(console, "Invalid Command Line Options");
  console.SetTextColor(kLightGrey);
  console.WriteLine();
  console.WriteLine();
  // Each doubled backslash shows as one, so columns on the screen are narrower than they look
  // here.
  console.WriteLine("Usage: WORDPOST C:\\LEXI\\ C:\\EMAIL\\");
  console.WriteLine();
  console.WriteLine("Where: C:\\LEXI\\  is the path to your Lexigrid Door Directory");
  console.WriteLine("       C:\\EMAIL\\  is the path to your Fido Style EMail Directory");
  console.WriteLine();
}

}  // namespace driver
