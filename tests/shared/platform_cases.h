// The cases that the built program must end alike on every host: the same output bytes, report,
// messages and exit code, paths aside. The POSIX binary's tests and velna.exe's tests run each
// case in a fresh folder and compare what it gave, written out by Describe, with the one table in
// tests/shared/platform_cases.golden; the POSIX run writes that table anew when
// VELNA_UPDATE_GOLDEN is set.
//
// Paths aside, the host differences are kept out:
// - text for the user is shown in the host's character set: the POSIX runs use the C locale,
//   whose ASCII stand-ins velna.exe writes too under a code page that is neither UTF-8 nor 437;
// - the system's reasons in the "velna: " lines are each host's own words, and the help's header
//   names the host: both are compared as placeholders (HostNeutral), everything else byte for
//   byte.
//
// A case's words hold no blanks and no quotes, so they are the same command line for a shell's
// argument vector and for a Windows command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shared/worked_examples.h"

namespace velna::testing {

struct PlatformCase {
  const char* Name;
  std::string Input;                      // written as in.log, except with no_input_file
  std::vector<std::string> Words;         // the command line after the program's name
  std::optional<std::string> PipedInput;  // standard input from a pipe; otherwise from NUL
  bool NoInputFile = false;
};

// What a run gave, as the table keeps it.
struct PlatformEnding {
  int ExitCode = -1;
  std::optional<std::string> Output;  // the file "out"
  std::optional<std::string> Report;  // the file "rep.txt"
  std::string Out;                    // standard output
  std::string Err;                    // standard error
  bool InputUnchanged = false;
};

inline std::string LfLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "entry " + std::to_string(i) + "\n";
  return text;
}

inline std::string CrLfLines(int count, int width) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "record " + std::to_string(i) + " ";
    line.resize(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26));
    text += line + "\r\n";
  }
  return text;
}

inline std::vector<PlatformCase> PlatformCases() {
  const std::string five = kFiveLines;
  const std::string log = CrLfLines(3000, 70);  // 216 KB: several blocks of every reader
  const std::string pattern = Pattern(70000);
  const std::string marked =
      "one\r\ntwo\r\n\x1a"
      "after the mark\r\n";
  std::vector<PlatformCase> cases;
  auto add = [&](const char* name, std::string input,
                 std::vector<std::string> words) -> PlatformCase& {
    cases.push_back({name, std::move(input), std::move(words), std::nullopt, false});
    return cases.back();
  };
  // Standard input from a pipe, and no input file.
  auto piped = [&](const char* name, std::string data, std::vector<std::string> words) {
    add(name, "", std::move(words)).PipedInput = std::move(data);
    cases.back().NoInputFile = true;
  };
  add("Lines", five, {"in.log", "out", "/L2"});
  add("LinesTopInv", five, {"in.log", "out", "/L2", "/TOP", "/INV"});
  add("Size", five, {"in.log", "out", "/S10"});
  add("SizeTopInv", five, {"in.log", "out", "/S12", "/TOP", "/INV"});
  add("LinesAndSize", five, {"in.log", "out", "/L2", "/S3"});
  add("NegativeCount", five, {"in.log", "out", "/L-5", "/TOP"});
  add("Bytes", pattern, {"in.log", "out", "/S1000", "/BIN"});
  add("BytesTopInv", pattern, {"in.log", "out", "/S69000", "/BIN", "/TOP", "/INV"});
  add("BytesPastTheEnd", pattern, {"in.log", "out", "/S90000", "/BIN", "/TOP"});
  add("LargeLines", log, {"in.log", "out", "/L1000"});
  add("LargeLinesTop", log, {"in.log", "out", "/L2999", "/TOP"});
  add("LargeSizeInv", log, {"in.log", "out", "/S100000", "/INV"});
  add("LfLines", LfLines(40), {"in.log", "out", "/L3"});
  add("EndOfFileMark", marked, {"in.log", "out", "/L1"});
  add("EmptyInput", "", {"in.log", "out", "/L5"});
  add("NotCut", five, {"in.log", "out", "/L9"});
  add("ReportFile", five, {"in.log", "out", "/L2", "/REP", "rep.txt"});
  add("ToStandardOutput", five, {"in.log", "/L2", "/TOP"});
  piped("PipeToStandardOutput", five, {"/L2"});
  piped("PipeBytes", pattern.substr(0, 300), {"/S100", "/BIN"});
  add("MissingInput", "", {"missing.log", "out", "/L2"}).NoInputFile = true;
  add("SameFile", five, {"in.log", "in.log", "/L2"});
  add("UnknownOption", five, {"in.log", "out", "/Q"});
  add("TypoBesideACount", five, {"in.log", "out", "/TPO", "/L2"});
  add("NoCount", five, {"in.log", "out"});
  return cases;
}

