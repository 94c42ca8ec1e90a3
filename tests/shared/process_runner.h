// Running the built program the way a shell, cron, cmd.exe or a batch file would: in a fresh
// temporary directory, with added environment entries, standard input from nothing, bytes (a pipe)
// or a file, and standard output captured or sent to a file; then its exit code, standard output
// and standard error. One interface for both hosts, as the product's platform is one interface:
// process_runner_posix.cpp starts the POSIX binary, process_runner_windows.cpp starts velna.exe
// (under Wine in the cross build), and a test of the program's behaviour that holds on every host
// is written once against it.
//
// Each host also has the ways a run is made to go wrong that only it has. POSIX: a closed
// standard descriptor, a pipe whose reader has gone or that nobody reads until the run is
// interrupted, another user, a file size limit. Windows: the oddities of a careless parent
// (OddHandle, an unsorted environment block, removed entries) and the shared console; without
// them the child gets what CreateProcess documents, as cmd.exe gives it: an environment block
// sorted by name (the "=C:" entries of the drives' current folders first), and real handles.
//
// Runs are independent of each other and safe to start from several threads at once, so a table
// of cases can run side by side. Names are UTF-8; paths use the host's separator.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velna::testing {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + kPathSeparator + name; }

 private:
  std::string path_;
};

enum class StdinKind {
  kNull,  // /dev/null, NUL
  kFile,  // StdinPath
  kPipe,  // a pipe fed with StdinData, then closed
#ifndef _WIN32
  kClosed  // no descriptor 0 at all
#endif
};

enum class StdoutKind {
  kCapture,       // a pipe the runner reads
  kFileTruncate,  // StdoutPath, created or emptied by the runner (as a shell's >)
  kFileAppend,    // StdoutPath, appended to (as a shell's >>)
#ifdef _WIN32
  // Standard output and error are this process's console, which the child shares; Out and Err
  // stay empty, and what the run wrote is read off the console's screen.
  kConsole,
#else
  kClosed,      // no descriptor 1 at all
  kDeadPipe,    // a pipe that has no reader from the start
  kStalledPipe  // a pipe that is not read until it is full; then InterruptSignal is sent
#endif
};

#ifdef _WIN32
// A standard handle as a careless parent may pass it instead of a real one: none (NULL),
// INVALID_HANDLE_VALUE (which is also the current process's pseudo-handle), a handle the parent
// had closed before the start, or a handle to something that is no file (an event).
enum class OddHandle { kNone, kNull, kInvalid, kClosed, kForeign };
#endif

struct ProcessRun {
  // The words after the program's name. On Windows they are joined by blanks into its command
  // line, so they hold no blanks and no quotes there; CommandTail says anything else.
  std::vector<std::string> Args;
  std::string Cwd;  // of any length (a DeepDirectory's path too)
  // "NAME=value" entries added to the test's own environment, each in place of the test's entry
  // of that name (on Windows "=C:=C:\users" too, the current folder of drive C).
  std::vector<std::string> Env;
  StdinKind Stdin = StdinKind::kNull;
  std::string StdinPath;  // kFile
  std::string StdinData;  // kPipe
  StdoutKind Stdout = StdoutKind::kCapture;
  std::string StdoutPath;  // kFileTruncate, kFileAppend
  int TimeoutSeconds = 60;
#ifdef _WIN32
  // The command line after the program's name, exactly as typed (quotes included), in place of
  // Args when not empty.
  std::string CommandTail;
  // Names left out of the environment (TEMP, TMP).
  std::vector<std::string> RemovedEnvironment;
  // The additions appended after the parent's entries, unsorted, as a careless parent does.
  bool UnsortedEnvironment = false;
  // In place of the real standard input, output or error; their Out or Err is then empty.
  OddHandle OddInput = OddHandle::kNone;
  OddHandle OddOutput = OddHandle::kNone;
  OddHandle OddError = OddHandle::kNone;
#else
  int InterruptSignal = 0;  // kStalledPipe
  // Runs the program as this user and group (0: unchanged), for permission cases under root.
  // The built binary may lie where that user cannot reach it: `Program` then names a copy.
  std::string Program;
  unsigned Uid = 0;
  unsigned Gid = 0;
  // The largest file the program may write, in bytes, as `ulimit -f` sets it (0: no limit).
  unsigned long long FileSizeLimit = 0;
  // Called while the program runs, each time its standard error has brought more, with all it
  // has brought so far: the test may act on a line meanwhile (feed a FIFO the program reads).
  // The runner reads nothing else while it runs.
  std::function<void(const std::string& err)> OnStandardError;
#endif
};

