// The Win32 platform's own rules: error numbers, the command line's words, key codes and the
// cursor in BIOS terms, and files as the program needs them (raw, shared, spooled).
#include "platform/windows/windows_platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "driver/console_cursor.h"
#include "platform/dos_errors.h"
#include "platform/spool_margin.h"
#include "platform/windows/spool_folder.h"
#include "platform/windows/system_name.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_errors.h"
#include "tests/shared/process_runner.h"

namespace velna {
namespace {

TEST(WindowsErrorsTest, CodesBecomeTheNumbersTheProgramReports) {
  struct Row {
    DWORD Windows;
    int Dos;
  };
  for (Row row :
       {Row{ERROR_FILE_NOT_FOUND, 2}, Row{ERROR_PATH_NOT_FOUND, 3},
        Row{ERROR_TOO_MANY_OPEN_FILES, 4}, Row{ERROR_ACCESS_DENIED, 5},
        Row{ERROR_INVALID_HANDLE, 6}, Row{ERROR_NO_MORE_FILES, 18}, Row{ERROR_WRITE_PROTECT, 150},
        Row{ERROR_NOT_READY, 152}, Row{ERROR_GEN_FAILURE, 162}, Row{ERROR_HANDLE_DISK_FULL, 101},
        Row{ERROR_DISK_FULL, 101}, Row{ERROR_BROKEN_PIPE, 101}, Row{ERROR_NO_DATA, 101},
        Row{ERROR_PIPE_NOT_CONNECTED, 101}, Row{ERROR_SHARING_VIOLATION, 162},
        Row{ERROR_INVALID_NAME, 162}, Row{ERROR_OPERATION_ABORTED, 162}}) {
    EXPECT_EQ(DosErrorFromWindows(row.Windows), row.Dos) << row.Windows;
  }
  EXPECT_TRUE(IsEndOfPipe(ERROR_BROKEN_PIPE));
  EXPECT_TRUE(IsEndOfPipe(ERROR_HANDLE_EOF));
  EXPECT_FALSE(IsEndOfPipe(ERROR_NO_DATA));
}

// The lines the program builds for every host end in LF; on Windows each ends in CR LF, and a
// line that already has its CR keeps just the one.
TEST(WindowsLineEndsTest, EveryLineEndsInCrLf) {
  EXPECT_EQ(WithWindowsLineEnds("velna: cannot open x: reason\n"),
            "velna: cannot open x: reason\r\n");
  EXPECT_EQ(WithWindowsLineEnds("a\r\nb\nc"), "a\r\nb\r\nc");
  EXPECT_EQ(WithWindowsLineEnds("\n\n"), "\r\n\r\n");
  EXPECT_EQ(WithWindowsLineEnds("\r\n\r\n"), "\r\n\r\n");
  EXPECT_EQ(WithWindowsLineEnds(""), "");
}

// Only a console is written as characters; a file, a pipe, NUL and a handle that is missing or
// of another kind are no console, and a console write on them fails without harm.
TEST(WindowsConsoleTextTest, OnlyAConsoleIsAConsole) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (HANDLE handle :
       {write_end, nul, event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    EXPECT_FALSE(IsConsole(handle)) << handle;
    EXPECT_FALSE(WriteConsoleUtf8(handle, "x")) << handle;
  }
  DWORD waiting = 99;
  EXPECT_TRUE(::PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 0u) << "nothing reached the pipe";
  ::CloseHandle(event);
  ::CloseHandle(nul);
  ::CloseHandle(write_end);
  ::CloseHandle(read_end);
}

TEST(WindowsCommandLineTest, WordsAreSplitAsWindowsProgramsSplitThem) {
  struct Row {
    const wchar_t* Line;
    std::vector<std::string> Words;
  };
  for (const Row& row : std::vector<Row>{
           {L"velna.exe", {}},
           {L"", {}},
           {L"velna.exe LOG.TXT NEW.TXT /L100", {"LOG.TXT", "NEW.TXT", "/L100"}},
           {L"\"C:\\Program Files\\velna.exe\" \"My Log.txt\" /l5", {"My Log.txt", "/l5"}},
           {L"velna a\\\\\"b c\" d", {"a\\b c", "d"}},
           {L"velna \"\" out /L1", {"", "out", "/L1"}},
           {L"velna \x00E4rger.log /L1", {"\xC3\xA4rger.log", "/L1"}},
       }) {
    EXPECT_EQ(ParametersOfCommandLine(row.Line), row.Words) << WideToUtf8(row.Line);
  }
}

KEY_EVENT_RECORD Key(WORD scan, wchar_t character, WORD virtual_key = 0, BOOL down = TRUE) {
  KEY_EVENT_RECORD key = {};
  key.bKeyDown = down;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtual_key;
  key.wVirtualScanCode = scan;
  key.uChar.UnicodeChar = character;
  return key;
}

TEST(WindowsConsoleTest, KeyEventsGiveTheBiosKeyCodes) {
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x1C, L'\r', VK_RETURN)), key_code::kEnter);
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x32, L'\r', 'M')), key_code::kCtrlM);
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x01, 0x1B, VK_ESCAPE)), key_code::kEscape);
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x39, L' ', VK_SPACE)), key_code::kSpace);
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x3B, 0, VK_F1)), 0x3B00);
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x1C, L'\r', VK_RETURN, FALSE)), 0) << "a release";
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x2A, 0, VK_SHIFT)), 0) << "Shift alone";
  EXPECT_EQ(KeyCodeOfKeyEvent(Key(0x1D, 0, VK_CONTROL)), 0) << "Ctrl alone";
  EXPECT_NE(KeyCodeOfKeyEvent(Key(0, L'x')), 0) << "a key a program typed";
}

