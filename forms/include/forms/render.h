// The output writer: turns a screen of cells into the bytes that show it on
// a UTF-8 terminal with ANSI cursor addressing and colours. Pure: it keeps
// no state and writes nothing itself.
#pragma once

#include <cstdint>
#include <string>

#include "forms/screen.h"

namespace forms {

// The bytes that turn what the terminal shows, `previous`, into `next`.
// Without a previous frame (nullptr: the terminal's content is unknown), or
// when the sizes differ, every cell is written; otherwise only the cells that
// changed, and nothing at all when none did. A non-empty frame starts with
// an attribute reset and assumes nothing about the cursor position or the
// colours in force before it. The cursor is left wherever the last write put
// it; callers that show it place it themselves.
std::string RenderFrame(const Screen* previous, const Screen& next);

// The SGR parameter of palette colour `colour` (0-15) as foreground:
// 30-37 for the dark colours, 90-97 for the bright ones. Never bold.
int ForegroundCode(std::uint8_t colour);
// The same as background: 40-47 and 100-107.
int BackgroundCode(std::uint8_t colour);

}  // namespace forms
