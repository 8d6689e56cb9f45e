// SPDX-License-Identifier: MIT
// The way the terminal backend's output (output.cpp) takes a frame's bytes
// straight from the output writer (render.cpp): a frame of a few cells is
// built whole in the writer's own buffer, and is written from there rather
// than copied into the output string first.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "forms/render.h"
#include "forms/screen.h"

namespace forms {

// Takes the n > 0 bytes at `bytes`, the whole of a frame.
struct FrameSink {
  void (*take)(void* context, const char* bytes, std::size_t n);
  void* context;
};

// AppendDamage() with the cursor's move, except that a frame whose bytes all
// fit in the writer's buffer, while `out` is empty, is handed to `sink`
// instead of being added to `out`.
void AppendDamage(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal,
                  std::span<const Rect> damage, Point cursor, const FrameSink& sink);

}  // namespace forms