// Bytes as one line of text: printable ASCII stays, everything else (and the backslash) is
// written \xHH.
inline std::string Escaped(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      text += code;
    }
  }
  return text;
}

// FNV-1a: a fingerprint that tells a changed output apart without keeping all of it.
inline std::string Fingerprint(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[40];
  std::snprintf(text, sizeof text, "%zu bytes, %016llx", bytes.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

// `folder` and a separator after it become "DIR" and "/", so that the hosts' paths compare.
inline std::string WithoutFolder(std::string text, const std::string& folder, char separator) {
  const std::string with_separator = folder + separator;
  for (auto at = text.find(with_separator); at != std::string::npos;
       at = text.find(with_separator, at + 4)) {
    text.replace(at, with_separator.size(), "DIR/");
  }
  for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 3)) {
    text.replace(at, folder.size(), "DIR");
  }
  return text;
}

// The program's own reasons in a "velna: " line: the same on every host, so compared as they are.
inline bool IsOwnReason(const std::string& reason) {
  for (const char* own : {"it is the input file", "it is the output file", "it is the report file",
                          "too many lines or bytes to count", "count out of range",
                          "index out of range", "out of memory"}) {
    if (reason == own) return true;
  }
  return false;
}

// The lines about the command line name no system reason: compared as they are.
inline bool IsCommandLineNotice(const std::string& line) {
  return line.starts_with("velna: ignored: ") || line.starts_with("velna: no cut: ");
}

// A "velna: " line with the system's reasons as "<reason>": each reason is what follows the last
// ": " of the line or of its part before "; then ", which names a second failure.
inline std::string WithNeutralReasons(const std::string& line) {
  const std::string then = "; then ";
  std::string result;
  std::string::size_type start = 0;
  for (;;) {
    auto end = line.find(then, start);
    std::string part = line.substr(start, end == std::string::npos ? end : end - start);
    auto colon = part.rfind(": ");
    if (colon != std::string::npos && !IsOwnReason(part.substr(colon + 2))) {
      part = part.substr(0, colon + 2) + "<reason>";
    }
    result += part;
    if (end == std::string::npos) return result;
    result += then;
    start = end + then.size();
  }
}

// The help's header row with the host's words as "<host>", but only where the row still fills
// exactly 80 columns; a row of another width stays as it is, and so fails the comparison.
inline std::string WithNeutralHost(const std::string& row) {
  const std::string before = "VELNA.EXE  V1.13  29.01.1996  C++20 port for ";
  const std::string after = ": same options and cuts";
  if (row.size() != 80 || !row.starts_with(before)) return row;
  auto words_end = row.find(after, before.size());
  if (words_end == std::string::npos) return row;
  if (row.find_first_not_of(' ', words_end + after.size()) != std::string::npos) return row;
  return before + "<host>" + after;
}

// Standard error with the host's own words as placeholders (see the top of this file).
inline std::string HostNeutral(const std::string& err) {
  std::string result;
  std::string::size_type start = 0;
  while (start < err.size()) {
    auto end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string line = err.substr(start, end - start);
    std::string ending;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      ending.insert(ending.begin(), line.back());
      line.pop_back();
    }
    if (line.starts_with("velna: ") && !IsCommandLineNotice(line)) line = WithNeutralReasons(line);
    result += WithNeutralHost(line) + ending;
    start = end;
  }
  return result;
}

// The table's entry for one case.
inline std::string Describe(const PlatformEnding& ending, const std::string& folder,
                            char separator) {
  std::ostringstream text;
  text << "exit: " << ending.ExitCode << "\n";
  text << "out: " << (ending.Output ? Fingerprint(*ending.Output) : "none") << "\n";
  text << "rep.txt: "
       << (ending.Report ? Escaped(WithoutFolder(*ending.Report, folder, separator)) : "none")
       << "\n";
  text << "stdout: " << Escaped(WithoutFolder(ending.Out, folder, separator)) << "\n";
  text << "stderr: " << Escaped(HostNeutral(WithoutFolder(ending.Err, folder, separator))) << "\n";
  text << "input unchanged: " << (ending.InputUnchanged ? "yes" : "no") << "\n";
  return text.str();
}

inline std::string GoldenPath(const std::string& source_dir) {
  return source_dir + "/tests/shared/platform_cases.golden";
}

// The table: "[name]" lines, each followed by its entry.
inline std::map<std::string, std::string> ReadGolden(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::string, std::string> table;
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      name = line.substr(1, line.size() - 2);
      table[name];
    } else if (!name.empty()) {
      table[name] += line + "\n";
    }
  }
  return table;
}

inline void WriteGolden(const std::string& path, const std::vector<PlatformCase>& cases,
                        const std::vector<std::string>& entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    out << "[" << cases[i].Name << "]\n" << entries[i];
  }
}

}  // namespace velna::testing
