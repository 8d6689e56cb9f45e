// The program as users get it: `cmake --install` into a fresh prefix puts
// the binary and its manual page in place, the page formats without a
// warning, the installed binary runs; and `cpack -G DEB` makes a package
// whose metadata and contents are right.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pty_session.h"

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
                     " --prefix " + Quote(prefix_.string()));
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
  static fs::path Page() { return prefix_ / "share" / "man" / "man1" / "coldcalc.1"; }

  static inline fs::path prefix_;
  static inline Result install_;
};

TEST_F(Installed, PutsTheProgramInBinAndThePageInMan1) {
  EXPECT_EQ(::access(Program().c_str(), X_OK), 0) << Program() << " is not an executable file";
  ASSERT_TRUE(fs::is_regular_file(Page())) << Page();
  EXPECT_EQ(ReadFile(Page()), ReadFile(MAN_SOURCE)) << "the installed page is not the page in man/";
}

TEST_F(Installed, PageFormatsWithoutWarningsAndManFindsIt) {
  // The default device, and the one man uses in the C locale, which lacks
  // many special characters.
  for (const char* device : {"", " -Tascii"}) {
    Result groff = Shell(std::string("groff -man -ww -z") + device + " " + Quote(Page().string()));
    EXPECT_EQ(groff.status, 0) << device << "\n" << groff.output;
    EXPECT_EQ(groff.output, "") << "groff" << device << " warnings";
  }

  Result found = Shell("MANPATH=" + Quote((prefix_ / "share" / "man").string()) + " man -w coldcalc");
  EXPECT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(found.output, Page().string() + "\n");
}

TEST_F(Installed, InstalledProgramStartsAndEndsWithEsc) {
  PtySession pty;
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

TEST(Package, DebHasItsMetadataTheBinaryDependenciesAndBothFiles) {
  fs::path out = MakeTempDir();
  ASSERT_FALSE(out.empty()) << "no temporary directory";
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{out};

  Result cpack = Shell("env -u DESTDIR " + Quote(CPACK_COMMAND) + " -G DEB --config " +
                       Quote(std::string(BUILD_DIR) + "/CPackConfig.cmake") + " -B " + Quote(out.string()));
  ASSERT_EQ(cpack.status, 0) << cpack.output;

  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("coldcalc_" PROJECT_VERSION "_") && name.ends_with(".deb")) deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << "no coldcalc_" PROJECT_VERSION "_<arch>.deb in " << out << "\n" << cpack.output;

  EXPECT_EQ(Field(deb, "Package"), "coldcalc");
  EXPECT_EQ(Field(deb, "Version"), PROJECT_VERSION);
  EXPECT_EQ(Field(deb, "Section"), "utils");
  EXPECT_EQ(Field(deb, "Architecture") + "\n", Shell("dpkg --print-architecture").output);
  EXPECT_NE(Field(deb, "Maintainer"), "");
  EXPECT_TRUE(Field(deb, "Description").starts_with("wind chill calculator for the terminal\n"));
  // Filled in by dpkg-shlibdeps from what the binary links against: every
  // binary needs the C library, with a version.
  EXPECT_NE(Field(deb, "Depends").find("libc6 (>= "), std::string::npos) << Field(deb, "Depends");

  Result contents = Shell("dpkg-deb -c " + Quote(deb.string()));
  ASSERT_EQ(contents.status, 0) << contents.output;
  // The last word of each line is the path; directories end in '/'.
  std::vector<std::string> files;
  std::istringstream lines(contents.output);
  for (std::string line; std::getline(lines, line);) {
    std::string path = line.substr(line.rfind(' ') + 1);
    if (!path.ends_with("/")) files.push_back(path);
  }
  EXPECT_EQ(files, (std::vector<std::string>{"./usr/bin/coldcalc", "./usr/share/man/man1/coldcalc.1"}))
      << contents.output;
}

}  // namespace
