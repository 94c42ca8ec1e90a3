// The audit of a trimmed log: what reached the files of a writer (writer_line.h) whose log was
// trimmed, and maybe rotated, while it wrote. It reads the files alone, in the order they were
// taken, and counts lines lost, doubled and torn.
//
// The files: a snapshot of the log after every trim (taken while the writer still writes), each
// rotated file once the writer has let go of it (it starts a new generation of the log), and the
// final log after the writer stopped and one last trim ran. A trim keeps at least the last KEEP
// lines of the log as it read it, after at most one padding line (blanks only) at its head, and
// everything written after that read. So:
//
//  - Lost: a number of the file's generation missing from it between its first and last;
//    when a file whose head was trimmed (it starts after its generation's first number) holds
//    fewer than KEEP whole lines, the numbers just before its first that would make up KEEP;
//    and the numbers after the last one found in any final file up to LAST, the writer's last.
//    A generation's first number is 1, or the one after the previous rotated file's last.
//  - Doubled: a number twice in one file, in two final files (the rotated ones and the final
//    log), in a file after the rotation that closed its generation, or back in a file after an
//    earlier file of its generation began past it.
//  - Torn: a line that is not a whole writer line and not the one padding line allowed at a
//    file's head; NUL bytes make a line torn and are counted apart too. A snapshot's last line
//    without its newline is a write caught half done, not counted; in a final file it is torn.
//  - Untrimmed: the final log, trimmed once more after the writer stopped, must hold exactly
//    KEEP whole lines, or all of its generation when that had fewer; otherwise no trim worked
//    and the other figures prove nothing.
//  - Uncut: each file but a rotated one follows one trim of the log its predecessor shows, which
//    only grew since; so when the predecessor (of the same generation) held more than KEEP whole
//    lines, the predecessor's first whole line must be gone. A trim that leaves such a log alone
//    counts.
//  - Disorder: a number that does not follow the one before it. The rename form carries the
//    lines that reached the old file after the cut into the new log, behind lines the writer
//    already wrote there, so there it is allowed and only counted. A later trim then removes a
//    head by position, which may take lines of higher numbers than a carried block it keeps: with
//    the allowance, a file is held against the file before it (its lines after the first one
//    kept, and every newer line, must be there) instead of against its own first and last.
//
// A line seen in several snapshots counts once: numbers are counted as sets, and a torn line is
// known by its text and the number of the whole line after it (before it, at a file's end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velna::trim {

enum class AuditRole { kSnapshot, kRotated, kFinal };

struct AuditFile {
  std::string Name;
  AuditRole Role = AuditRole::kSnapshot;
  std::string Content;
};

struct AuditRules {
  std::uint64_t Keep = 0;
  std::uint64_t Last = 0;
  bool ReorderAllowed = false;
};

struct AuditFigures {
  std::size_t Lost = 0;
  std::size_t Doubled = 0;
  std::size_t Torn = 0;
  std::size_t Nul = 0;
  std::size_t Disorder = 0;
  std::size_t Padded = 0;  // files that begin with a padding line
  std::size_t Cuts = 0;    // files whose head a trim removed since the file before them
  std::size_t Uncut = 0;
  bool Untrimmed = false;
  std::size_t Beyond = 0;  // files holding numbers past LAST: the caller's LAST is wrong
  // What was found where, one line each, in the order the files were given.
  std::vector<std::string> Findings;

  bool Clean(const AuditRules& rules) const {
    return Lost == 0 && Doubled == 0 && Torn == 0 && Beyond == 0 && !Untrimmed && Uncut == 0 &&
           (rules.ReorderAllowed || Disorder == 0);
  }
};

AuditFigures AuditLogFiles(const std::vector<AuditFile>& files, const AuditRules& rules);

}  // namespace velna::trim