// A standard error that is no console is read in a code page; only UTF-8 and 437 itself show
// code page 437's upper half as it is meant.
TEST(WindowsConsoleTest, CodePagesGiveTheCharsetTheHelpIsWrittenIn) {
  EXPECT_EQ(CharsetOfCodePage(CP_UTF8), HostCharset::kUtf8);
  EXPECT_EQ(CharsetOfCodePage(437), HostCharset::kCp437);
  for (UINT other : {850u, 1252u, 932u, 1251u}) {
    EXPECT_EQ(CharsetOfCodePage(other), HostCharset::kAscii) << other;
  }
}

// The console's cursor is the interface's one to one; sizes outside 1 to 100 % (which a console
// does not report) are brought inside.
TEST(WindowsConsoleTest, TheConsoleCursorIsTheInterfacesCursor) {
  struct Row {
    CONSOLE_CURSOR_INFO Info;
    ConsoleCursor Cursor;
  };
  for (Row row : {Row{{25, TRUE}, {true, 25}}, Row{{100, TRUE}, {true, 100}},
                  Row{{1, TRUE}, {true, 1}}, Row{{40, FALSE}, {false, 40}},
                  Row{{0, TRUE}, {true, 1}}, Row{{250, FALSE}, {false, 100}}}) {
    EXPECT_EQ(CursorOfInfo(row.Info), row.Cursor) << row.Info.dwSize << " " << row.Info.bVisible;
    if (row.Info.dwSize >= 1 && row.Info.dwSize <= 100) {
      CONSOLE_CURSOR_INFO back = InfoOfCursor(row.Cursor);
      EXPECT_EQ(back.dwSize, row.Info.dwSize);
      EXPECT_EQ(back.bVisible, row.Info.bVisible);
    }
  }
}

class WindowsFilesTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  WindowsPlatform platform_;
};

// TMP names `folder` while it lives, and what it named before afterwards: a test that counts or
// breaks the temporary copies keeps to a folder that no other test shares.
class TemporaryFolderAs {
 public:
  explicit TemporaryFolderAs(const std::string& folder) {
    saved_length_ = ::GetEnvironmentVariableW(L"TMP", saved_, MAX_PATH + 1);
    ::SetEnvironmentVariableW(L"TMP", Utf8ToWide(folder).c_str());
  }
  ~TemporaryFolderAs() { ::SetEnvironmentVariableW(L"TMP", saved_length_ > 0 ? saved_ : nullptr); }
  TemporaryFolderAs(const TemporaryFolderAs&) = delete;
  TemporaryFolderAs& operator=(const TemporaryFolderAs&) = delete;

 private:
  wchar_t saved_[MAX_PATH + 1] = {};
  DWORD saved_length_ = 0;
};

