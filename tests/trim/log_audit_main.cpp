// velna_log_audit: the audit of log_audit.h over files on disk.
//
//   velna_log_audit --keep N --last N [--reorder] [--quiet|--all] FILE... [--rotated FILE] ...
//                   --final FILE
//
// The plain FILEs are snapshots, in the order they were taken; --rotated marks a rotated file
// where it came, --final the final log (the last word). It prints one line of figures on
// standard output ("lost=L doubled=D torn=T nul=Z disorder=O padded=P cuts=C uncut=U files=F")
// and what it found where on standard error: the first 20 findings, none with --quiet, all with
// --all. Exit status 0 when the files are clean, 1 when something was lost, doubled or torn (or
// out of order without --reorder), 2 when the files cannot be read or the words are wrong. It
// only reads the files.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/trim/log_audit.h"

namespace {

constexpr std::size_t kFindingsShown = 20;

int Usage(const char* message) {
  std::fprintf(stderr,
               "velna_log_audit: %s\nusage: velna_log_audit --keep N --last N [--reorder] "
               "[--quiet|--all] FILE... [--rotated FILE] ... --final FILE\n",
               message);
  return 2;
}

bool ParseCount(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ReadWhole(const std::string& name, std::string& content) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  content = std::move(buffer).str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  using velna::trim::AuditFile;
  using velna::trim::AuditRole;
  velna::trim::AuditRules rules;
  bool keep_given = false;
  bool last_given = false;
  bool quiet = false;
  std::size_t shown = kFindingsShown;
  std::vector<AuditFile> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool takes_value =
        word == "--keep" || word == "--last" || word == "--rotated" || word == "--final";
    if (takes_value && i + 1 >= argc) return Usage("an option lacks its value");
    if (word == "--keep") {
      if (!ParseCount(argv[++i], rules.Keep) || rules.Keep == 0) return Usage("bad --keep");
      keep_given = true;
    } else if (word == "--last") {
      if (!ParseCount(argv[++i], rules.Last)) return Usage("bad --last");
      last_given = true;
    } else if (word == "--reorder") {
      rules.ReorderAllowed = true;
    } else if (word == "--quiet") {
      quiet = true;
    } else if (word == "--all") {
      shown = static_cast<std::size_t>(-1);
    } else if (word == "--rotated" || word == "--final") {
      files.push_back({argv[++i], word == "--final" ? AuditRole::kFinal : AuditRole::kRotated, {}});
    } else if (word.starts_with("--")) {
      return Usage("unknown option");
    } else {
      files.push_back({std::string(word), AuditRole::kSnapshot, {}});
    }
  }
  if (!keep_given || !last_given) return Usage("--keep and --last are needed");
  if (files.empty() || files.back().Role != AuditRole::kFinal) {
    return Usage("the final log (--final) comes last");
  }
  for (AuditFile& file : files) {
    if (!ReadWhole(file.Name, file.Content)) {
      std::fprintf(stderr, "velna_log_audit: cannot read %s: %s\n", file.Name.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }

  const velna::trim::AuditFigures figures = velna::trim::AuditLogFiles(files, rules);
  std::printf(
      "lost=%zu doubled=%zu torn=%zu nul=%zu disorder=%zu padded=%zu cuts=%zu uncut=%zu "
      "files=%zu\n",
      figures.Lost, figures.Doubled, figures.Torn, figures.Nul, figures.Disorder, figures.Padded,
      figures.Cuts, figures.Uncut, files.size());
  if (!quiet) {
    for (std::size_t i = 0; i < figures.Findings.size() && i < shown; ++i) {
      std::fprintf(stderr, "velna_log_audit: %s\n", figures.Findings[i].c_str());
    }
    if (figures.Findings.size() > shown) {
      std::fprintf(stderr, "velna_log_audit: and %zu more findings\n",
                   figures.Findings.size() - shown);
    }
  }
  return figures.Clean(rules) ? 0 : 1;
}
