// SPDX-License-Identifier: MIT
// What the terminal can show, decided once from the locale and the
// environment: the character set it decodes, whether it has colour and
// whether its colours follow the Linux console's rules.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "forms/render.h"

namespace forms {
namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsUtf8(std::string_view codeset) { return SameLetters(codeset, "UTF-8") || SameLetters(codeset, "UTF8"); }

// Terminals whose text has no colour: the DEC video terminals and any entry
// named for its monochrome mode.
bool Monochrome(std::string_view term) {
  constexpr std::string_view kSuffixes[] = {"-mono", "-m"};
  for (std::string_view s : kSuffixes)
    if (term.size() > s.size() && term.substr(term.size() - s.size()) == s) return true;
  const std::string_view base = term.substr(0, term.find('-'));
  constexpr std::string_view kMonochrome[] = {"vt52",  "vt100", "vt101", "vt102", "vt125", "vt131", "vt132", "vt220",
                                              "vt240", "vt320", "vt340", "vt400", "vt420", "vt510", "vt520"};
  for (std::string_view m : kMonochrome)
    if (base == m) return true;
  return false;
}

// The Linux console: TERM "linux" and the entries named after it for its
// variants ("linux-16color", "linux-vt", "linux2.6", ...).
bool LinuxConsole(std::string_view term) { return term.starts_with("linux"); }

// The character set a locale's name gives, for a locale that is named but
// not installed: "en_US.UTF-8@euro" gives "UTF-8".
std::string CodesetOfName(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view codeset = name.substr(dot + 1);
  return std::string(codeset.substr(0, codeset.find('@')));
}

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

DisplayLook LookFor(const char* codeset, const char* term, const char* no_color) {
  DisplayLook look;
  look.utf8 = codeset != nullptr && IsUtf8(codeset);
  look.colour = !(no_color != nullptr && *no_color != '\0') && !(term != nullptr && Monochrome(term));
  look.console = look.colour && term != nullptr && LinuxConsole(term);
  return look;
}

DisplayLook LookFromEnvironment() {
  // The user's character-type locale, looked up without making it the
  // process's own.
  std::string codeset;
  if (locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    codeset = ::nl_langinfo_l(CODESET, user);
    ::freelocale(user);
  } else {
    const char* name = NonEmptyEnv("LC_ALL");
    if (name == nullptr) name = NonEmptyEnv("LC_CTYPE");
    if (name == nullptr) name = NonEmptyEnv("LANG");
    if (name != nullptr) codeset = CodesetOfName(name);
  }
  return LookFor(codeset.c_str(), std::getenv("TERM"), std::getenv("NO_COLOR"));
}

}  // namespace forms
