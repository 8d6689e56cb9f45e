// SPDX-License-Identifier: MIT
// The program as users get it: `cmake --install --strip` into a fresh prefix
// puts the hardened, stripped binary, its gzipped manual page, the copyright
// file and the changelog in place, the page formats without a warning, the
// installed binary runs; and `cpack -G DEB` makes a package whose metadata
// and contents are right and that lintian passes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Result {
  int status = -1;     // the exit status, or -1 if the command did not exit
  std::string output;  // standard output and standard error together
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result Shell(const std::string& command) {
  Result r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  if (st != -1 && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  return r;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path MakeTempDir() {
  std::string name = (fs::temp_directory_path() / "coldcalc-install-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = MakeTempDir();
    if (prefix_.empty()) return;
    install_ = Shell("env -u DESTDIR " + Quote(CMAKE_COMMAND) + " --install " + Quote(BUILD_DIR) +
                     " --strip --prefix " + Quote(prefix_.string()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!prefix_.empty()) fs::remove_all(prefix_, ignored);
  }
  void SetUp() override {
    ASSERT_FALSE(prefix_.empty()) << "no temporary directory";
    ASSERT_EQ(install_.status, 0) << install_.output;
  }

  static fs::path Program() { return prefix_ / "bin" / "coldcalc"; }
  static fs::path Page() { return prefix_ / "share" / "man" / "man1" / "coldcalc.1.gz"; }
  static fs::path Doc(const char* name) { return prefix_ / "share" / "doc" / "coldcalc" / name; }

  static inline fs::path prefix_;
  static inline Result install_;
};

// The contents of a gzip file, or "<...>" when it cannot be read.
std::string Gunzip(const fs::path& path) {
  Result r = Shell("gzip -dc " + Quote(path.string()));
  return r.status == 0 ? r.output : "<gzip -dc failed: " + r.output + ">";
}

// Every file below `dir`, relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(Installed, PutsEachFileInItsPlaceAndNothingElse) {
  EXPECT_EQ(FilesBelow(prefix_),
            (std::vector<std::string>{"bin/coldcalc", "share/doc/coldcalc/changelog.gz", "share/doc/coldcalc/copyright",
                                      "share/lintian/overrides/coldcalc", "share/man/man1/coldcalc.1.gz"}));
  EXPECT_EQ(::access(Program().c_str(), X_OK), 0) << Program() << " is not an executable file";
  EXPECT_EQ(Gunzip(Page()), ReadFile(MAN_SOURCE)) << "the installed page is not the page in man/";
}

// Compressed as `gzip -9n` does, so that two builds give the same bytes: no
// file name and no time stamp in the header, and the flag of the best
// compression.
TEST_F(Installed, PageAndChangelogAreGzippedReproducibly) {
  for (const fs::path& file : {Page(), Doc("changelog.gz")}) {
    std::string bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 10u) << file;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    EXPECT_EQ(byte(0), 0x1f) << file << " is not gzip";
    EXPECT_EQ(byte(1), 0x8b) << file << " is not gzip";
    EXPECT_EQ(byte(3) & 0x08, 0) << file << " keeps the original file name";
    EXPECT_EQ(byte(4) | byte(5) | byte(6) | byte(7), 0) << file << " carries a time stamp";
    EXPECT_EQ(byte(8), 2) << file << " is not compressed with -9";
  }
}

TEST_F(Installed, PageFormatsWithoutWarningsAndManFindsIt) {
  // The default device, and the one man uses in the C locale, which lacks
  // many special characters.
  for (const char* device : {"", " -Tascii"}) {
    Result groff = Shell("gzip -dc " + Quote(Page().string()) + " | groff -man -ww -z" + device);
    EXPECT_EQ(groff.status, 0) << device << "\n" << groff.output;
    EXPECT_EQ(groff.output, "") << "groff" << device << " warnings";
  }

  Result found = Shell("MANPATH=" + Quote((prefix_ / "share" / "man").string()) + " man -w coldcalc");
  EXPECT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(found.output, Page().string() + "\n");
}

// The copyright file in Debian's machine-readable format: one paragraph for
// every file, and the licence in full, word for word LICENSE's.
TEST_F(Installed, CopyrightFileCarriesTheLicenceInTheMachineReadableFormat) {
  std::string copyright = ReadFile(Doc("copyright"));
  EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
      << copyright;
  EXPECT_NE(copyright.find("\n\nFiles: *\nCopyright: 2026 The coldcalc developers\nLicense: MIT\n\n"),
            std::string::npos)
      << copyright;

  const std::string head = "\n\nLicense: MIT\n";
  std::size_t at = copyright.find(head);
  ASSERT_NE(at, std::string::npos) << "no licence paragraph:\n" << copyright;
  // Its text, one space in, and " ." for an empty line.
  std::string text;
  std::istringstream lines(copyright.substr(at + head.size()));
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line.starts_with(" ")) << "not part of the licence text: \"" << line << '"';
    text += (line == " ." ? "" : line.substr(1)) + "\n";
  }
  std::string license = ReadFile(LICENSE_SOURCE);
  const std::string holder = "Copyright (c) 2026 The coldcalc developers\n\n";
  std::size_t body = license.find(holder);
  ASSERT_NE(body, std::string::npos) << "LICENSE names another holder or year";
  EXPECT_EQ(text, license.substr(body + holder.size()));
}