TEST_F(WindowsFilesTest, FullPathsResolveAgainstTheCurrentDriveAndFolder) {
  wchar_t current[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, current);
  std::string here = WideToUtf8(current);
  if (here.back() == '\\') here.pop_back();
  std::string drive = here.substr(0, 2);
  EXPECT_EQ(platform_.FullPath("x.log"), here + "\\x.log");
  EXPECT_EQ(platform_.FullPath(".\\a\\..\\x.log"), here + "\\x.log");
  EXPECT_EQ(platform_.FullPath("\\root.log"), drive + "\\root.log");
  // The drive letter in upper case, however it was typed and resolved.
  EXPECT_EQ(platform_.FullPath("c:/a/b/../x.log"), "C:\\a\\x.log");
  EXPECT_EQ(platform_.FullPath("c:\\x.log"), "C:\\x.log");
  std::string lower_drive = drive;
  lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(drive[0])));
  EXPECT_EQ(platform_.FullPath(lower_drive + "x.log"), here + "\\x.log");
  EXPECT_EQ(platform_.FullPath("\\\\?\\c:\\long\\x.log"), "\\\\?\\c:\\long\\x.log")
      << "a \\\\?\\ path is the system's own, as typed";
  EXPECT_EQ(platform_.FullPath("\\\\server\\share\\x.log"), "\\\\server\\share\\x.log");
  EXPECT_EQ(platform_.FullPath("\\\\?\\C:\\long\\x.log"), "\\\\?\\C:\\long\\x.log");
  EXPECT_EQ(platform_.FullPath("NUL"), "\\\\.\\NUL");
}

// The name each opening is given: a short one as typed, a long one by its full path with the
// literal prefix (never the typed name with it), a drive-relative one by its full path, one the
// user typed with a prefix of the system's own as typed.
TEST_F(WindowsFilesTest, OpeningsGetTheFullPathWhereTheTypedNameWouldNotDo) {
  const std::string here = platform_.FullPath(".");
  const std::string drive = here.substr(0, 2);
  const std::string long_part(240, 'p');
  const std::string long_folder = "C:\\" + long_part;
  struct Row {
    std::string Typed;
    std::string Opened;
  } rows[] = {
      {"x.log", "x.log"},
      {"..\\x.log", "..\\x.log"},
      {"C:\\a\\..\\x.log", "C:\\a\\..\\x.log"},
      {"x.log.", "x.log."},
      {"NUL", "NUL"},
      {drive + "x.log", here + "\\x.log"},
      {long_folder + "\\sub\\..\\x.log", "\\\\?\\" + long_folder + "\\x.log"},
      {long_folder + "\\.\\x.log. .", "\\\\?\\" + long_folder + "\\x.log"},
      {"c:/" + long_part + "/x.log", "\\\\?\\" + long_folder + "\\x.log"},
      {"\\\\server\\share\\" + long_part + "\\..\\" + long_part + "\\x.log",
       "\\\\?\\UNC\\server\\share\\" + long_part + "\\x.log"},
      {"\\\\?\\" + long_folder + "\\..\\x.log.", "\\\\?\\" + long_folder + "\\..\\x.log."},
      {"\\\\?\\C:\\x.log.", "\\\\?\\C:\\x.log."},
      {"\\\\.\\NUL", "\\\\.\\NUL"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(WideToUtf8(SystemName(row.Typed)), row.Opened) << row.Typed;
  }
  // A short name in a long current folder is long by its full path.
  const std::string deep = dir_ / (std::string(100, 'q') + "\\" + std::string(120, 'r'));
  ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(dir_ / std::string(100, 'q')).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide("\\\\?\\" + deep).c_str(), nullptr));
  wchar_t saved[MAX_PATH + 1];
  ::GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(::SetCurrentDirectoryW(Utf8ToWide(deep).c_str()));
  std::wstring opened = SystemName("in.log.");
  ::SetCurrentDirectoryW(saved);
  EXPECT_EQ(WideToUtf8(opened), "\\\\?\\" + deep + "\\in.log");
}

