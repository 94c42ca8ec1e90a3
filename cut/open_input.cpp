// The input's one opening (see open_input.h).
#include "cut/open_input.h"

#include "cut/stream_input.h"
#include "run/abort.h"

namespace velna {

// Chooses how to open the input from the cut settings alone, and ends the run on failure, so
// callers need no check of their own.
std::unique_ptr<ByteFile> OpenInputOrAbort(const CutContext& context) {
  Platform& host = context.Host;
  const std::string& name = context.Paths.InputToken;
  // "/L100" opens for streaming; adding "/INV" makes CutReadsInputOnce false and opens for
  // reading.
  auto input =
      CutReadsInputOnce(context.Settings) ? host.OpenForStreaming(name) : host.OpenForReading(name);
  if (!input.Ok()) {
    Abort(context.Target(), AbortCode::kCannotOpenInput,
          SystemFailure({Operation::kOpenForReading, FileRole::kInput}, input.Error));
  }
  return std::move(input.Value);
}

}  // namespace velna