// What dpkg-parsechangelog reads from the changelog.
std::string ChangelogField(const fs::path& changelog, const std::string& name) {
  Result r = Shell("gzip -dc " + Quote(changelog.string()) + " | dpkg-parsechangelog -l - -S " + name);
  if (r.status != 0) return "<dpkg-parsechangelog failed: " + r.output + ">";
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

TEST_F(Installed, ChangelogsLatestEntryIsThisVersionByTheMaintainer) {
  EXPECT_EQ(ChangelogField(Doc("changelog.gz"), "Version"), PROJECT_VERSION);
  EXPECT_EQ(ChangelogField(Doc("changelog.gz"), "Maintainer"), MAINTAINER);
  EXPECT_EQ(ChangelogField(Doc("changelog.gz"), "Distribution"), "unstable");
}

// The C library calls in `program` that are fortified, as the names of the
// functions (__<name>_chk) they stand for; the stack protector's
// __stack_chk_fail aside.
std::vector<std::string> FortifiedCalls(const fs::path& program) {
  Result r = Shell("readelf -W --dyn-syms " + Quote(program.string()));
  std::vector<std::string> calls;
  std::istringstream words(r.output);
  for (std::string word; words >> word;) {
    const std::size_t end = word.find("_chk@");
    if (word.starts_with("__") && end != std::string::npos && !word.starts_with("__stack_chk_fail@"))
      calls.push_back(word.substr(2, end - 2));
  }
  return calls;
}

// The installed binary as Debian's hardening wants it: a position-independent
// executable whose relocations are read-only and bound at start-up, with the
// stack protector and, in the optimised builds, fortified C library calls;
// and stripped, of the compilers' version notes too.
TEST_F(Installed, ProgramIsHardenedAndStripped) {
  auto readelf = [](const std::string& options) {
    Result r = Shell("readelf -W " + options + " " + Quote(Program().string()));
    return r.status == 0 ? r.output : "<readelf failed: " + r.output + ">";
  };
  std::string sections = readelf("--section-headers");
  EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "not stripped:\n" << sections;
  EXPECT_EQ(sections.find(".debug_"), std::string::npos) << "debugging information left:\n" << sections;
  EXPECT_EQ(sections.find(" .comment "), std::string::npos) << "compiler notes left:\n" << sections;

  if (!HARDENED) GTEST_SKIP() << "built with COLDCALC_HARDENING=OFF";
  EXPECT_NE(readelf("--file-header").find("DYN (Position-Independent Executable file)"), std::string::npos)
      << readelf("--file-header");
  EXPECT_NE(readelf("--program-headers").find("GNU_RELRO"), std::string::npos) << readelf("--program-headers");
  std::string dynamic = readelf("--dynamic");
  EXPECT_NE(dynamic.find("(FLAGS)              BIND_NOW"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("(FLAGS_1)            Flags: NOW PIE"), std::string::npos) << dynamic;

  std::string symbols = readelf("--dyn-syms");
  EXPECT_NE(symbols.find(" __stack_chk_fail@"), std::string::npos) << "no stack protector:\n" << symbols;
  const bool fortified = !FortifiedCalls(Program()).empty();
  if (FORTIFIED) EXPECT_TRUE(fortified) << "no fortified calls:\n" << symbols;
  else EXPECT_FALSE(fortified) << "fortified calls in a build that is not fortified:\n" << symbols;
}

TEST_F(Installed, InstalledProgramStartsAndEndsWithEsc) {
  support::PtySession pty;
  ASSERT_TRUE(pty.start(Program().c_str()));
  ASSERT_TRUE(pty.readUntilContains("Wind Chill Index")) << "no window";
  ASSERT_TRUE(pty.readUntilContains("48")) << "no readouts";
  pty.type("\x1b");
  auto status = pty.waitExit(10s);
  ASSERT_TRUE(status.has_value()) << "still running after Esc";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The control fields of `deb` that matter, as dpkg-deb prints them.
std::string Field(const fs::path& deb, const std::string& name) {
  Result r = Shell("dpkg-deb -f " + Quote(deb.string()) + " " + name);
  if (r.status != 0) return "<dpkg-deb failed: " + r.output + ">";
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

// The package `cpack -G DEB` makes of this build, made once for the tests
// below.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    out_ = MakeTempDir();
    if (out_.empty()) return;
    cpack_ = Shell("env -u DESTDIR " + Quote(CPACK_COMMAND) + " -G DEB --config " +
                   Quote(std::string(BUILD_DIR) + "/CPackConfig.cmake") + " -B " + Quote(out_.string()));
    for (const auto& entry : fs::directory_iterator(out_)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("coldcalc_" PROJECT_VERSION "_") && name.ends_with(".deb")) deb_ = entry.path();
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!out_.empty()) fs::remove_all(out_, ignored);
  }
  void SetUp() override {
    ASSERT_FALSE(out_.empty()) << "no temporary directory";
    ASSERT_EQ(cpack_.status, 0) << cpack_.output;
    ASSERT_FALSE(deb_.empty()) << "no coldcalc_" PROJECT_VERSION "_<arch>.deb in " << out_ << "\n" << cpack_.output;
  }

  static inline fs::path out_;
  static inline Result cpack_;
  static inline fs::path deb_;
};

TEST_F(Package, ControlFieldsNameTheMaintainerSectionDescriptionAndDependencies) {
  EXPECT_EQ(Field(deb_, "Package"), "coldcalc");
  EXPECT_EQ(Field(deb_, "Version"), PROJECT_VERSION);
  EXPECT_EQ(Field(deb_, "Section"), "utils");
  EXPECT_EQ(Field(deb_, "Priority"), "optional");
  EXPECT_EQ(Field(deb_, "Architecture") + "\n", Shell("dpkg --print-architecture").output);
  EXPECT_EQ(Field(deb_, "Maintainer"), MAINTAINER);
  EXPECT_EQ(Field(deb_, "Homepage"), "");
  // A synopsis, then a long description of whole lines.
  std::string description = Field(deb_, "Description");
  EXPECT_TRUE(description.starts_with("wind chill calculator for the terminal\n coldcalc computes the wind chill"))
      << description;
  // Filled in by dpkg-shlibdeps from what the binary links against: every
  // binary needs the C library, with a version.
  EXPECT_NE(Field(deb_, "Depends").find("libc6 (>= "), std::string::npos) << Field(deb_, "Depends");
}

TEST_F(Package, HoldsTheProgramPageLicenceChangelogAndOverrides) {
  Result contents = Shell("dpkg-deb -c " + Quote(deb_.string()));
  ASSERT_EQ(contents.status, 0) << contents.output;
  // The last word of each line is the path; directories end in '/'.
  std::vector<std::string> files;
  std::istringstream lines(contents.output);
  for (std::string line; std::getline(lines, line);) {
    std::string path = line.substr(line.rfind(' ') + 1);
    if (!path.ends_with("/")) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"./usr/bin/coldcalc", "./usr/share/doc/coldcalc/changelog.gz",
                                      "./usr/share/doc/coldcalc/copyright", "./usr/share/lintian/overrides/coldcalc",
                                      "./usr/share/man/man1/coldcalc.1.gz"}))
      << contents.output;
}

