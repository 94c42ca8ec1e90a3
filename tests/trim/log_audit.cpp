#include "tests/trim/log_audit.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "tests/trim/writer_line.h"

namespace velna::trim {
namespace {

// The lines of one file, as the audit sees them.
struct FileLines {
  std::vector<std::uint64_t> Numbers;  // in file order
  bool Padded = false;
  // Torn lines, each as its key (see log_audit.h) and whether it holds a NUL byte.
  std::vector<std::pair<std::string, bool>> Torn;
};

bool AllBlanks(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

FileLines SplitLines(const AuditFile& file) {
  FileLines lines;
  std::vector<std::string_view> waiting;  // torn lines until the next whole one names them
  const auto name_waiting = [&](const std::string& where) {
    for (const std::string_view text : waiting) {
      lines.Torn.emplace_back(std::string(text) + '\n' + where,
                              text.find('\0') != std::string_view::npos);
    }
    waiting.clear();
  };
  const std::string_view content = file.Content;
  std::size_t pos = 0;
  bool first = true;
  while (pos < content.size()) {
    const std::size_t newline = content.find('\n', pos);
    const bool whole = newline != std::string_view::npos;
    const std::string_view line =
        content.substr(pos, whole ? newline - pos : std::string_view::npos);
    pos = whole ? newline + 1 : content.size();
    // The writer may be half way through a write when a snapshot is copied.
    if (!whole && file.Role == AuditRole::kSnapshot) break;
    if (first && whole && AllBlanks(line)) {
      lines.Padded = true;
      first = false;
      continue;
    }
    first = false;
    const std::optional<std::uint64_t> number =
        whole ? ParseWriterLine(line) : std::optional<std::uint64_t>();
    if (number) {
      name_waiting("before " + std::to_string(*number));
      lines.Numbers.push_back(*number);
    } else {
      waiting.push_back(line);
    }
  }
  name_waiting("after " + (lines.Numbers.empty() ? std::string("none")
                                                 : std::to_string(lines.Numbers.back())));
  return lines;
}

// Numbers as sets: a line seen in many snapshots is one line.
class NumberSet {
 public:
  bool Has(std::uint64_t number) const { return number < bits_.size() && bits_[number]; }
  void Add(std::uint64_t number) {
    if (number >= bits_.size()) bits_.resize(number + 1024);
    if (!bits_[number]) ++count_;
    bits_[number] = true;
  }
  std::size_t Count() const { return count_; }

 private:
  std::vector<bool> bits_;
  std::size_t count_ = 0;
};

class Audit {
 public:
  explicit Audit(const AuditRules& rules) : rules_(rules) {}

  void Read(const AuditFile& file) {
    const FileLines lines = SplitLines(file);
    if (lines.Padded) ++figures_.Padded;
    for (const auto& [key, nul] : lines.Torn) {
      if (torn_.insert(key).second) {
        ++figures_.Torn;
        if (nul) ++figures_.Nul;
        Say(file, nul ? "a torn line with NUL bytes" : "a torn line", key);
      }
    }
    CheckOrder(file, lines.Numbers);
    if (!lines.Numbers.empty()) positional_first_ = lines.Numbers.front();
    std::vector<std::uint64_t> sorted = lines.Numbers;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i] == sorted[i - 1]) MarkDoubled(file, sorted[i], "twice in the file");
    }
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (!sorted.empty()) {
      CheckNumbers(file, sorted);
    } else if (file.Role == AuditRole::kFinal) {
      figures_.Untrimmed = true;
      Say(file, "not trimmed to the lines kept", "no whole line");
    }
    predecessor_ = lines.Numbers;
    if (file.Role == AuditRole::kRotated) {
      if (!sorted.empty()) generation_first_ = sorted.back() + 1;
      generation_start_.reset();
      before_.reset();
      predecessor_.clear();
    }
  }

  AuditFigures Finish() {
    SayDoubledRun();
    if (final_last_ < rules_.Last) {
      MarkLost(nullptr, final_last_ + 1, rules_.Last, "written but in no final file");
    }
    figures_.Lost = lost_.Count();
    figures_.Doubled = doubled_.Count();
    figures_.Disorder = disorder_.Count();
    return figures_;
  }

