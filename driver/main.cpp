// The process entry: the host's platform, one run, its exit code.
#include "driver/program_run.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  velna::PosixPlatform platform(argc, argv);
  return velna::RunProgram(platform);
}
