// Console text for host terminals and streams (see console.h).
#include "platform/console.h"

#include <array>
#include <cstddef>

namespace velna {
namespace {

// The Unicode characters of code page 437's bytes 80h to FFh.
constexpr std::array<char32_t, 128> kCp437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// An ASCII look-alike for each of code page 437's bytes 80h to FFh: letters without their
// accents, box drawing as "-", "=", "|" and "+", shades and blocks as "#".
constexpr std::string_view kCp437UpperAscii =
    "Cueaaaac"   // 80h
    "eeeiiiAA"   // 88h
    "EaAooouu"   // 90h
    "yOUcLYPf"   // 98h
    "aiounNao"   // A0h
    "?--?\?!<>"  // A8h; the escape keeps "??!" from reading as a trigraph
    "###|++++"   // B0h
    "++|+++++"   // B8h
    "++++-+++"   // C0h
    "+++++=++"   // C8h
    "++++++++"   // D0h
    "+++#####"   // D8h
    "asGpSsut"   // E0h
    "FOOd8fen"   // E8h
    "=+><||/~"   // F0h
    "o..vn2# ";  // F8h
static_assert(kCp437UpperAscii.size() == 128);

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsCaseBlind(std::string_view text, std::string_view lower_word) {
  if (lower_word.size() > text.size()) return false;
  for (std::size_t start = 0; start + lower_word.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < lower_word.size() && AsciiLower(text[start + i]) == lower_word[i]) ++i;
    if (i == lower_word.size()) return true;
  }
  return false;
}

}  // namespace

std::string Cp437ToHost(std::string_view cp437_text, HostCharset charset) {
  if (charset == HostCharset::kCp437) return std::string(cp437_text);
  std::string out;
  out.reserve(cp437_text.size());
  for (char c : cp437_text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (charset == HostCharset::kAscii) {
      out += kCp437UpperAscii[byte - 0x80];
    } else {
      AppendUtf8(out, kCp437Upper[byte - 0x80]);
    }
  }
  return out;
}

HostCharset CharsetOfLocaleName(std::string_view locale_name) {
  bool utf8 = ContainsCaseBlind(locale_name, "utf-8") || ContainsCaseBlind(locale_name, "utf8");
  return utf8 ? HostCharset::kUtf8 : HostCharset::kAscii;
}

std::string HostTextFormatter::Format(std::string_view cp437_text) {
  std::string out;
  out.reserve(cp437_text.size() + 8);
  std::size_t run_start = 0;
  auto flush_run = [&](std::size_t end) {
    out += Cp437ToHost(cp437_text.substr(run_start, end - run_start), charset_);
    run_start = end;
  };
  for (std::size_t i = 0; i < cp437_text.size(); ++i) {
    char c = cp437_text[i];
    if (c == '\r') {
      column_ = 0;
    } else if (c != '\n') {
      ++column_;
    }
    if (column_ == kConsoleColumns) {
      flush_run(i + 1);
      out += "\r\n";
      column_ = 0;
    }
  }
  flush_run(cp437_text.size());
  return out;
}

}  // namespace velna
