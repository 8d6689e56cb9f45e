// SPDX-License-Identifier: MIT
// The least a C++ program built and linked as coldcalc is (the same flags,
// the same shared libraries, the C++ library's allocator in use) takes in
// memory: it looks up the user's character-type locale as coldcalc does at
// start-up (its data is the machine's, not the program's), writes one byte
// to its terminal and waits for a key. The benchmark starts it in a
// pseudo-terminal as it starts coldcalc and holds coldcalc's peak memory to
// a budget above this one's, so that the budget does not depend on the
// machine's libraries, locale data, loader or kernel.
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <string>

int main() {
  // Through operator new, so that the C++ library is linked and in use.
  std::string mark(64, '.');
  if (locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    mark.assign(::nl_langinfo_l(CODESET, user));
    ::freelocale(user);
  }
  if (::write(STDOUT_FILENO, ".", 1) != 1) return 1;
  char key = 0;
  return ::read(STDIN_FILENO, &key, 1) == 1 && !mark.empty() ? 0 : 1;
}