 private:
  void CheckOrder(const AuditFile& file, const std::vector<std::uint64_t>& numbers) {
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      if (numbers[i] != numbers[i - 1] + 1 && numbers[i] != numbers[i - 1] &&
          !disorder_.Has(numbers[i])) {
        disorder_.Add(numbers[i]);
        Say(file, "out of order",
            std::to_string(numbers[i]) + " after " + std::to_string(numbers[i - 1]));
      }
    }
  }

  // With the rename form's carried block a file's order is not its numbers' order, and a trim
  // removes a head by position: lines of a higher number may go before a carried block of lower
  // ones that stays. So a file is held against the one before it in its generation (none: the
  // generation's lines in the writer's order). The trim between them kept a positional tail of
  // it, then everything written since: a number of the predecessor missing after the first one
  // kept, or a newer number missing while a predecessor's line or a lower newer one is kept, is
  // lost. Without a carried block this is the plain rule: no number missing inside the file.
  void CheckAgainstPredecessor(const AuditFile& file, const std::vector<std::uint64_t>& sorted) {
    const auto kept = [&](std::uint64_t number) {
      return std::binary_search(sorted.begin(), sorted.end(), number);
    };
    std::vector<std::uint64_t> missing;
    std::uint64_t newest_before = generation_first_ - 1;
    bool tail_kept = false;
    for (std::uint64_t number : predecessor_) {
      newest_before = std::max(newest_before, number);
      if (kept(number)) {
        tail_kept = true;
      } else if (tail_kept && number >= generation_first_) {
        missing.push_back(number);
      }
    }
    const auto newer = std::upper_bound(sorted.begin(), sorted.end(), newest_before);
    if (newer != sorted.end()) {
      const std::uint64_t from = tail_kept ? newest_before + 1 : *newer;
      for (std::uint64_t number = from; number < sorted.back(); ++number) {
        if (!kept(number)) missing.push_back(number);
      }
    }
    std::sort(missing.begin(), missing.end());
    for (std::size_t i = 0; i < missing.size();) {
      std::size_t j = i;
      while (j + 1 < missing.size() && missing[j + 1] == missing[j] + 1) ++j;
      MarkLost(&file, missing[i], missing[j], "missing after the lines the trim kept");
      i = j + 1;
    }
  }

  void CheckNumbers(const AuditFile& file, const std::vector<std::uint64_t>& sorted) {
    const std::uint64_t first = sorted.front();
    const std::uint64_t last = sorted.back();
    if (last > rules_.Last) {
      ++figures_.Beyond;
      Say(file, "numbers past the writer's last", std::to_string(last));
    }
    // Lines of an earlier generation belong to its rotated file: here they are copies, and the
    // gap up to this generation's own lines is no loss.
    for (std::uint64_t number : sorted) {
      if (number >= generation_first_) break;
      MarkDoubled(file, number, "belongs to a rotated file");
    }
    if (rules_.ReorderAllowed) {
      CheckAgainstPredecessor(file, sorted);
    } else {
      for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i] > sorted[i - 1] + 1 && sorted[i] > generation_first_) {
          const std::uint64_t from = std::max(sorted[i - 1] + 1, generation_first_);
          MarkLost(&file, from, sorted[i] - 1, "missing inside the file");
        }
      }
    }
    // A trimmed head leaves at least KEEP whole lines; the ones short of that were dropped.
    if (first > generation_first_ && sorted.size() < rules_.Keep) {
      const std::uint64_t short_by = rules_.Keep - sorted.size();
      const std::uint64_t from =
          first - generation_first_ > short_by ? first - short_by : generation_first_;
      MarkLost(&file, from, first - 1, "short of the lines a trim keeps");
    }
    if (generation_start_ && first < *generation_start_) {
      for (std::uint64_t number : sorted) {
        if (number >= *generation_start_) break;
        MarkDoubled(file, number, "back after an earlier file began past it");
      }
    }
    if (first > generation_start_.value_or(generation_first_)) ++figures_.Cuts;
    // By the predecessor's first line in its order: a carried block may keep its lowest number.
    if (file.Role != AuditRole::kRotated && before_ && before_->Lines > rules_.Keep &&
        std::binary_search(sorted.begin(), sorted.end(), before_->First)) {
      ++figures_.Uncut;
      Say(file, "a trim left the log alone",
          "it held " + std::to_string(before_->Lines) + " whole lines from " +
              std::to_string(before_->First));
    }
    if (file.Role == AuditRole::kSnapshot) {
      before_ = Predecessor{positional_first_, sorted.size()};
    } else {
      before_.reset();
    }
    generation_start_ = std::max(generation_start_.value_or(first), first);
    if (file.Role == AuditRole::kFinal && sorted.size() != rules_.Keep &&
        !(first == generation_first_ && sorted.size() < rules_.Keep)) {
      figures_.Untrimmed = true;
      Say(file, "not trimmed to the lines kept", std::to_string(sorted.size()) + " whole lines");
    }
    if (file.Role != AuditRole::kSnapshot) {
      for (std::uint64_t number : sorted) {
        if (final_.Has(number)) MarkDoubled(file, number, "also in another final file");
        final_.Add(number);
      }
      final_last_ = std::max(final_last_, last);
    }
  }

  void MarkLost(const AuditFile* file, std::uint64_t from, std::uint64_t to, const char* why) {
    std::size_t fresh = 0;
    for (std::uint64_t number = from; number <= to; ++number) {
      if (!lost_.Has(number)) ++fresh;
      lost_.Add(number);
    }
    if (fresh == 0) return;
    const std::string range = std::to_string(from) + "-" + std::to_string(to);
    figures_.Findings.push_back((file != nullptr ? file->Name : std::string("the final files")) +
                                ": lost " + range + " (" + why + ")");
  }

  // Doubles come in runs (a copy-back over newer lines); a run is one finding.
  void MarkDoubled(const AuditFile& file, std::uint64_t number, const char* why) {
    if (doubled_.Has(number)) return;
    doubled_.Add(number);
    if (run_.Count > 0 && run_.File == &file && run_.Why == why && run_.To + 1 == number) {
      ++run_.To;
      ++run_.Count;
      return;
    }
    SayDoubledRun();
    run_ = {&file, why, number, number, 1};
  }

  void SayDoubledRun() {
    if (run_.Count == 0) return;
    const std::string numbers = run_.From == run_.To
                                    ? std::to_string(run_.From)
                                    : std::to_string(run_.From) + "-" + std::to_string(run_.To);
    Say(*run_.File, "doubled", numbers + " (" + run_.Why + ")");
    run_.Count = 0;
  }

  void Say(const AuditFile& file, const char* what, const std::string& detail) {
    std::string shown = detail;
    for (char& c : shown) {
      if (c == '\0') c = '@';
      if (c == '\n') c = '|';
    }
    if (shown.size() > 80) shown = shown.substr(0, 40) + "..." + shown.substr(shown.size() - 30);
    figures_.Findings.push_back(file.Name + ": " + what + ": " + shown);
  }

  const AuditRules rules_;
  AuditFigures figures_;
  NumberSet lost_;
  NumberSet doubled_;
  NumberSet disorder_;
  NumberSet final_;
  std::uint64_t final_last_ = 0;
  std::set<std::string> torn_;
  std::uint64_t generation_first_ = 1;
  std::optional<std::uint64_t> generation_start_;  // the highest first number of a file so far
  // The snapshot before the file being read, when it was of the same generation.
  struct Predecessor {
    std::uint64_t First;  // its first whole line's number
    std::size_t Lines;
  };
  std::optional<Predecessor> before_;
  std::uint64_t positional_first_ = 0;      // the number of the file's first whole line
  std::vector<std::uint64_t> predecessor_;  // the file before, of this generation, in its order
  struct DoubledRun {
    const AuditFile* File = nullptr;
    const char* Why = "";
    std::uint64_t From = 0;
    std::uint64_t To = 0;
    std::size_t Count = 0;
  };
  DoubledRun run_;
};

}  // namespace

AuditFigures AuditLogFiles(const std::vector<AuditFile>& files, const AuditRules& rules) {
  Audit audit(rules);
  for (const AuditFile& file : files) audit.Read(file);
  return audit.Finish();
}

}  // namespace velna::trim
