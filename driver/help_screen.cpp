// ShowHelp: the one-screen usage text, the wait for Enter, exit code 0 (see help_screen.h).
//
// The text is 25 rows on an 80-column console: three header rows, twenty lines, a closing rule
// and the prompt. The rows are exactly 80 characters and carry no line end, because the console
// moves to the next row after the 80th column by itself; a line end there would leave an empty
// row and push the first rule off a 25-row screen.
//
// Where it goes:
//   console present   the console, inside a keyboard session (keys unechoed, one by one); then
//                     the wait for Enter and the flush
//   no console        standard error, in the host's character set, without the prompt row; no
//                     wait, since nobody could ever press Enter (a cron job or a CI run would
//                     hang), and a prompt that nothing answers would only mislead a log's reader
//   a lone "--help"   standard output, in the same form as without a console, console or not:
//                     the user asked for the text itself, to page or search it ("--help | less")
#include "driver/help_screen.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "driver/console_cursor.h"
#include "platform/console.h"
#include "platform/process_end.h"

namespace velna {
namespace {

// The version the title row shows, and "--version" prints.
constexpr std::string_view kVersion = "1.13";

constexpr std::string_view kRule =
    "--------------------------------------------------------------------------------";

// The pieces in the order they are written; items 1 and 2 fill one row together, and item 2 is
// the host's (HostRowTail).
// F7h is code page 437's "almost equal"; it stands in a literal of its own because a hex escape
// would swallow the digits after it.
constexpr std::string_view kHelpPieces[] = {
    kRule,
    "VELNA.EXE  V1.13  29.01.1996",
    {},
    kRule,
    "usage    : VELNA [infilename] [outfilename] [/TOP|/BOT] [/Sn [/BIN]] [/Ln]\r\n",
    "                 [/INV] [/REP reportfilename] [/APP]] [/?]\r\n",
    "function : extract top- or bottom-lines (top- or bottom-bytes)\r\n",
    "           from a given infile creating a new outfile \r\n",
    "           (e.g. good for limiting logfiles: extract n bottom-lines of infile).\r\n",
    "parameter: /BOT = extract from bottom (default)\r\n",
    "           /TOP = extract from top\r\n",
    "           /Sn  = size n byte    /BIN  = exact binary cut\r\n",
    "           /Ln  = n lines\r\n",
    "           /INV = turn the meaning of extract/non-extract parts\r\n",
    "           /REP reportfilename = write status to reportfile    /APP = append\r\n",
    "           /?   = this help\r\n",
    "example1 : VELNA F.TXT /S4000           save last \xF7"
    "4000 Byte\r\n",
    "example2 : VELNA F.TXT /L700            save last 700 Lines (cr-lf's)\r\n",
    "example3 : VELNA F.TXT /S100 /L8        save last \xF7"
    "100 Byte OR last 8 lines\r\n",
    "example4 : VELNA F.TXT /TOP /S4000 /BIN cut binary and save first 4000 Byte\r\n",
    "example5 : VELNA F.TXT /L10 /TOP /INV   delete first 10 lines and save the rest\r\n",
    "remark   : if outfilename is blank, output goes to standard-out\r\n",
    "           if infilename  is blank, input comes from standard-in\r\n",
    "           input and output may be redirected\r\n",
    kRule,
    "press [Enter] ...",
};

// The prompt comes last; only a console waits for its answer.
constexpr std::size_t kPromptlessPieces = std::size(kHelpPieces) - 1;
static_assert(kHelpPieces[kPromptlessPieces].starts_with("press [Enter]"));

static_assert(kHelpPieces[1].find(kVersion) == std::string_view("VELNA.EXE  V").size());

constexpr std::size_t kHostPiece = 2;
static_assert(kHelpPieces[kHostPiece].empty() && kHelpPieces[kHostPiece + 1] == kRule);

// The rest of the header row after the version: what the port runs on, in blanks up to the
// row's 80th column.
std::string HostRowTail(Platform& platform) {
  std::string tail = "  C++20 port for " + platform.HostName() + ": same options and cuts ";
  tail.resize(kRule.size() - kHelpPieces[kHostPiece - 1].size(), ' ');
  return tail;
}

[[noreturn]] void ShowHelpWithoutWait(Platform& platform, StandardHandle handle) {
  HostTextFormatter formatter(platform.HostConsole().Charset());
  std::string text;
  // The closing rule fills its row, so the formatter gives the text its last line end.
  const std::string host = HostRowTail(platform);
  for (std::size_t i = 0; i < kPromptlessPieces; ++i) {
    text += formatter.Format(i == kHostPiece ? std::string_view(host) : kHelpPieces[i]);
  }
  platform.WriteCharacters(handle, text);
  EndProcess(0);
}

}  // namespace

void ShowHelp(Platform& platform) {
  Console& console = platform.HostConsole();
  if (!console.IsPresent()) ShowHelpWithoutWait(platform, StandardHandle::kError);

  // Opened before the text is written, so keys typed meanwhile are not echoed into it; keys typed
  // before the help stay in the buffer, and an Enter among them ends the wait at once.
  KeyboardSession keyboard(console);
  // A console write gives no failure (Console::Write): there is nothing to check after it.
  const std::string host = HostRowTail(platform);
  for (std::size_t i = 0; i < std::size(kHelpPieces); ++i) {
    console.Write(i == kHostPiece ? std::string_view(host) : kHelpPieces[i]);
  }
  while (ReadKeyCode(platform) != key_code::kEnter) {
  }
  // Keys typed after Enter must not reach the next program.
  FlushKeyboard(platform);
  EndProcess(0);
}

void ShowHelpOnStandardOutput(Platform& platform) {
  ShowHelpWithoutWait(platform, StandardHandle::kOutput);
}

void ShowVersion(Platform& platform) {
  platform.WriteCharacters(StandardHandle::kOutput, "velna " + std::string(kVersion) + "\n");
  EndProcess(0);
}

}  // namespace velna
