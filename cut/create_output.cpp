// Creating the output (see create_output.h).
#include "cut/create_output.h"

#include <optional>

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
  // moment before. Only then is it emptied, and only when it holds something: ext4 takes a
  // truncation to 0 as a file being replaced and writes all its data back when it is closed,
  // which costs a fresh output as much as the copy itself. A size that cannot be had empties it.
  refuse_if_ours(OutputIdentity(platform, paths));
  auto output = platform.Create(paths.OutputToken, NewOutputMode(input));
  if (output.Ok()) {
    refuse_if_ours(output.Value->Identity());
    if (!paths.OutputToken.empty() && output.Value->IsRegular()) {
      IoResult<std::int64_t> held = output.Value->Size();
      if (!held.Ok() || held.Value > 0) output.Error = output.Value->Truncate(0).Error;
    }
  }
  if (!output.Ok()) {
    Abort(context.Target(), AbortCode::kCannotCreateOutput, SystemFailure(kCreating, output.Error));
  }
  return std::move(output.Value);
}

}  // namespace velna