// lintian finds no error and no warning, and nothing among its information
// and pedantic tags either: the only lines are the one override, for the help
// text's spelling, which must be used, and its reason ("N:"). Showing every
// tag also shows an override that no longer matches anything
// (unused-override).
//
// One information tag is the build's and not the package's: lintian does not
// count fortified memcpy, memmove and memset, so a binary whose only
// fortified calls are those (clang fortifies no printf-like call with
// Debian's C library; the Debug and sanitizer builds fortify nothing) is
// reported as without fortified functions.
TEST_F(Package, LintianFindsNothingButTheOverride) {
  Result lintian = Shell("lintian --allow-root --fail-on error,warning --pedantic --display-info --show-overrides " +
                         Quote(deb_.string()));
  EXPECT_EQ(lintian.status, 0) << lintian.output;
  std::vector<std::string> counted = FortifiedCalls(PROGRAM_PATH);
  std::erase_if(counted, [](const std::string& f) { return f == "memcpy" || f == "memmove" || f == "memset"; });
  const std::string unfortified = "I: coldcalc: hardening-no-fortify-functions [usr/bin/coldcalc]";
  std::istringstream lines(lintian.output);
  for (std::string line; std::getline(lines, line);) {
    if (counted.empty() && line == unfortified) continue;
    EXPECT_TRUE(line.starts_with("O: ") || line.starts_with("N: ")) << line;
    EXPECT_EQ(line.find("-override"), std::string::npos) << line;
  }
  EXPECT_NE(lintian.output.find("O: coldcalc: spelling-error-in-binary calulated calculated [usr/bin/coldcalc]"),
            std::string::npos)
      << "the override for the help text is not used:\n"
      << lintian.output;
}

}  // namespace
