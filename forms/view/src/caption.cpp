// SPDX-License-Identifier: MIT
// Captions and their "&" access-key markers.
#include "view_impl.h"

#include <algorithm>
#include <cctype>

namespace forms {

using namespace impl;

char Caption::key() const {
  if (access < 0 || access >= static_cast<int>(text.size())) return 0;
  const unsigned char c = static_cast<unsigned char>(text[static_cast<std::size_t>(access)]);
  if (c >= 0x80 || std::isalnum(c) == 0) return 0;
  return static_cast<char>(std::tolower(c));
}

Caption ParseCaption(std::string_view caption) {
  Caption out;
  ParseCaptionInto(out, caption);
  return out;
}

void impl::ParseCaptionInto(Caption& out, std::string_view caption) {
  out.access = -1;
  if (caption.empty()) {
    // A scroll bar's, whose value changes often.
    out.text.clear();
    return;
  }
  if (caption.find('&') == std::string_view::npos) {
    // Nothing marked: the caption as it is (most readouts).
    out.text.assign(caption);
    return;
  }
  out.text.clear();
  out.text.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      // Up to the next marker in one piece.
      const std::size_t end = std::min(caption.find('&', i), caption.size());
      out.text.append(caption.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (i + 1 >= caption.size()) break;  // a final "&" marks nothing and is not shown
    if (caption[i + 1] == '&') {
      out.text.push_back('&');
    } else {
      // The first marked character is the access key; later markers are
      // dropped, their characters shown plainly.
      if (out.access < 0) out.access = static_cast<int>(out.text.size());
      out.text.push_back(caption[i + 1]);
    }
    ++i;
  }
}

}  // namespace forms
