// Creating the output (see create_output.h).
#include "cut/create_output.h"

#include <optional>

#include "cut/create_emptied.h"
#include "cut/same_file.h"
#include "run/abort.h"

namespace velna {
namespace {

// The permission bits a new output is created with: the input's read and write bits, as cp
// gives a copy its source's, so that a cut of a log only some may read is no more readable than
// the log. A pipe or a device has none to pass on. (Standard input only ever goes to standard
// output, which the shell has made.)
std::uint32_t NewOutputMode(const ByteFile& input) {
  return input.PermissionBits().value_or(kNewFileMode) & 0666;
}

}  // namespace

std::unique_ptr<ByteFile> CreateOutputOrAbort(const CutContext& context, const ByteFile& input) {
  Platform& platform = context.Host;
  const RunPaths& paths = context.Paths;
  const auto input_identity = InputIdentity(platform, paths, input);
  std::optional<FileIdentity> report_identity;
  if (!paths.ReportToken.empty()) report_identity = platform.IdentityOfName(paths.ReportToken);
  constexpr FailedStep kCreating{Operation::kCreate, FileRole::kOutput};
  auto refuse_if_ours = [&](const std::optional<FileIdentity>& output) {
    bool destroys_input = SameFile(output, input_identity);
    if (destroys_input || SameFile(output, report_identity)) {
      Abort(context.Target(), AbortCode::kCannotCreateOutput,
            OwnFailure(kCreating, destroys_input ? Cause::kIsTheInput : Cause::kIsTheReport));
    }
  };
  // Asked by name first, so that an input the user may not write is still refused as the input;
  // then by the opened file, which is the one that would be emptied, whatever its name held a
  // moment before.
  refuse_if_ours(OutputIdentity(platform, paths));
  auto output = CreateEmptied(platform, paths.OutputToken, NewOutputMode(input),
                              [&](const ByteFile& opened) { refuse_if_ours(opened.Identity()); });
  if (!output.Ok()) {
    Abort(context.Target(), AbortCode::kCannotCreateOutput, SystemFailure(kCreating, output.Error));
  }
  return std::move(output.Value);
}

}  // namespace velna
