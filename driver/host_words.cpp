// The host's habitual words (see host_words.h).
#include "driver/host_words.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "run/cut_settings.h"

namespace velna {
namespace {

// A whole count from 1 to NoLimit, in plain decimal digits; nothing else.
std::optional<std::int32_t> PlainCount(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > NoLimit) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

enum class Kind : std::uint8_t { kLines, kExactBytes, kLineBytes };

std::string OptionFor(Kind kind, std::int32_t count) {
  const std::string number = std::to_string(count);
  switch (kind) {
    case Kind::kLines:
      return "/L" + number;
    case Kind::kExactBytes:
      return "/S" + number + " /BIN";
    case Kind::kLineBytes:
      return "/S" + number;
  }
  return {};
}

struct OtherForm {
  std::string_view Option;  // as the other tool spells it
  Kind CountKind;
};

// The options of head and tail that take a count, short and long.
constexpr OtherForm kShortForms[] = {{"-n", Kind::kLines}, {"-c", Kind::kExactBytes}};
constexpr OtherForm kLongForms[] = {{"--lines", Kind::kLines}, {"--bytes", Kind::kExactBytes}};

struct SlashlessForm {
  char Letter;
  Kind CountKind;
};

constexpr SlashlessForm kSlashlessForms[] = {{'L', Kind::kLines}, {'S', Kind::kLineBytes}};

// The hint for `word`, which may take its count from `next`, the word after it.
std::string HintAt(std::string_view word, std::string_view next) {
  for (const OtherForm& form : kShortForms) {
    if (!word.starts_with(form.Option)) continue;
    const std::string_view rest = word.substr(form.Option.size());
    if (auto count = PlainCount(rest.empty() ? next : rest)) {
      return OptionFor(form.CountKind, *count);
    }
  }
  for (const OtherForm& form : kLongForms) {
    if (word == form.Option) {
      if (auto count = PlainCount(next)) return OptionFor(form.CountKind, *count);
    } else if (word.starts_with(form.Option) && word[form.Option.size()] == '=') {
      if (auto count = PlainCount(word.substr(form.Option.size() + 1))) {
        return OptionFor(form.CountKind, *count);
      }
    }
  }
  if (word.starts_with('-')) {
    if (auto count = PlainCount(word.substr(1))) return OptionFor(Kind::kLines, *count);
  }
  // A count that lost its slash; options are case-blind, so its letter is too.
  if (!word.empty()) {
    const auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word.front())));
    for (const SlashlessForm& form : kSlashlessForms) {
      if (letter != form.Letter) continue;
      if (auto count = PlainCount(word.substr(1))) return OptionFor(form.CountKind, *count);
    }
  }
  return {};
}

}  // namespace

HostRequest LoneHostRequest(const std::vector<std::string>& parameters) {
  const std::string* lone = nullptr;
  for (const std::string& parameter : parameters) {
    if (parameter.empty()) continue;
    if (lone != nullptr) return HostRequest::kNone;
    lone = &parameter;
  }
  if (lone == nullptr) return HostRequest::kNone;
  if (*lone == "--help" || *lone == "-h") return HostRequest::kHelp;
  if (*lone == "--version") return HostRequest::kVersion;
  return HostRequest::kNone;
}

std::string CountHint(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : "";
    std::string hint = HintAt(words[i], next);
    if (!hint.empty()) return hint;
  }
  return {};
}

}  // namespace velna
