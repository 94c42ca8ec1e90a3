// The hosts' one input policy (see input_spool.h).
#include "platform/input_spool.h"

#include <memory>

#include "platform/buffered_byte_file.h"

namespace velna {
namespace {

// The copy of `source` into a new spool: the spool's handle, or the failure and the step of the
// copy that met it (the spool is gone then).
IoResult<HostHandle> SpoolCopy(InputHost& host, HostHandle source) {
  IoResult<HostHandle> created = host.CreateSpoolHandle();
  if (!created.Ok()) {
    IoError failure = created.Error;
    failure.Step = IoStep::kCopyCreate;
    return {0, failure};
  }
  const HostHandle copy = created.Value;
  // A block as large as the read-ahead: the source's reads and the copy's writes then go
  // straight to the system, and each block is weighed against the margin before it is written.
  constexpr std::size_t kBlock = BufferedByteFile::kReadAheadSize;
  IoError failure;
  {
    std::unique_ptr<ByteFile> from = host.CopySource(source);
    std::unique_ptr<ByteFile> to = host.SpoolWriter(copy);
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
    auto note = [&failure](IoError error, IoStep step) {
      failure = error;
      failure.Step = step;
    };
    for (;;) {
      IoResult<std::size_t> got = from->Read(block.get(), kBlock);
      if (!got.Ok()) {
        note(got.Error, IoStep::kCopyRead);
        break;
      }
      if (got.Value == 0) break;
      if (IoError margin = host.SpoolMarginFailure(copy, static_cast<std::int64_t>(got.Value));
          margin.Failed()) {
        failure = margin;
        break;
      }
      if (IoResult<std::size_t> put = to->Write(block.get(), got.Value); !put.Ok()) {
        note(put.Error, IoStep::kCopyWrite);
        break;
      }
    }
    // A later failure (the flush's) replaces an earlier one.
    if (IoStatus flushed = to->Flush(); !flushed.Ok()) note(flushed.Error, IoStep::kCopyWrite);
  }
  if (failure.Failed()) {
    host.CloseHostHandle(copy);
    return {0, failure};
  }
  return {copy};
}

}  // namespace

IoResult<std::unique_ptr<ByteFile>> OpenHostInput(InputHost& host, const std::string& name,
                                                  bool spool) {
  IoResult<HostInput> opened = host.OpenInputHandle(name);
  if (!opened.Ok()) return {nullptr, opened.Error};
  const HostInput& input = opened.Value;
  switch (input.Nature) {
    case InputNature::kHoldsStill:
      return {host.ReadInPlace(input, false)};
    case InputNature::kFlows:
      if (!spool) return {host.ReadAsFlow(input)};
      break;
    case InputNature::kCopied:
      break;
  }
  IoResult<HostHandle> copy = SpoolCopy(host, input.Handle);
  if (input.Owned) host.CloseHostHandle(input.Handle);
  if (!copy.Ok()) return {nullptr, copy.Error};
  return {host.ReadInPlace({copy.Value, true, InputNature::kHoldsStill}, true)};
}

}  // namespace velna
