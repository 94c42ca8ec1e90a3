// Tests of the string and character utilities: count conversion with its failure positions,
// trimming, the code page 437 upper-case mapping, FindCharAfter and the 1-based part helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/strings.h"

namespace velna {
namespace {

using namespace std::string_literals;

// Both StrToCount tests use this row, but read Expected differently: the first as the converted
// value, the second as the 1-based position reported in FailedAt.
struct CountCase {
  std::string Text;
  std::int32_t Expected;
};

// The quotes make leading and trailing blanks visible in a failure message, where "5" and "5 "
// would otherwise look alike.
std::string Describe(const CountCase& c) {
  return "text \"" + c.Text + "\"";
}

TEST(StrToCount, ConvertsValidCounts) {
  // Hex digits fill a 32-bit pattern that is then read as signed, so $FFFFFFFF is -1. A minus sign
  // negates that result: -$FFFFFFFF gives 1, and -$80000000 wraps back to the minimum. Decimal
  // texts must fit the signed range themselves.
  const std::vector<CountCase> cases = {
      {"100", 100},
      {"  100  ", 100},
      {"+5", 5},
      {"-0", 0},
      {"+0", 0},
      {"0000000000000000", 0},
      {"7", 7},
      {"$ff", 255},
      {"$Ff", 255},
      {"-$10", -16},
      {"+$10", 16},
      {"-$0", 0},
      {"$0000000001", 1},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", std::numeric_limits<std::int32_t>::min()},
      {"-$80000000", std::numeric_limits<std::int32_t>::min()},
      {"-$FFFFFFFF", 1},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"268435455", 268435455},
      {"-7", -7},
      {" -5", -5},
      {"$ff ", 255},
  };
  for (const CountCase& c : cases) {
    const CountConversion converted = StrToCount(c.Text);
    EXPECT_EQ(converted.Value, std::optional<std::int32_t>(c.Expected)) << Describe(c);
    // Positions count from 1, so 0 is free to mean that nothing failed.
    EXPECT_EQ(converted.FailedAt, 0) << Describe(c);
  }
}

// A text that is no count gives the 1-based position where the conversion failed, never a
// partial value.
TEST(StrToCount, ReportsTheFailurePosition) {
  // Positions count the leading blanks, and a text that ends too early fails one past its end: "
  // -" gives 4. Overflow shows in two places. A digit is refused once the value before it has
  // reached 268435456, so 2684354560 fails at its tenth character. 2684354559 has only 268435455
  // before its last digit, so all ten digits are taken and the range check fails behind them, at
  // 11.
  const std::vector<CountCase> cases = {
      {"", 1},
      {"   ", 1},
      {"12 34", 3},
      {"1O0", 2},
      {"-", 2},
      {"+", 2},
      {"  -", 4},
      {"$", 2},
      {"-$", 3},
      {"$G", 2},
      {"$1G", 3},
      {"$-1", 2},
      {"+-5", 2},
      {"+ 5", 2},
      {"12$", 3},
      {"0x10", 2},
      {"2147483648", 11},
      {"-2147483649", 12},
      {"2684354559", 11},
      {"4294967296", 10},
      {"2684354560", 10},  // exactly 2 to the power 28 before the last digit
      {"  4294967296  ", 12},
      {"99999999999", 10},
      {"$100000000", 10},
      {"$1FFFFFFFF", 10},
      {"\t5", 1},
      {"5\t", 2},
      {"5\x7F", 2},
      {"/L5", 1},
      {" /L5", 2},
  };
  for (const CountCase& c : cases) {
    const CountConversion converted = StrToCount(c.Text);
    EXPECT_EQ(converted.Value, std::nullopt) << Describe(c);
    EXPECT_EQ(converted.FailedAt, c.Expected) << Describe(c);
  }
}

// Left is the result of TrimLeft, which keeps the tail, and Both that of TrimBoth.
struct TrimCase {
  std::string Text;
  std::string Left;
  std::string Both;
};

TEST(Trim, RemovesCodesUpTo32AtTheEnds) {
  // The s suffix keeps the NULs in the text; a plain literal would end at the first one. The rows
  // with 80h and FFh guard against comparing as signed char, where these codes are negative and
  // would count as below 32.
  const std::vector<TrimCase> cases = {
      {"\t a ", "a ", "a"},
      {"", "", ""},
      {"   ", "", ""},
      {"\x01\x1F \t\r\n", "", ""},
      {"\0\0x\0"s, "x\0"s, "x"},
      {"a b", "a b", "a b"},
      {" a \t b ", "a \t b ", "a \t b"},
      {"\x7F", "\x7F", "\x7F"},
      {" \x7F ", "\x7F ", "\x7F"},
      {"\x80\xFF", "\x80\xFF", "\x80\xFF"},
      {"!", "!", "!"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(TrimLeft(c.Text), c.Left) << "text \"" << c.Text << "\"";
    EXPECT_EQ(TrimBoth(c.Text), c.Both) << "text \"" << c.Text << "\"";
  }
}

// The mapping for 81h to A7h, as the code page's letters fold: to their own capital where the
// code page has one, otherwise to the plain capital letter.
struct UpperCaseEntry {
  unsigned char Code;
  unsigned char Upper;
};
// The entries run from 81h to A7h without a gap, including codes that map to themselves. The sweep
// over all codes skips this range, so an entry removed here would leave its code unchecked there.
constexpr UpperCaseEntry kAccentedLetters[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
    {0x8D, 0x49}, {0x8E, 0x8E}, {0x8F, 0x8F}, {0x90, 0x90}, {0x91, 0x92}, {0x92, 0x92},
    {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
    {0x99, 0x99}, {0x9A, 0x9A}, {0x9B, 0x9B}, {0x9C, 0x9C}, {0x9D, 0x9D}, {0x9E, 0x9E},
    {0x9F, 0x9F}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
    {0xA5, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
};

// Goes through unsigned char both ways, because where char is signed a result such as 90h would be
// -112 and never equal the expected 0x90.
unsigned char Upper(unsigned char code) {
  return static_cast<unsigned char>(UpperCaseChar(static_cast<char>(code)));
}

TEST(UpperCaseChar, MapsTheAccentedLettersByTheTable) {
  for (const UpperCaseEntry& entry : kAccentedLetters) {
    // The conversion to int prints the code as a number instead of a raw character.
    EXPECT_EQ(Upper(entry.Code), entry.Upper) << "code " << int{entry.Code};
  }
}

TEST(UpperCaseChar, MapsSmallLettersAndLeavesEveryOtherCodeAlone) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code <= 255; ++code) {
    const auto character = static_cast<unsigned char>(code);
    if (code >= 0x81 && code <= 0xA7) continue;  // the table above
    const bool small_letter = code >= 'a' && code <= 'z';
    const int expected = small_letter ? code - 32 : code;
    EXPECT_EQ(Upper(character), expected) << "code " << code;
  }
}

TEST(UpperCaseChar, NamedCharacters) {
  EXPECT_EQ(UpperCaseChar('z'), 'Z');
  EXPECT_EQ(UpperCaseChar('a'), 'A');
  // The brace and the backquote are the direct neighbours of z and a, so they catch a range that
  // is one too wide.
  EXPECT_EQ(UpperCaseChar('{'), '{');
  EXPECT_EQ(UpperCaseChar('`'), '`');
  EXPECT_EQ(Upper(0x80), 0x80);  // Ç stays
  EXPECT_EQ(Upper(0x82), 0x90);  // é to É
  EXPECT_EQ(Upper(0x83), 'A');   // â to A
  EXPECT_EQ(Upper(0x98), 'Y');   // ÿ to Y
  EXPECT_EQ(Upper(0xA4), 0xA5);  // ñ to Ñ
  EXPECT_EQ(Upper(0xE1), 0xE1);  // ß stays
  EXPECT_EQ(Upper(0xA8), 0xA8);  // just past the table
}

TEST(UpperCaseStr, MapsEveryCharacterAndKeepsTheLength) {
  EXPECT_EQ(UpperCaseStr("in.log /l5"), "IN.LOG /L5");
  EXPECT_EQ(UpperCaseStr("caf\x82 \x94l"), "CAF\x90 \x99L");
  // The embedded NUL must not end the mapping: the b behind it still becomes B.
  EXPECT_EQ(UpperCaseStr("a\0b\tc"s), "A\0B\tC"s);
  EXPECT_EQ(UpperCaseStr(""), "");
  const std::string long_text(1000, 'x');
  EXPECT_EQ(UpperCaseStr(long_text), std::string(1000, 'X'));
}

// Start is the number of leading characters to pass over, so the search begins at position Start +
// 1, while Expected still counts from the beginning of the text.
struct FindCharCase {
  char Wanted;
  std::ptrdiff_t Start;
  std::string Text;
  std::ptrdiff_t Expected;
};

TEST(FindCharAfter, FindsTheFirstOccurrenceBehindTheStart) {
  // With Start 1, "abca" gives 4, since the a at position 1 is passed over. A Start at or beyond
  // the end gives 0, and case is not folded: 82h does not match its capital 90h.
  const std::vector<FindCharCase> cases = {
      {' ', 0, "ab cd", 3},      {' ', 2, "ab cd", 3},  {' ', 3, "ab cd", 0}, {' ', 5, "ab cd", 0},
      {' ', 9, "ab cd", 0},      {' ', 0, "", 0},       {'a', 0, "abc", 1},   {'a', 1, "abca", 4},
      {' ', 1, "a b c", 2},      {' ', 2, "a b c", 4},  {'c', 2, "abc", 3},   {'A', 0, "abc", 0},
      {'\x82', 0, "caf\x90", 0}, {'\0', 0, "ab\0"s, 3},
  };
  for (const FindCharCase& c : cases) {
    EXPECT_EQ(FindCharAfter(c.Wanted, c.Start, c.Text), c.Expected)
        << "'" << c.Wanted << "' after " << c.Start << " in \"" << c.Text << "\"";
  }
}

TEST(FindText, GivesTheFirstPositionOrZero) {
  EXPECT_EQ(FindText("f.txt /S 4000 /S 5", "/S"), 7);
  EXPECT_EQ(FindText("/BOT", "/BOT"), 1);
  EXPECT_EQ(FindText("x/BINX", "/BIN"), 2);
  EXPECT_EQ(FindText("/BI", "/BIN"), 0);
  EXPECT_EQ(FindText("/bin", "/BIN"), 0);
  EXPECT_EQ(FindText("", "/S"), 0);
  // An empty wanted text counts as not found, unlike std::string::find, which would match it at
  // the beginning.
  EXPECT_EQ(FindText("abc", ""), 0);
}

struct PartCase {
  std::string Text;
  std::ptrdiff_t Start;
  std::ptrdiff_t Count;
  std::string Copied;
  std::string LeftAfterDelete;
};

TEST(Parts, CopyAndDeleteStopAtTheEndAndIgnoreEmptyRanges) {
  // A count past the end is cut, so 100 from position 4 of "abcdef" takes "def". A start below 1
  // is not moved up to 1: start 0 with count 2 takes nothing, not "a".
  const std::vector<PartCase> cases = {
      {"abcdef", 2, 3, "bcd", "aef"},   {"abcdef", 1, 6, "abcdef", ""},
      {"abcdef", 4, 100, "def", "abc"}, {"abcdef", 6, 1, "f", "abcde"},
      {"abcdef", 7, 1, "", "abcdef"},   {"abcdef", 2, 0, "", "abcdef"},
      {"abcdef", 2, -3, "", "abcdef"},  {"abcdef", 0, 2, "", "abcdef"},
      {"abcdef", -1, 2, "", "abcdef"},  {"", 1, 1, "", ""},
  };
  for (const PartCase& c : cases) {
    EXPECT_EQ(CopyPart(c.Text, c.Start, c.Count), c.Copied)
        << "\"" << c.Text << "\" from " << c.Start << " count " << c.Count;
    // DeletePart changes its argument in place, so it works on a copy of the constant row.
    std::string text = c.Text;
    DeletePart(text, c.Start, c.Count);
    EXPECT_EQ(text, c.LeftAfterDelete)
        << "\"" << c.Text << "\" from " << c.Start << " count " << c.Count;
  }
}

}  // namespace
}  // namespace velna