struct ProcessResult {
  // POSIX: 128 + signal number when killed by a signal. Windows: -1 when it did not end in time
  // and was ended, which also fails the test.
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  bool TimedOut = false;
#ifndef _WIN32
  bool Interrupted = false;  // kStalledPipe: the signal was sent, the program blocked and running
#endif
};

ProcessResult RunProcess(const ProcessRun& run);

// Runs `count` independent jobs on a few threads; job(i) for every i below count.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& job);

// The whole file; a file that cannot be opened reads as empty (on Windows it also fails the
// test, as a failed write does).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

#ifndef _WIN32
// A chain of `depth` directories named `component` under `base`, deeper than the system's path
// limit when depth times the component's length exceeds it: path calls cannot reach into it,
// so its files are written and read from the deepest directory's descriptor. Removed with
// everything in it when the object goes.
class DeepDirectory {
 public:
  DeepDirectory(const std::string& base, const std::string& component, int depth);
  ~DeepDirectory();
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  const std::string& Path() const { return path_; }  // the full path, however long
  void Write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> Read(const std::string& name) const;  // nothing: no such file

 private:
  std::string path_;
  std::string component_;
  std::vector<int> levels_;  // descriptors from `base` down to the deepest directory
};

// A run that the test plays along with while it lasts, started as the leader of a new session:
// with a pseudo-terminal's slave side as its controlling terminal or with none, as a background
// job beside the leader, or as the foreground job of a small job-control shell. Standard input is
// /dev/null or the terminal, standard output and error are files, and the environment is exactly
// `Environment`, so whatever the program shows or reads on the terminal can only have gone
// through /dev/tty. Everything for the child is prepared before the fork; after it the child
// only makes system calls and execs.
struct JobPlan {
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::string OutPath;
  std::string ErrPath;
  int ControllingTerminal = -1;  // -1: none, a session without a terminal
  // Standard input from the controlling terminal instead of /dev/null.
  bool InputFromTerminal = false;
  // Runs the program as a job in the background: in a process group of its own, while the
  // session's leader keeps the terminal's foreground, as a shell does for "velna /X &".
  bool InBackground = false;
  // Ignored in the program from its start, as nohup or a parent may leave them.
  std::vector<int> IgnoredSignals;
  std::vector<int> DescriptorsToClose;
  // Runs the program as the foreground job of a small job-control shell, which says on
  // `ShellReport` what it does and waits on `ShellGo` for each "fg": the shell takes the terminal
  // back at each stop of the job (with ShellResetsTerminal it also puts its own settings on it,
  // as bash does; without, it leaves them as the job left them, as a plain sh does).
  bool UnderShell = false;
  bool ShellResetsTerminal = false;
  int ShellReport = -1;
  int ShellGo = -1;
};

// The exit code by which the session leader of a background job says that the job was stopped
// (by SIGTTOU or SIGTTIN) instead of ending; the job is killed then.
inline constexpr int kJobStopped = 125;

// What the shell of JobPlan::UnderShell says on its report pipe: the job's process id once, as
// raw bytes, then this byte each time the job has stopped and the terminal is the shell's again.
inline constexpr char kShellSawAStop = 'S';

pid_t StartJob(const JobPlan& plan);
// Waits for the job's end; one that outlives the hang guard is killed (exit code 137).
int WaitForJob(pid_t job, std::chrono::seconds hang_guard = std::chrono::seconds(60));
// The exit code of a wait status: 128 + the signal number for a run ended by a signal.
int ExitCodeOf(int status);
// CI may start the tests with a standard descriptor closed; a descriptor opened later would then
// take its number, and a child's redirections would close or replace it. /dev/null fills the
// gaps first.
void EnsureStandardDescriptors();

// Opens the FIFO's writing end once the program has opened its reading end (an opening without
// a reader fails with ENXIO); -1 when it never does within a minute.
int OpenFifoWritingEnd(const std::string& fifo);

// Runs `command` through /bin/sh in `cwd` and gives what it wrote to standard output.
std::string ShellOutput(const std::string& command, const std::string& cwd);

// Why a run as this user and group (ProcessRun::Uid and Gid) could not get to `path`, the folder
// it works in, whatever the test opens that folder to: every folder above it must let that user
// search it, and a TMPDIR in a folder of the test's user alone (0700, as pam_tmpdir makes them)
// does not. Nothing when it can.
std::optional<std::string> WhyUserCannotReach(const std::string& path, unsigned uid, unsigned gid);
#endif

}  // namespace velna::testing
