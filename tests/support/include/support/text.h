// SPDX-License-Identifier: MIT
// Small helpers the tests share: files, temporary files and text for
// failure messages. Free of any test framework.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The whole of a file's bytes; empty if it cannot be read.
std::string ReadFile(const std::string& path);

// `bytes` with ESC, CR, LF and other control bytes spelled out ("\e",
// "\r", "\n", "\x07"), for a failure message.
std::string Visible(std::string_view bytes);

// A control sequence of numbers only, "ESC [ Pn ; Pn ... F", as the
// program's writer sends them: its parameters (one 0 when it has none) and
// its final byte; `end` is just past the final byte.
struct Csi {
  std::vector<int> params;
  char final = 0;
  std::size_t end = 0;
};
// The sequence at offset `at` of `bytes`, where "ESC [" starts; nullopt when
// the bytes end before its final byte or no "ESC [" stands there.
std::optional<Csi> ReadCsi(std::string_view bytes, std::size_t at);

// `text` without its trailing blanks.
std::string TrimRight(std::string text);

// A file of its own under /tmp, removed when this goes: empty, or holding
// `text` with the permission bits `mode`.
class TempFile {
 public:
  explicit TempFile(std::string_view prefix = "coldcalc-test");
  TempFile(std::string_view prefix, std::string_view text, unsigned mode = 0600);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Empty if no file could be made.
  const std::string& path() const { return path_; }
  std::string contents() const { return ReadFile(path_); }

 private:
  std::string path_;
};

// A shell script of its own under /tmp, removed when this goes: `body` run
// by `shell`, to start a program under the conditions a test needs.
class Script {
 public:
  explicit Script(std::string_view body, std::string_view shell = "/bin/sh");
  // Empty if no script could be made.
  const char* path() const { return file_.path().c_str(); }

 private:
  TempFile file_;
};

}  // namespace support
