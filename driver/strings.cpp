// String and character utilities: count conversion, trimming, code page 437 upper-casing and the
// 1-based find/copy/delete helpers.
#include "driver/strings.h"

#include <algorithm>
#include <array>
#include <limits>

namespace velna {

namespace {

// Only the space is blank for a count: a tab or other control character is a wrong character.
constexpr char kCountBlank = ' ';

// Codes 0 to 32 are blank for trimming: the separators the host puts between parameters.
constexpr unsigned char kLastTrimmedCode = 32;

// A decimal value this large cannot take one more digit without leaving 32 bits unsigned; the
// digit is refused rather than wrapped.
constexpr std::uint32_t kDecimalDigitLimit = 268435456;

// One more hexadecimal digit would shift a 1 bit out of the top of the 32-bit pattern.
constexpr int kHexShiftOutBits = 28;

bool IsTrimmed(char character) {
  return static_cast<unsigned char>(character) <= kLastTrimmedCode;
}

// Reads a count left to right and knows the 1-based position of the character it stands at.
// Standing past the end, the position is the text's length plus one: where a missing character
// would have been, which is what a conversion that runs out of text reports.
class CountScanner {
 public:
  explicit CountScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return index_ >= text_.size(); }
  char Current() const { return text_[index_]; }
  void Advance() { ++index_; }
  std::int32_t Position() const { return static_cast<std::int32_t>(index_ + 1); }

 private:
  std::string_view text_;
  std::size_t index_ = 0;
};

CountConversion FailedAt(std::int32_t position) {
  return {std::nullopt, position};
}

std::string_view WithoutTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == kCountBlank) text.remove_suffix(1);
  return text;
}

void SkipSpaces(CountScanner& scanner) {
  while (!scanner.AtEnd() && scanner.Current() == kCountBlank) scanner.Advance();
}

// Consumes an optional sign; true when it was "-".
bool TakeSign(CountScanner& scanner) {
  if (scanner.AtEnd()) return false;
  const char sign = scanner.Current();
  if (sign != '+' && sign != '-') return false;
  scanner.Advance();
  return sign == '-';
}

int HexDigitValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// The digits behind "$". The value is a bit pattern, so "$FFFFFFFF" is -1 and no range test
// follows; a leading "-" negates the pattern.
CountConversion ConvertHexDigits(CountScanner& scanner, bool negative) {
  if (scanner.AtEnd()) return FailedAt(scanner.Position());
  std::uint32_t pattern = 0;
  for (; !scanner.AtEnd(); scanner.Advance()) {
    const int digit = HexDigitValue(scanner.Current());
    if (digit < 0 || (pattern >> kHexShiftOutBits) != 0) return FailedAt(scanner.Position());
    pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
  }
  return {static_cast<std::int32_t>(negative ? 0U - pattern : pattern)};
}

// The signed value must fit 32 bits; a text that does not is refused at the end of the text, as
// no single digit is to blame.
CountConversion ApplyDecimalSign(std::uint32_t value, bool negative, std::int32_t position) {
  const std::int64_t signed_value =
      negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  if (signed_value < std::numeric_limits<std::int32_t>::min() ||
      signed_value > std::numeric_limits<std::int32_t>::max()) {
    return FailedAt(position);
  }
  return {static_cast<std::int32_t>(signed_value)};
}

CountConversion ConvertDecimalDigits(CountScanner& scanner, bool negative) {
  std::uint32_t value = 0;
  for (; !scanner.AtEnd(); scanner.Advance()) {
    const char character = scanner.Current();
    if (character < '0' || character > '9' || value >= kDecimalDigitLimit) {
      return FailedAt(scanner.Position());
    }
    value = value * 10 + static_cast<std::uint32_t>(character - '0');
  }
  return ApplyDecimalSign(value, negative, scanner.Position());
}

// Capitals for codes 81h to A7h. Letters with a capital of their own in the code page map to it;
// the other accented letters fold to the plain capital, so names typed either way match.
constexpr unsigned char kFirstTableCode = 0x81;
constexpr unsigned char kLastTableCode = 0xA7;
constexpr std::array<unsigned char, kLastTableCode - kFirstTableCode + 1> kUpperCaseTable = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45,  // 81h to 8Ah
    0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99,  // 8Bh to 94h
    0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E,  // 95h to 9Eh
    0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // 9Fh to A7h
};

}  // namespace

CountConversion StrToCount(std::string_view text) {
  CountScanner scanner(WithoutTrailingSpaces(text));
  SkipSpaces(scanner);
  if (scanner.AtEnd()) return FailedAt(scanner.Position());
  const bool negative = TakeSign(scanner);
  if (scanner.AtEnd()) return FailedAt(scanner.Position());
  if (scanner.Current() == '$') {
    scanner.Advance();
    return ConvertHexDigits(scanner, negative);
  }
  return ConvertDecimalDigits(scanner, negative);
}

std::string TrimLeft(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsTrimmed(text[first])) ++first;
  return std::string(text.substr(first));
}

std::string TrimBoth(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return TrimLeft(text);
}

char UpperCaseChar(char character) {
  const auto code = static_cast<unsigned char>(character);
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - ('a' - 'A'));
  if (code >= kFirstTableCode && code <= kLastTableCode) {
    return static_cast<char>(kUpperCaseTable[code - kFirstTableCode]);
  }
  return character;
}

std::string UpperCaseStr(std::string_view text) {
  std::string upper(text);
  for (char& character : upper) character = UpperCaseChar(character);
  return upper;
}

std::ptrdiff_t FindText(std::string_view text, std::string_view wanted) {
  if (wanted.empty()) return 0;
  const std::size_t found = text.find(wanted);
  return found == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(found + 1);
}

std::string CopyPart(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count) {
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  if (start < 1 || start > length || count <= 0) return {};
  return std::string(
      text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

void DeletePart(std::string& text, std::ptrdiff_t start, std::ptrdiff_t count) {
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  if (start < 1 || start > length || count <= 0) return;
  text.erase(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::ptrdiff_t FindCharAfter(char wanted, std::ptrdiff_t start, std::string_view text) {
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  // A negative start is a caller's slip; scanning from the first character keeps it harmless.
  for (std::ptrdiff_t index = std::max<std::ptrdiff_t>(start, 0) + 1; index <= length; ++index) {
    if (text[static_cast<std::size_t>(index - 1)] == wanted) return index;
  }
  return 0;
}

}  // namespace velna
