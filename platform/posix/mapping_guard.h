// A mapped file whose pages cannot be read: the pages show zeros instead of ending the process
// with SIGBUS, and the thread that read them learns of it.
//
// The line engine reads inputs through memory maps. A read of a page the file no longer holds
// (another process cut it shorter: truncate, a log rotation) or cannot give (a failing disk)
// raises SIGBUS, which would end the run without its report or its exit code. The guard answers
// such a fault by putting a page of zeros where the lost page was, so the read goes on, and marks
// the faulting thread; the mapping's owner asks for the mark when it ends the mapping
// (PosixByteFile::Unmap) and reads the stretch again the ordinary way, which meets the shorter
// file or the read error as every reader does. Any other SIGBUS ends the process as its default
// action does.
//
// The mark is kept where a signal handler may keep state without a program-wide variable: in the
// faulting thread's own signal mask, which the handler's return restores from its context. The
// mark blocks SIGURG, a signal the program never uses or expects (its default is to ignore it).
#pragma once

namespace velna {

// Installs the guard for the whole process; calling it again changes nothing.
void InstallMappingGuard();

// Whether the guard replaced a page for this thread since the last call; clears the mark.
bool TakeLostPageMark();

}  // namespace velna
