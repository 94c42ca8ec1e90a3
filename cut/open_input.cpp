// The input's openings (see open_input.h).
#include "cut/open_input.h"

#include "run/abort.h"

namespace velna {

std::unique_ptr<ByteFile> OpenInputOrAbort(const CutContext& context) {
  auto input = context.Host.OpenForReading(context.Paths.InputToken);
  if (!input.Ok()) {
    Abort(context.Target(), AbortCode::kCannotOpenInput,
          SystemFailure({Operation::kOpenForReading, FileRole::kInput}, input.Error));
  }
  return std::move(input.Value);
}

std::unique_ptr<ByteFile> OpenInputOnceOrAbort(const CutContext& context) {
  auto input = context.Host.OpenForStreaming(context.Paths.InputToken);
  if (!input.Ok()) {
    Abort(context.Target(), AbortCode::kCannotOpenInput,
          SystemFailure({Operation::kOpenForReading, FileRole::kInput}, input.Error));
  }
  return std::move(input.Value);
}

}  // namespace velna
