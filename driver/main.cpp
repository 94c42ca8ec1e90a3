// The process entry: the host's platform, one run, its exit code.
#include "driver/program_run.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  std::unique_ptr<velna::Platform> platform = velna::MakeHostPlatform(argc, argv);
  return velna::RunProgram(*platform);
}
