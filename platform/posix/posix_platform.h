// The platform on a POSIX host: the interface over the system's calls, and the primitives of the
// hosts' one input policy (input_spool.h) over descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_spool.h"
#include "platform/platform.h"
#include "platform/posix/posix_byte_file.h"
#include "platform/posix/posix_console.h"
#include "platform/slash_path.h"

namespace velna {

// Turns the host's descriptors into ByteFile objects and its errno failures into IoError results.
// The two calls that open an input hand this object to OpenHostInput, and the private overrides
// are the steps that policy works with; private inheritance keeps outside callers from using them
// directly. Calls that open or create a file by name check for an interrupt first, so they can
// throw ProcessEnd instead of returning an error.
class PosixPlatform final : public Platform, private InputHost {
 public:
  // Takes main's arguments; installs the interrupt handlers.
  PosixPlatform(int argc, char** argv);

  std::vector<std::string> Parameters() override { return parameters_; }
  std::string HostName() override { return "POSIX hosts"; }
  std::string FullPath(const std::string& name) override { return ExpandSlashPath(*this, name); }
  std::optional<std::string> CurrentDirectory() override;
  bool IsSymbolicLink(const std::string& path) override;
  std::optional<FileAttributes> QueryAttributes(const std::string& name) override;
  // Follows links, so a link and its target compare equal; an empty name gives nothing rather than
  // a standard handle's identity.
  std::optional<FileIdentity> IdentityOfName(const std::string& name) override;
  std::optional<FileIdentity> IdentityOfHandle(StandardHandle handle) override;
  void WriteCharacters(StandardHandle handle, const std::string& text) override;
  std::string DescribeSystemError(int system_error) override;
  unsigned Processors() override;
  std::string TemporaryDirectory() override;
  // Leaves by exception, with exit code 255 for a user interrupt, so whatever a caller holds must
  // be released by destructors, as the lock wait's timer is.
  void CheckInterrupt() override;
  // Restores the default action and unblocks the signal before raising it; otherwise a handler or
  // the thread's mask would keep it from ending the process.
  void EndByStop(int stop_signal) override;
  Console& HostConsole() override { return console_; }

  IoResult<std::unique_ptr<ByteFile>> OpenForReading(const std::string& name) override;
  IoResult<std::unique_ptr<ByteFile>> OpenForStreaming(const std::string& name) override;
  IoResult<std::unique_ptr<ByteFile>> CreateTemporary() override;
  // An empty name means standard output, which is borrowed and stays open when the returned file
  // goes.
  IoResult<std::unique_ptr<ByteFile>> Create(const std::string& name,
                                             std::uint32_t new_file_mode) override;
  // The lock comes back not yet acquired, and is null unless the name opened as a regular file.
  IoResult<AppendingFile> OpenForAppending(const std::string& name) override;

 private:
  // The input policy's primitives (input_spool.h): descriptors as its handles.
  IoResult<HostInput> OpenInputHandle(const std::string& name) override;
  std::unique_ptr<ByteFile> ReadInPlace(const HostInput& input, bool spool) override;
  std::unique_ptr<ByteFile> ReadAsFlow(const HostInput& input) override;
  // No object owns this descriptor: SpoolWriter only borrows it, so it stays open until
  // CloseHostHandle or a later owner closes it.
  IoResult<HostHandle> CreateSpoolHandle() override;
  std::unique_ptr<ByteFile> CopySource(HostHandle input) override;
  std::unique_ptr<ByteFile> SpoolWriter(HostHandle spool) override;
  IoError SpoolMarginFailure(HostHandle spool, std::int64_t bytes) override;
  void CloseHostHandle(HostHandle handle) override;

  // Leaves out argv[0]: an argc of 3 gives two entries.
  std::vector<std::string> parameters_;
  PosixConsole console_;
};

}  // namespace velna