// Windows refuses CREATE_ALWAYS on an existing hidden or system file unless the creation passes
// those marks (Wine does not, so a run there cannot show it): the creation always passes them.
TEST_F(WindowsFilesTest, ACreationPassesTheHiddenAndSystemMarksOfTheFileItReplaces) {
  struct Row {
    DWORD Existing;
    DWORD Passed;
  };
  const std::wstring name = Utf8ToWide(dir_ / "marked.txt");
  EXPECT_EQ(CreationAttributes(name, CREATE_ALWAYS), DWORD{FILE_ATTRIBUTE_NORMAL}) << "missing";
  testing::WriteFile(dir_ / "marked.txt", "x");
  for (Row row : {Row{FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
                  Row{FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
                  Row{FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
                  Row{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                  Row{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
                  Row{FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL}}) {
    ASSERT_TRUE(::SetFileAttributesW(name.c_str(), row.Existing));
    EXPECT_EQ(CreationAttributes(name, CREATE_ALWAYS), row.Passed) << row.Existing;
    EXPECT_EQ(CreationAttributes(name, OPEN_EXISTING), DWORD{FILE_ATTRIBUTE_NORMAL})
        << row.Existing;
  }
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFilesTest, BytesAreWrittenAndReadRawWithEverySharingMode) {
  const std::string bytes = std::string("a\nb\r\n\x1a\0c", 8);
  auto out = platform_.Create(dir_ / "raw.bin", kNewFileMode).Value;
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Write(bytes.data(), bytes.size()).Value, bytes.size());
  // Another program has the file open for writing, sharing only reading: we can still read it.
  HANDLE writer =
      ::CreateFileW(Utf8ToWide(dir_ / "raw.bin").c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(out->Close().Ok());
  auto in = platform_.OpenForReading(dir_ / "raw.bin").Value;
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Size().Value, 8);
  std::string back(16, '?');
  EXPECT_EQ(in->Read(back.data(), back.size()).Value, 8u);
  EXPECT_EQ(back.substr(0, 8), bytes);
  IoResult<std::size_t> at = in->ReadAt(5, back.data(), 16);
  EXPECT_EQ(at.Value, 3u);
  EXPECT_TRUE(at.Ok());
  EXPECT_EQ(in->Position(), 8);
  in->Close();
  ::CloseHandle(writer);

  IoResult<AppendingFile> appending = platform_.OpenForAppending(dir_ / "raw.bin");
  ASSERT_TRUE(appending.Ok());
  ASSERT_NE(appending.Value.Lock, nullptr) << "a disk file is locked around its appends";
  auto& update = appending.Value.File;
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->Truncate(5).Ok());
  EXPECT_TRUE(update->Close().Ok());
  EXPECT_EQ(testing::ReadFile(dir_ / "raw.bin"), bytes.substr(0, 5));
}

// The DOS number for the exit code, the system's code for the reason on standard error.
TEST_F(WindowsFilesTest, FailedOpeningsGiveTheirDosNumbersAndTheSystemsCodes) {
  IoResult<std::unique_ptr<ByteFile>> missing = platform_.OpenForReading(dir_ / "missing.txt");
  EXPECT_EQ(missing.Value, nullptr);
  EXPECT_EQ(missing.Error.Dos, dos::kFileNotFound);
  EXPECT_EQ(missing.Error.System, static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing.Error.Step, IoStep::kAsked);
  IoResult<std::unique_ptr<ByteFile>> nowhere =
      platform_.Create(dir_ / "no\\such\\out.txt", kNewFileMode);
  EXPECT_EQ(nowhere.Value, nullptr);
  EXPECT_EQ(nowhere.Error.Dos, dos::kPathNotFound);
  EXPECT_EQ(nowhere.Error.System, static_cast<int>(ERROR_PATH_NOT_FOUND));
  IoResult<std::unique_ptr<ByteFile>> folder = platform_.OpenForReading(dir_.Path());
  EXPECT_EQ(folder.Value, nullptr);
  EXPECT_EQ(folder.Error.Dos, dos::kAccessDenied);
  EXPECT_EQ(folder.Error.System, static_cast<int>(ERROR_ACCESS_DENIED));
}

// A name ending in a separator names a folder: it is never created as the file before it.
TEST_F(WindowsFilesTest, ANameEndingInASeparatorIsNotCreatedAsAFile) {
  for (const char* name : {"out.txt\\", "out.txt/"}) {
    std::string full = platform_.FullPath(dir_ / name);
    EXPECT_TRUE(full.ends_with('\\') || full.ends_with('/')) << full;
    IoResult<std::unique_ptr<ByteFile>> created = platform_.Create(full, kNewFileMode);
    EXPECT_EQ(created.Value, nullptr) << full;
    EXPECT_TRUE(created.Error.Failed()) << full;
    EXPECT_NE(created.Error.System, 0) << full;
    EXPECT_EQ(::GetFileAttributesW(Utf8ToWide(dir_ / "out.txt").c_str()), INVALID_FILE_ATTRIBUTES)
        << full;
  }
}

// The reasons read as one line of the system's words, in the form strerror gives on POSIX.
TEST_F(WindowsFilesTest, SystemErrorsAreDescribedInOneLineWithoutItsPeriod) {
  std::set<std::string> seen;
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                     ERROR_DISK_FULL, ERROR_NO_DATA, ERROR_SHARING_VIOLATION}) {
    std::string words = platform_.DescribeSystemError(static_cast<int>(code));
    ASSERT_FALSE(words.empty()) << code;
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << code << ": " << words;
    EXPECT_NE(words.back(), '.') << code << ": " << words;
    EXPECT_NE(words.back(), ' ') << code << ": " << words;
    EXPECT_EQ(WideToUtf8(Utf8ToWide(words)), words) << "UTF-8: " << words;
    seen.insert(words);
  }
  EXPECT_EQ(seen.size(), 6u) << "each code has its own words";
  EXPECT_FALSE(platform_.DescribeSystemError(0x2FFFFFFF).empty()) << "a code without a message";
}

// A standard output whose reader has gone: the buffered bytes fail at the flush as a full disk
// (101), and every later write fails the same way without reaching the pipe.
TEST_F(WindowsFilesTest, AWriteIntoAPipeWithoutReaderFailsAs101AndStaysFailed) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  ::CloseHandle(read_end);
  HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  {
    WindowsPlatform platform;
    auto out = platform.Create("", kNewFileMode).Value;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Write("abc", 3).Value, 3u) << "held in the buffer";
    IoError failed = out->Flush().Error;
    EXPECT_EQ(failed.Dos, dos::kDiskWriteError);
    EXPECT_NE(failed.System, 0) << "the pipe's own reason";
    IoResult<std::size_t> later = out->Write("d", 1);
    EXPECT_EQ(later.Value, 0u);
    EXPECT_EQ(later.Error.Dos, dos::kDiskWriteError);
    EXPECT_EQ(later.Error.System, failed.System) << "the first failure's reason";
    EXPECT_EQ(out->Close().Error.Dos, dos::kDiskWriteError);
  }
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(write_end);
}

