// SPDX-License-Identifier: MIT
#include "support/text.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace support {

// Helpers for reading files, picking apart or printing terminal output, and making temporary files
// and scripts that are removed with their objects. Failures show as empty values: ReadFile gives
// an empty string for a file it cannot open, and TempFile an empty path.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// There is at least one parameter, and omitted ones are 0: ESC[5;H gives {5, 0} with end at 5,
// just past the H. A sequence cut off before its final byte gives nullopt.
std::optional<Csi> ReadCsi(std::string_view bytes, std::size_t at) {
  if (at + 1 >= bytes.size() || bytes[at] != '\x1b' || bytes[at + 1] != '[') return std::nullopt;
  Csi csi;
  csi.params.push_back(0);
  std::size_t j = at + 2;
  for (; j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'); ++j) {
    if (bytes[j] == ';') {
      csi.params.push_back(0);
    } else {
      csi.params.back() = csi.params.back() * 10 + (bytes[j] - '0');
    }
  }
  if (j >= bytes.size()) return std::nullopt;
  csi.final = bytes[j];
  csi.end = j + 1;
  return csi;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable; 0x01 becomes \x01.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\x1b') {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TempFile::TempFile(std::string_view prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp writes the chosen name over the X's, hence the writable, null-terminated copy.
  int fd = ::mkstemp(name.data());
  if (fd < 0) return;
  ::close(fd);
  path_ = name.data();
}

TempFile::TempFile(std::string_view prefix, std::string_view text, unsigned mode) : TempFile(prefix) {
  if (path_.empty()) return;
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the check, because buffered text may fail to be written only now.
  out.close();
  if (!out || ::chmod(path_.c_str(), static_cast<mode_t>(mode)) != 0) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Script::Script(std::string_view body, std::string_view shell)
    : file_("coldcalc-script", "#!" + std::string(shell) + "\n" + std::string(body) + "\n", 0700) {}

}  // namespace support
