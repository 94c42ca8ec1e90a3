// The hosts' one input policy, over a few primitives that each host provides (InputHost).
//
// An opened input with a size and positions to trust (a regular file, a block device) is read in
// place, from its first byte at a position of its own. One that flows (a pipe, a terminal, a
// character device, a pseudo file) is given as it flows to a cut that reads it only once; every
// other cut needs it whole, positioned by byte offsets, so its opening copies it once into a
// temporary file (the spool) and gives that copy instead. The copy moves blocks of 1 MiB, weighs
// each against the free-space margin of the spool's file system before it writes it, and names
// the step that failed (creating, reading, the margin, writing), since for the user the copy is
// where the input could not be read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/byte_file.h"
#include "platform/io_error.h"

namespace velna {

// A host's handle of a file (a descriptor, a Windows HANDLE), as the policy passes it back to the
// host that made it.
using HostHandle = std::intptr_t;

// How an opened input may be read.
enum class InputNature {
  kHoldsStill,  // read in place
  kFlows,       // read as it flows by a cut that reads it once, else copied
  kCopied,      // always copied: it might never end, and the copy stops at the margin
};

// An input as the host opened it. `Owned`: the policy closes it once it is done with it (a
// standard handle belongs to whoever started us).
struct HostInput {
  HostHandle Handle = 0;
  bool Owned = false;
  InputNature Nature = InputNature::kHoldsStill;
};

// What a host does for the policy. Each byte file made of a handle takes it over when the handle
// is owned, and only borrows it otherwise.
class InputHost {
 public:
  virtual ~InputHost() = default;

  // Opens `name` ("" = standard input) for reading and says how it may be read.
  virtual IoResult<HostInput> OpenInputHandle(const std::string& name) = 0;
  // The input read in place from its first byte; `spool`: it is the temporary copy, which has
  // no identity of the user's.
  virtual std::unique_ptr<ByteFile> ReadInPlace(const HostInput& input, bool spool) = 0;
  // The input read once, as it flows.
  virtual std::unique_ptr<ByteFile> ReadAsFlow(const HostInput& input) = 0;

  // The spool's primitives. The temporary file, unnamed or deleted when it closes; its failure
  // is the host's own (the policy names the step).
  virtual IoResult<HostHandle> CreateSpoolHandle() = 0;
  // The source of the copy, read from its first byte where it has one, and the copy's writer;
  // both borrow their handles.
  virtual std::unique_ptr<ByteFile> CopySource(HostHandle input) = 0;
  virtual std::unique_ptr<ByteFile> SpoolWriter(HostHandle spool) = 0;
  // The failure of a write of `bytes` more bytes to the spool that would leave its file system
  // less than the margin free (IoStep::kCopyMargin), or none.
  virtual IoError SpoolMarginFailure(HostHandle spool, std::int64_t bytes) = 0;
  virtual void CloseHostHandle(HostHandle handle) = 0;
};

// Opens an input as the policy says: OpenForReading (`spool`) or OpenForStreaming.
IoResult<std::unique_ptr<ByteFile>> OpenHostInput(InputHost& host, const std::string& name,
                                                  bool spool);

}  // namespace velna