// A piped standard input is taken once, by its opening, into a temporary file that the cut
// reads as often as it likes from any byte, and that is gone with the opened file.
TEST_F(WindowsFilesTest, PipedStandardInputIsSpooledOnceAndRemoved) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  const std::string data = std::string(3 << 20, 'x') + "end";
  std::thread writer([&] {
    DWORD put = 0;
    ::WriteFile(write_end, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
    ::CloseHandle(write_end);
  });
  // Other tests make and remove copies of their own at the same time in the shared folder.
  TemporaryFolderAs private_folder(dir_.Path());
  HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, read_end);
  std::size_t temporary_files_before = 0;
  {
    WindowsPlatform platform;
    auto first = platform.OpenForReading("").Value;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsRegular());
    EXPECT_EQ(first->Size().Value, static_cast<std::int64_t>(data.size()));
    std::string tail(3, '?');
    first->Seek(static_cast<std::int64_t>(data.size()) - 3);
    EXPECT_EQ(first->Read(tail.data(), 3).Value, 3u);
    EXPECT_EQ(tail, "end");
    std::string head(3, '?');
    first->Seek(0);
    EXPECT_EQ(first->Read(head.data(), 3).Value, 3u);
    EXPECT_EQ(head, "xxx") << "the copy is read again from its first byte";
    wchar_t folder[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, folder);
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW((std::wstring(folder) + L"vln*.tmp").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do ++temporary_files_before;
      while (::FindNextFileW(search, &entry));
      ::FindClose(search);
    }
    EXPECT_GE(temporary_files_before, 1u);
  }
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  writer.join();
  ::CloseHandle(read_end);
  wchar_t folder[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, folder);
  WIN32_FIND_DATAW entry;
  std::size_t after = 0;
  HANDLE search = ::FindFirstFileW((std::wstring(folder) + L"vln*.tmp").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do ++after;
    while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  EXPECT_EQ(after, temporary_files_before - 1);
}

