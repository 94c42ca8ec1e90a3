// Everything the program gets from its run-time and the machine, behind one interface.
//
// The run-time is the library that a compiled program of this kind carried with it: its files of
// bytes and its buffered text files with their DOS error numbers, the chain of exit actions, and
// the run-time error exit with its line ("Runtime error NNN at MMMM:SSSS."). What it did, down to
// those numbers and that line, the platform and run/ do now on today's hosts.
//
// The program asks for files and standard handles, the command line, the current directory, a
// file's attributes by exact name, the chain of exit actions, the console and the user's interrupt.
// PosixPlatform (platform/posix) provides them on a POSIX host and WindowsPlatform
// (platform/windows) on the Win32 API, one of the two linked per system; SimulatedPlatform
// (platform/simulated) holds everything in memory and injects faults, so every path of the
// program can be tested in-process.
//
// Names: an empty name means the standard handle (input for the input opening, output for the
// creating). Names that are not empty are as the user typed them; a relative one is relative to
// the current directory, as for any other program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/file_identity.h"
#include "platform/io_error.h"

namespace velna {

struct FileAttributes {
  bool IsDirectory = false;
};

enum class StandardHandle { kInput, kOutput, kError };

// The lock that runs appending to one report share. A run takes it only around the trim of the
// report's end and the one write of its text, so it is held for milliseconds, never across a cut.
class AppendLock {
 public:
  virtual ~AppendLock() = default;
  // Takes the exclusive lock, waiting up to kAppendLockPatienceSeconds for whoever holds it;
  // gives why it was not had (none: it is held until Release). A wait that ran out gives
  // dos::kLockViolation without a host error.
  virtual IoError Acquire() = 0;
  // Gives the lock back; nothing when it is not held.
  virtual void Release() = 0;
};

// The permission bits a new file is created with when nothing asks for others (less the umask).
inline constexpr std::uint32_t kNewFileMode = 0666;

// An opening for appending: the file, and the lock to take around each append (none for a device
// or a FIFO, which has no end to keep). The lock refers to the file: it goes first.
struct AppendingFile {
  std::unique_ptr<ByteFile> File;
  std::unique_ptr<AppendLock> Lock;
};

// How long an append waits for the lock while another program holds it.
inline constexpr int kAppendLockPatienceSeconds = 5;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Process services.
  // The kind of system this port runs on, in the words the help's header gives it.
  virtual std::string HostName() = 0;
  // The command-line parameters as the host passed them, without the program's own name.
  virtual std::vector<std::string> Parameters() = 0;
  // The full path of a name as this system resolves it, without opening anything.
  virtual std::string FullPath(const std::string& name) = 0;
  // The current directory as an absolute path, or nothing when the system cannot report it.
  virtual std::optional<std::string> CurrentDirectory() = 0;
  // Whether `path` names a symbolic link (itself, not what it points to).
  virtual bool IsSymbolicLink(const std::string& path) = 0;
  // The attributes of exactly that directory entry, or nothing when the query fails.
  virtual std::optional<FileAttributes> QueryAttributes(const std::string& name) = 0;
  // The identity of the regular file of that name, or of a standard handle that is a regular
  // file; nothing for anything else (a device, a pipe, a missing file).
  virtual std::optional<FileIdentity> IdentityOfName(const std::string& name) = 0;
  virtual std::optional<FileIdentity> IdentityOfHandle(StandardHandle handle) = 0;
  // Character output straight to a standard handle, bypassing every stream; failures are ignored
  // (used for the run-time error line and for lines that have no report stream to go to).
  virtual void WriteCharacters(StandardHandle handle, const std::string& text) = 0;
  // The directory that temporary copies go to, as the user set it ($TMPDIR on POSIX).
  virtual std::string TemporaryDirectory() = 0;
  // Whether a backslash separates the parts of a path here (Windows), so that no name holds it
  // as a character of its own: the lines on standard error then show it as typed, not doubled.
  virtual bool BackslashSeparatesPaths() { return false; }
  // The host's own words for one of its error codes (IoError::System), as its users know them:
  // strerror on POSIX.
  virtual std::string DescribeSystemError(int system_error) = 0;
  // The processors this process may run on (at least 1): what the line engine spreads its threads
  // over, so a run held to fewer cores than the machine has starts no more threads than it gets.
  virtual unsigned Processors() = 0;
  // Ends the run with exit code 255 (ProcessEnd) when the user has interrupted it, and as a stop
  // (EndOnStop) when one came from outside. Every platform operation that may take long calls
  // it; the program may call it too.
  virtual void CheckInterrupt() = 0;
  // Ends the process by `stop_signal` as that signal's default action does, once a stop's end
  // has run the exit actions and written its line, so that the parent sees the end by the signal
  // (128 + n from a shell). Returns only on a host without such an end (Windows); the stop's exit
  // code then stands for it.
  virtual void EndByStop(int stop_signal) { static_cast<void>(stop_signal); }

  ExitChain& Exits() { return exit_chain_; }
  virtual Console& HostConsole() = 0;

  // --- Files. Each gives the opened file, or no file and the failure.
  // Opens for reading at the first byte. The empty name is standard input; an input without a
  // size to trust and positions (anything but a regular file or a block device) is copied into a
  // temporary file by this opening, which reads that copy. Each opening opens the name afresh:
  // a cut opens its input once and reads that one file in all its passes, whatever becomes of the
  // name meanwhile (renamed, removed, replaced).
  virtual IoResult<std::unique_ptr<ByteFile>> OpenForReading(const std::string& name) = 0;
  // Opens for one reading from the first byte, without a copy: a standard input or named file
  // that OpenForReading would copy (a pipe, terminal or character device) comes as it is, read
  // once as it flows (IsRegular false: no size, no positions); anything else comes as
  // OpenForReading gives it. Taken instead of OpenForReading by a cut that reads its input only
  // once.
  virtual IoResult<std::unique_ptr<ByteFile>> OpenForStreaming(const std::string& name) = 0;
  // An unnamed temporary file, read and written at its own positions, that goes with the
  // process; it lies where the copy of a pipe would, and a failure to create it carries
  // IoStep::kCopyCreate, since for the user it is that copy. A write that would leave its file
  // system less than the copy's margin free fails as the copy does there (IoStep::kCopyMargin).
  virtual IoResult<std::unique_ptr<ByteFile>> CreateTemporary() = 0;
  // Opens a file for writing from its first byte, creating it when it is missing with the
  // permission bits `new_file_mode` less the umask (a POSIX host; elsewhere files have no such
  // bits). An existing file keeps its bytes, and its mode: the caller empties it (Truncate(0))
  // once it has made sure, by the opened file's Identity, that it is no file the run must keep,
  // so that a file found to be one is left exactly as it was. The empty name is standard output,
  // written from wherever it stands and never emptied.
  virtual IoResult<std::unique_ptr<ByteFile>> Create(const std::string& name,
                                                     std::uint32_t new_file_mode) = 0;
  // Opens a file for appending, creating it when it is missing (an existing file keeps its bytes).
  // Every write goes to the file's end as it stands at that write, whoever else writes to the
  // file meanwhile; reads start at the first byte, and Truncate cuts the file. Takes no lock: the
  // caller takes the one it gives around each append. A FIFO is opened for writing only, as an
  // output FIFO is: the opening waits for a reader.
  virtual IoResult<AppendingFile> OpenForAppending(const std::string& name) = 0;

 private:
  ExitChain exit_chain_;
};

}  // namespace velna
