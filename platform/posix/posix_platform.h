// The platform on a POSIX host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_byte_file.h"
#include "platform/posix/posix_console.h"
#include "platform/slash_path.h"

namespace velna {

class PosixPlatform final : public Platform {
 public:
  // Takes main's arguments; installs the interrupt handlers.
  PosixPlatform(int argc, char** argv);

  std::vector<std::string> Parameters() override { return parameters_; }
  std::string HostName() override { return "POSIX hosts"; }
  std::string FullPath(const std::string& name) override { return ExpandSlashPath(*this, name); }
  std::optional<std::string> CurrentDirectory() override;
  bool IsSymbolicLink(const std::string& path) override;
  std::optional<FileAttributes> QueryAttributes(const std::string& name) override;
  std::optional<FileIdentity> IdentityOfName(const std::string& name) override;
  std::optional<FileIdentity> IdentityOfHandle(StandardHandle handle) override;
  void WriteCharacters(StandardHandle handle, const std::string& text) override;
  std::string DescribeSystemError(int system_error) override;
  unsigned Processors() override;
  std::string TemporaryDirectory() override;
  void CheckInterrupt() override;
  Console& HostConsole() override { return console_; }

  IoResult<std::unique_ptr<ByteFile>> OpenForReading(const std::string& name) override;
  IoResult<std::unique_ptr<ByteFile>> OpenForStreaming(const std::string& name) override;
  IoResult<std::unique_ptr<ByteFile>> CreateTemporary() override;
  IoResult<std::unique_ptr<ByteFile>> Create(const std::string& name,
                                             std::uint32_t new_file_mode) override;
  IoResult<AppendingFile> OpenForAppending(const std::string& name) override;

 private:
  // The temporary copy of a standard input or a named device or pipe, made by its opening.
  // Gives the copy's descriptor, or the failure and the step of the copy that met it.
  IoResult<int> SpooledCopy(int source_fd);
  // A reading of `fd` in place from its first byte, at a position of its own; `copy`: it is the
  // temporary copy of a pipe or device.
  std::unique_ptr<ByteFile> InPlace(int fd, PosixByteFile::Ownership ownership, bool copy);
  // Both openings for reading: what does not hold still (anything but a regular file with a size
  // to trust or a block device) is copied (`spool`) or given as it flows.
  IoResult<std::unique_ptr<ByteFile>> OpenInput(const std::string& name, bool spool);
  // A pipe, terminal or character device as it flows, read at wherever it stands.
  IoResult<std::unique_ptr<ByteFile>> OpenFlowing(int fd, PosixByteFile::Ownership ownership);

  std::vector<std::string> parameters_;
  PosixConsole console_;
};

}  // namespace velna