// The reason line must say that the copy, not standard input, could not be made.
TEST_F(WindowsFilesTest, ASpoolThatCannotBeCreatedSaysSo) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  DWORD put = 0;
  ::WriteFile(write_end, "abc", 3, &put, nullptr);
  ::CloseHandle(write_end);
  TemporaryFolderAs missing_folder(dir_ / "no such folder");
  HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, read_end);
  {
    WindowsPlatform platform;
    IoResult<std::unique_ptr<ByteFile>> input = platform.OpenForReading("");
    EXPECT_EQ(input.Value, nullptr);
    EXPECT_TRUE(input.Error.Failed());
    EXPECT_NE(input.Error.System, 0);
    EXPECT_EQ(input.Error.Step, IoStep::kCopyCreate);
  }
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  ::CloseHandle(read_end);
}

// A file the run has open tells its identity by its handle, also after a rotation has moved
// another name onto it; creating keeps an existing file's bytes until the caller empties it, so a
// file found to be the input stays as it was. The platform's own temporary files tell none.
TEST_F(WindowsFilesTest, OpenFilesTellTheirIdentityAndCreatingEmptiesNothingItself) {
  testing::WriteFile(dir_ / "app.log", "the log\r\n");
  testing::WriteFile(dir_ / "app.log.1", "last week\r\n");
  auto input = platform_.OpenForReading(dir_ / "app.log").Value;
  ASSERT_NE(input, nullptr);
  auto identity = input->Identity();
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(platform_.IdentityOfName(dir_ / "app.log"), identity);
  // move app.log app.log.1, as a rotation does while the log is open.
  ASSERT_TRUE(::MoveFileExW(Utf8ToWide(dir_ / "app.log").c_str(),
                            Utf8ToWide(dir_ / "app.log.1").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(input->Identity(), identity);
  auto onto_input = platform_.Create(dir_ / "app.log.1", kNewFileMode).Value;
  ASSERT_NE(onto_input, nullptr);
  EXPECT_EQ(onto_input->Identity(), identity);
  EXPECT_TRUE(onto_input->Close().Ok());
  EXPECT_EQ(testing::ReadFile(dir_ / "app.log.1"), "the log\r\n");
  input->Close();

  testing::WriteFile(dir_ / "old.txt", "older text");
  auto old = platform_.Create(dir_ / "old.txt", kNewFileMode).Value;
  ASSERT_NE(old, nullptr);
  EXPECT_NE(old->Identity(), identity);
  EXPECT_EQ(old->Size().Value, 10);
  EXPECT_TRUE(old->Truncate(0).Ok());
  EXPECT_EQ(old->Write("new", 3).Value, 3u);
  EXPECT_TRUE(old->Close().Ok());
  EXPECT_EQ(testing::ReadFile(dir_ / "old.txt"), "new");

  // A hidden file is opened like any other, keeps its bytes until it is emptied, and its mark.
  const std::wstring hidden_name = Utf8ToWide(dir_ / "hidden.txt");
  testing::WriteFile(dir_ / "hidden.txt", "hidden");
  ASSERT_TRUE(::SetFileAttributesW(hidden_name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  auto hidden = platform_.Create(dir_ / "hidden.txt", kNewFileMode).Value;
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->Size().Value, 6);
  EXPECT_TRUE(hidden->Truncate(0).Ok());
  EXPECT_TRUE(hidden->Close().Ok());
  EXPECT_EQ(testing::ReadFile(dir_ / "hidden.txt"), "");
  EXPECT_NE(::GetFileAttributesW(hidden_name.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  ::SetFileAttributesW(hidden_name.c_str(), FILE_ATTRIBUTE_NORMAL);

  auto temporary = platform_.CreateTemporary().Value;
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->Identity(), std::nullopt);
  auto device = platform_.Create("\\\\.\\NUL", kNewFileMode).Value;
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Identity(), std::nullopt);
}

TEST_F(WindowsFilesTest, IdentitiesFollowTheFileNotTheName) {
  testing::WriteFile(dir_ / "a.log", "x");
  testing::WriteFile(dir_ / "b.log", "x");
  ASSERT_TRUE(::CreateHardLinkW(Utf8ToWide(dir_ / "link.log").c_str(),
                                Utf8ToWide(dir_ / "a.log").c_str(), nullptr));
  auto a = platform_.IdentityOfName(dir_ / "a.log");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(platform_.IdentityOfName(dir_ / "A.LOG"), a);
  EXPECT_EQ(platform_.IdentityOfName(dir_ / "link.log"), a);
  EXPECT_NE(platform_.IdentityOfName(dir_ / "b.log"), a);
  EXPECT_EQ(platform_.IdentityOfName(dir_.Path()), std::nullopt) << "a folder";
  EXPECT_EQ(platform_.IdentityOfName("\\\\.\\NUL"), std::nullopt) << "a device";
  // Wine's redirected standard handles: serial 0 on one side, the index decides.
  EXPECT_EQ((FileIdentity{0, a->Inode}), *a);
  EXPECT_NE((FileIdentity{0, a->Inode + 1}), *a);
  EXPECT_NE((FileIdentity{a->Device + 1, a->Inode}), *a);
}

// Another program's lines that come while we append stay, ours land after them; a second
// appender waits for the lock in vain but still appends; the lock keeps runs apart, never out,
// and once given back it is had at once.
TEST_F(WindowsFilesTest, AppendsLandAtTheCurrentEndUnderOneLockAndWithoutIt) {
  const std::string report = dir_ / "shared.rep";
  testing::WriteFile(report, "old\r\n");
  IoResult<AppendingFile> first = platform_.OpenForAppending(report);
  ASSERT_TRUE(first.Ok());
  ASSERT_NE(first.Value.Lock, nullptr);
  IoError taken = first.Value.Lock->Acquire();
  ASSERT_FALSE(taken.Failed()) << taken.System;
  ByteFile& ours = *first.Value.File;
  std::string start(5, '?');
  EXPECT_EQ(ours.Read(start.data(), start.size()).Value, 5u) << "reads begin at the first byte";
  EXPECT_EQ(start, "old\r\n");
  HANDLE other = ::CreateFileW(Utf8ToWide(report).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(::WriteFile(other, "other\r\n", 7, &put, nullptr));
  EXPECT_EQ(ours.Write("ours\r\n", 6).Value, 6u);
  EXPECT_TRUE(ours.Flush().Ok());

  WindowsPlatform elsewhere;
  IoResult<AppendingFile> second = elsewhere.OpenForAppending(report);
  ASSERT_TRUE(second.Ok());
  ASSERT_NE(second.Value.Lock, nullptr);
  const auto before = std::chrono::steady_clock::now();
  IoError refused = second.Value.Lock->Acquire();
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(refused.Dos, dos::kLockViolation) << refused.System;
  EXPECT_EQ(refused.System, 0) << "the wait ran out, nothing failed";
  EXPECT_GE(waited, std::chrono::seconds(kAppendLockPatienceSeconds));
  ASSERT_NE(second.Value.File, nullptr);
  EXPECT_EQ(second.Value.File->Write("late\r\n", 6).Value, 6u);
  EXPECT_TRUE(second.Value.File->Flush().Ok()) << "appends without the lock";
  ASSERT_TRUE(::WriteFile(other, "more\r\n", 6, &put, nullptr));
  EXPECT_EQ(ours.Write("again\r\n", 7).Value, 7u);
  EXPECT_TRUE(ours.Flush().Ok());

  // Given back while another waits: the waiter has it at once, not at its next look.
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Value.Lock->Release();
  });
  const auto asked = std::chrono::steady_clock::now();
  IoError had = second.Value.Lock->Acquire();
  const auto took = std::chrono::steady_clock::now() - asked;
  giver.join();
  EXPECT_FALSE(had.Failed()) << had.System;
  EXPECT_LT(took, std::chrono::seconds(kAppendLockPatienceSeconds)) << "the lock was not waited on";
  second.Value.Lock->Release();
  EXPECT_FALSE(first.Value.Lock->Acquire().Failed()) << "given back, the lock is had again";
  first.Value.Lock->Release();
  first.Value.Lock.reset();
  second.Value.Lock.reset();
  EXPECT_TRUE(second.Value.File->Close().Ok());
  EXPECT_TRUE(ours.Close().Ok());
  ::CloseHandle(other);
  EXPECT_EQ(testing::ReadFile(report), "old\r\nother\r\nours\r\nlate\r\nmore\r\nagain\r\n");

  IoResult<AppendingFile> created = elsewhere.OpenForAppending(dir_ / "new.rep");
  ASSERT_TRUE(created.Ok());
  EXPECT_TRUE(created.Value.File->Close().Ok());
  EXPECT_EQ(testing::ReadFile(dir_ / "new.rep"), "") << "a missing report is created empty";
}

// A log rotated between the count and the copy: the cut's one opening goes on reading the file it
// opened, from its first byte again, while a new opening of the name finds the new log. Wine
// renames or removes an open file only when its sharing allows it, as Windows does; a Wine that
// refuses anyway leaves nothing to test.
TEST_F(WindowsFilesTest, AnOpenedLogIsReadWhateverBecomesOfItsName) {
  const std::string log = dir_ / "app.log";
  testing::WriteFile(log, "first\r\nlog\r\n");
  IoResult<std::unique_ptr<ByteFile>> opened = platform_.OpenForReading(log);
  ASSERT_TRUE(opened.Ok());
  std::string skip(4, '?');
  EXPECT_EQ(opened.Value->Read(skip.data(), skip.size()).Value, 4u);
  if (!::MoveFileExW(Utf8ToWide(log).c_str(), Utf8ToWide(dir_ / "app.log.1").c_str(), 0)) {
    GTEST_SKIP() << "this Wine cannot rename an open file: error " << ::GetLastError();
  }
  testing::WriteFile(log, "the new log, longer than the old\r\n");
  ASSERT_TRUE(opened.Value->Seek(0).Ok());
  EXPECT_EQ(opened.Value->Size().Value, 12);
  std::string bytes(64, '?');
  EXPECT_EQ(opened.Value->Read(bytes.data(), bytes.size()).Value, 12u);
  EXPECT_EQ(bytes.substr(0, 12), "first\r\nlog\r\n");
  IoResult<std::unique_ptr<ByteFile>> fresh = platform_.OpenForReading(log);
  ASSERT_TRUE(fresh.Ok());
  EXPECT_EQ(fresh.Value->Size().Value, 34) << "another opening opens the name anew";
  opened.Value->Close();
  fresh.Value->Close();
  EXPECT_EQ(testing::ReadFile(dir_ / "app.log.1"), "first\r\nlog\r\n");
  EXPECT_EQ(testing::ReadFile(log), "the new log, longer than the old\r\n");
}

// The spool's margin is weighed on the volume of the temporary folder, as this user may fill it.
TEST_F(WindowsFilesTest, TheSpoolStopsShortOfTheTemporaryVolumesMargin) {
  std::optional<std::wstring> folder = TemporaryFolder();
  ASSERT_TRUE(folder.has_value());
  ULARGE_INTEGER free_to_us = {};
  ULARGE_INTEGER size = {};
  ASSERT_TRUE(::GetDiskFreeSpaceExW(folder->c_str(), &free_to_us, &size, nullptr));
  auto free = static_cast<std::int64_t>(free_to_us.QuadPart);
  std::int64_t margin = SpoolSafetyMargin(static_cast<std::int64_t>(size.QuadPart));
  if (free < margin + (std::int64_t{1} << 30))
    GTEST_SKIP() << "the temporary volume is nearly full";
  EXPECT_FALSE(SpoolRoomFailure(*folder, 1 << 20).Failed());
  IoError full = SpoolRoomFailure(*folder, static_cast<std::size_t>(free - margin + (1 << 20)));
  EXPECT_EQ(full.Dos, dos::kDiskWriteError);
  EXPECT_EQ(full.Step, IoStep::kCopyMargin);
  EXPECT_GT(full.SpaceLeft, free - (std::int64_t{1} << 30)) << "what the volume still has";
  EXPECT_FALSE(SpoolRoomFailure(Utf8ToWide(dir_ / "no such folder"), 1 << 20).Failed())
      << "a volume that cannot say gets no margin";
  EXPECT_EQ(platform_.TemporaryDirectory() + "\\", WideToUtf8(*folder));
}

// The line engine starts no more threads than the processors the process may use.
TEST_F(WindowsFilesTest, ProcessorsFollowTheProcesssAffinity) {
  unsigned all = platform_.Processors();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  if (std::popcount(static_cast<std::uint64_t>(system)) < 2) GTEST_SKIP() << "one processor";
  DWORD_PTR lowest = system & (~system + 1);
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest));
  unsigned held = platform_.Processors();
  ::SetProcessAffinityMask(::GetCurrentProcess(), process);
  EXPECT_EQ(held, 1u);
}

}  // namespace
}  // namespace velna
