/*
 * Checks the text helpers, mostly by tables of input and expected result, with the edges where a
 * rewrite would most easily drift: empty texts, the 255-character limit, 32-bit overflow and bytes
 * above ASCII. The number tests lean on each other: the checked parser is held to its table, the
 * plain one to the checked result, and LongToText to a round trip through the plain one. The cases
 * are exact behaviour to keep, even where a result looks odd.
 */
#include "support/string_utils.h"

#include <gtest/gtest.h>

#include "common/text_printer.h"

#include <optional>
#include <string>

namespace {

using support::Text;

// The fourth number is left out with its dot when it is 0, so {2, 250, 0, 7} gives "2:250/0.7" but
// {2, 250, 0, 0} just "2:250/0".
TEST(NetAddressText, PointShownOnlyWhenNotZero) {
  struct Case { support::NetAddress a; const char* want; };
  const Case cases[] = {
      {{2, 250, 0, 0}, "2:250/0"},
      {{2, 250, 0, 7}, "2:250/0.7"},
      {{2, 65535, 0, 0}, "2:65535/0"},
      {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(support::NetAddressText(c.a), c.want) << c.want;
}

// An empty text stays empty instead of turning into a root path, and a trailing slash does not
// count as a separator, so "/tmp/" still gets its backslash.
TEST(AddBackslash, OnlyBackslashCountsAsSeparator) {
  struct Case { const char* in; const char* want; };
  const Case cases[] = {
      {"C:\\MAIL", "C:\\MAIL\\"}, {"C:\\MAIL\\", "C:\\MAIL\\"}, {"C:", "C:\\"},
      {"", ""},                   {"/tmp/", "/tmp/\\"},
  };
  for (const Case& c : cases) {
    Text t = c.in;
    support::AddBackslash(t);
    EXPECT_EQ(t, c.want) << c.in;
  }
}

TEST(AddBackslash, FullTextStaysAtLimit) {
  // At 255 characters there is no room for the separator: the text keeps its length and the call
  // must not fail.
  Text t = Text(std::string(255, 'a'));
  support::AddBackslash(t);
  EXPECT_EQ(t.size(), 255u);
}

TEST(TextToLong, TableOfTexts) {
  struct Case { const char* in; std::optional<std::int32_t> want; };
  const Case cases[] = {
      {" 07", 7},
      {"05 ", 5},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1a", std::nullopt},
      {"$1F", 31},
      {"$1f", 31},
      {"-12", -12},
      {"+12", 12},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"-2147483649", std::nullopt},
      {"\t5", std::nullopt},
      {"5\t", std::nullopt},
      {"0000000000000000000012", 12},
      {"$000000001F", 31},           // judged by value, not by digit count
      {"$FFFFFFFF", -1},             // hex takes all 32 bits
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},     // negation wraps
      {"-$1", -1},
      {"$100000000", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$-1", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
      {"$G", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::TextToLongChecked(c.in), c.want) << '"' << c.in << '"';
    // The plain form folds failure into 0, so "1a" and "0" look the same to its caller; code that
    // must tell them apart needs the checked form.
    EXPECT_EQ(support::TextToLong(c.in), c.want.value_or(0)) << '"' << c.in << '"';
  }
}

TEST(TextToLong, UntrimmedFormRejectsBlanks) {
  EXPECT_EQ(support::TextToLongChecked(" 7", false), std::nullopt);
  EXPECT_EQ(support::TextToLongChecked("7 ", false), std::nullopt);
  EXPECT_EQ(support::TextToLongChecked("7", false), 7);
}

TEST(LongToText, RoundTripsThroughTextToLong) {
  // INT32_MIN is in the list because its magnitude does not fit in 32 bits: a conversion that
  // negates first and then prints the digits would break on it.
  const std::int32_t values[] = {0, 1, -1, 9, 10, 65535, 2147483647, INT32_MIN};
  for (std::int32_t v : values) {
    const Text t = support::LongToText(v);
    EXPECT_EQ(t, std::to_string(v));
    EXPECT_EQ(support::TextToLong(t), v);
  }
}

TEST(NthWord, Table) {
  struct Case { const char* in; int n; const char* want; };
  const Case cases[] = {
      {"INTL 2:250/0 2:250/1", 1, "INTL"},
      {"INTL 2:250/0 2:250/1", 2, "2:250/0"},
      {"INTL 2:250/0 2:250/1", 3, "2:250/1"},
      {"INTL 2:250/0 2:250/1", 4, ""},
      {"INTL\t2:250/0\t2:250/1", 3, "2:250/1"},
      {"  INTL \t ;; 2:250/0   ", 2, "2:250/0"},  // runs of separators count once
      {"a;b", 2, ";b"},
      {"a ;b", 2, ";b"},
      {"a; b", 2, "b"},
      {";a", 1, ";a"},
      {"a", 0, ""},
      {"a", -1, ""},
      {"", 1, ""},
      {";;;", 1, ""},
  };
  // A semicolon ends the word before it but stays as the first character of a word that follows
  // directly: word 2 is ";b" in "a;b" and "b" in "a; b". Semicolons with no word behind them give
  // no word, and an n of 0 or less gives an empty text.
  for (const Case& c : cases)
    EXPECT_EQ(support::NthWord(c.in, static_cast<std::int16_t>(c.n)), c.want)
        << '"' << c.in << "\" n=" << c.n;
}

TEST(PadToLength, CutsOrFillsToExactLength) {
  EXPECT_EQ(support::PadToLength("123456789", ' ', 20), "123456789           ");
  EXPECT_EQ(support::PadToLength("1234567890123456789012345", ' ', 20), "12345678901234567890");
  EXPECT_EQ(support::PadToLength("abc", ' ', 0), "");
  EXPECT_EQ(support::PadToLength("abc", '*', 3), "abc");
  EXPECT_EQ(support::PadToLength("", '0', 255).size(), 255u);
  // Lengths outside 0-255 are bounded, never undefined.
  EXPECT_EQ(support::PadToLength("abc", ' ', -5), "");
  EXPECT_EQ(support::PadToLength("abc", ' ', 1000).size(), 255u);
}

TEST(UpperText, OnlyAsciiLetters) {
  EXPECT_EQ(support::UpperText("Fmpt"), "FMPT");
  EXPECT_EQ(support::UpperText("az{`@[09"), "AZ{`@[09");
  std::string high;
  // The upper half holds the CP437 accented letters; they must come back byte for byte, whatever
  // the locale would make of them.
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  EXPECT_EQ(support::UpperText(Text(high)), high);
}

TEST(Trim, OnlyTheGivenCharacter) {
  EXPECT_EQ(support::TrimChar("   ", ' '), "");
  EXPECT_EQ(support::TrimChar("  a b  ", ' '), "a b");
  EXPECT_EQ(support::TrimChar("\t a \t", ' '), "\t a \t");
  EXPECT_EQ(support::TrimLeadingChar("xxaxx", 'x'), "axx");
  EXPECT_EQ(support::TrimTrailingChar("xxaxx", 'x'), "xxa");
  EXPECT_EQ(support::TrimTrailingChar("", 'x'), "");
}

}  // namespace
