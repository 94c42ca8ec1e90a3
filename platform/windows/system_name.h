// How a name the user typed reaches the system: its full path, and the form the system is asked
// to open. Both come from one expansion, so the file a run opens, the file its same-file guards
// look at and the path its report shows are one file at every length.
#pragma once

#include <optional>
#include <string>

namespace velna {

// The full path of a name as the system resolves it against the current drive and that drive's
// current directory ("x.log", "..\y.log", "\root.log", "D:rel.log"), with `.`, `..`, `/` and the
// last part's trailing dots and blanks resolved as the system resolves them; nothing when the
// system cannot. A name typed with "\\?\" is taken literally by the system and stays as typed.
std::optional<std::wstring> FullWidePath(const std::wstring& name);

// The name the system is asked to open for `name`. A name whose full path reaches MAX_PATH less
// the room of a short name (248 characters) is opened by that full path with the "\\?\" prefix,
// which lifts the limit but turns off the system's own parsing; the parsing has been done by
// then. A drive-relative name ("D:rel.log") is opened by its full path, since some systems (Wine)
// fault looking up a long current folder of that drive at the opening. Any other name goes as
// typed, and so does one typed with "\\?\" or "\\.\".
std::wstring SystemName(const std::string& name);

}  // namespace velna
