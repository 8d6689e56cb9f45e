// SPDX-License-Identifier: MIT
// A terminal emulator's view of a program's output, for end-to-end tests:
// the bytes the program wrote to its terminal go into a libvterm terminal of
// the same size, which then tells what a person would see in every cell (the
// character and its colours, as palette numbers 0-15), where the cursor is,
// whether it is shown, which mouse and paste modes the program left on, and
// what the terminal answers to the program's queries.
// With an alternate screen it keeps the second buffer a terminal emulator
// switches to (modes 47, 1047, 1049) and back from; without one those modes
// leave the cells alone.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

class VtermScreen {
 public:
  VtermScreen(int cols, int rows, bool alternate_screen = false)
      : vt_(vterm_new(rows, cols)), cols_(cols), rows_(rows) {
    vterm_set_utf8(vt_, 1);
    // Taken as they come: libvterm's own buffer for them is small.
    vterm_output_set_callback(vt_, &VtermScreen::OnOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VtermScreen::OnTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    if (alternate_screen) vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // Feeds the bytes of `output` (everything the program has written so far)
  // that this screen has not seen yet.
  void catchUp(const std::string& output) {
    if (output.size() <= fed_) return;
    feed(std::string_view(output).substr(fed_));
    fed_ = output.size();
  }

  void feed(std::string_view bytes) {
    trackModes(bytes);
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  // What the terminal has answered since the last call, as a terminal
  // emulator sends it back to the program: the reports it was asked for
  // (DECRQM's "ESC [ ? Ps ; Pm $ y" among them), in the order asked.
  std::string takeAnswers() { return std::exchange(answers_, {}); }

  // The terminal's window changed size (as the pty did).
  void resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
    vterm_screen_flush_damage(screen_);
  }

  // Blanks every cell, as if the window had been wiped, without touching
  // the modes the program set.
  void wipe() { vterm_input_write(vt_, "\x1b[0m\x1b[2J", 8); }

  // The code point shown in a cell (0-based row and column); a blank cell
  // is U+0020.
  char32_t codePoint(int row, int col) const {
    VTermScreenCell cell = at(row, col);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }

  // `count` cells of a row from `col` as UTF-8, blanks included.
  std::string cells(int row, int col, int count) const {
    std::string out;
    for (int c = col; c < col + count && c < cols_; ++c) AppendUtf8(out, codePoint(row, c));
    return out;
  }
  // One row as UTF-8, every cell's character, trailing blanks included.
  std::string line(int row) const { return cells(row, 0, cols_); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (int row = 0; row < rows_; ++row) out.push_back(line(row));
    return out;
  }
  std::string text() const {
    std::string out;
    for (int row = 0; row < rows_; ++row) out += line(row) + "\n";
    return out;
  }
  bool contains(std::string_view utf8) const { return text().find(utf8) != std::string::npos; }
  // The row (0-based) on which `utf8` first appears, or -1.
  int rowOf(std::string_view utf8) const {
    for (int row = 0; row < rows_; ++row)
      if (line(row).find(utf8) != std::string::npos) return row;
    return -1;
  }

  // A cell's colours as palette numbers (0 black, 1 blue, ... 7 light grey,
  // 8-15 their bright forms). The terminal's default colours count as light
  // grey on black.
  int fg(int row, int col) const { return PaletteIndex(at(row, col).fg, true); }
  int bg(int row, int col) const { return PaletteIndex(at(row, col).bg, false); }

  // A cell's attributes, as these bits.
  enum Attribute { kBold = 1, kItalic = 2, kUnderline = 4, kReverse = 8, kBlink = 16, kStrike = 32 };
  int attributes(int row, int col) const {
    VTermScreenCell c = at(row, col);
    return (c.attrs.bold ? kBold : 0) | (c.attrs.italic ? kItalic : 0) | (c.attrs.underline != 0 ? kUnderline : 0) |
           (c.attrs.reverse ? kReverse : 0) | (c.attrs.blink ? kBlink : 0) | (c.attrs.strike ? kStrike : 0);
  }

  // True if a cell looks the same as a cell of `other`: the same
  // character, colours (as the terminal holds them, default or not) and
  // attributes.
  bool sameCell(int row, int col, const VtermScreen& other, int other_row, int other_col) const {
    VTermScreenCell a = at(row, col), b = other.at(other_row, other_col);
    char32_t ca = a.chars[0] == 0 ? U' ' : static_cast<char32_t>(a.chars[0]);
    char32_t cb = b.chars[0] == 0 ? U' ' : static_cast<char32_t>(b.chars[0]);
    return ca == cb && vterm_color_is_equal(&a.fg, &b.fg) && vterm_color_is_equal(&a.bg, &b.bg) &&
           attributes(row, col) == other.attributes(other_row, other_col) &&
           a.attrs.underline == b.attrs.underline;  // single, double or curly
  }
  // The cells that look different on `other`, as "N cells differ: row,col
  // ..." (the first ten), or empty if none does.
  std::string differences(const VtermScreen& other) const {
    std::string out;
    int count = 0;
    for (int row = 0; row < rows_; ++row)
      for (int col = 0; col < cols_; ++col)
        if (!sameCell(row, col, other, row, col) && ++count <= 10)
          out += std::to_string(row) + "," + std::to_string(col) + " ";
    return count == 0 ? "" : std::to_string(count) + " cells differ: " + out;
  }

  // A cell as libvterm holds it: its characters, attributes and colours
  // (default, indexed or RGB, as the program chose them).
  VTermScreenCell cell(int row, int col) const { return at(row, col); }

  // What the next character written would look like: the pen's
  // attributes (of a cell's attributes, those the pen has) and colours.
  struct Pen {
    VTermScreenCellAttrs attrs{};
    VTermColor fg{};
    VTermColor bg{};
  };
  Pen pen() const {
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue v{};
    auto flag = [&](VTermAttr a) {
      vterm_state_get_penattr(state, a, &v);
      return v.boolean != 0;
    };
    Pen p;
    p.attrs.bold = flag(VTERM_ATTR_BOLD);
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
    p.attrs.underline = static_cast<unsigned>(v.number) & 3u;
    p.attrs.italic = flag(VTERM_ATTR_ITALIC);
    p.attrs.blink = flag(VTERM_ATTR_BLINK);
    p.attrs.reverse = flag(VTERM_ATTR_REVERSE);
    p.attrs.strike = flag(VTERM_ATTR_STRIKE);
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
    p.fg = v.color;
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
    p.bg = v.color;
    return p;
  }

  struct Cursor {
    int row = 0;
    int col = 0;
  };
  Cursor cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
  }
  bool cursorVisible() const { return cursor_visible_; }
  // VTERM_PROP_MOUSE_NONE while the program asks for no mouse reports.
  int mouseMode() const { return mouse_mode_; }
  // A DEC private mode (e.g. 2004, bracketed paste) as the program last set
  // it; false if it never did.
  bool privateMode(int mode) const {
    auto it = private_modes_.find(mode);
    return it != private_modes_.end() && it->second;
  }

 private:
  VTermScreenCell at(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell;
  }

  // libvterm numbers colours in ANSI order (black, red, green, yellow, blue,
  // magenta, cyan, white); the palette's order swaps red with blue and cyan
  // with brown. The same swap maps both ways.
  int PaletteIndex(VTermColor colour, bool foreground) const {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
    static constexpr std::array<int, 8> kSwap = {0, 4, 2, 6, 1, 5, 3, 7};
    int ansi = -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
      ansi = colour.indexed.idx;
    } else {
      // An RGB colour: the palette entry it came from.
      VTermState* state = vterm_obtain_state(vt_);
      for (int i = 0; i < 16; ++i) {
        VTermColor entry{};
        vterm_state_get_palette_color(state, i, &entry);
        vterm_state_convert_color_to_rgb(state, &entry);
        if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
            entry.rgb.blue == colour.rgb.blue) {
          ansi = i;
          break;
        }
      }
    }
    if (ansi < 0 || ansi > 15) return -1;
    return kSwap[static_cast<std::size_t>(ansi & 7)] | (ansi & 8);
  }

  static int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_MOUSE) self->mouse_mode_ = value->number;
    return 1;
  }

  static void OnOutput(const char* bytes, std::size_t len, void* user) {
    static_cast<VtermScreen*>(user)->answers_.append(bytes, len);
  }

  // Follows "ESC [ ? Pm h" and "ESC [ ? Pm l" (Pm: numbers separated by
  // ';'), across calls, for the modes libvterm keeps to itself.
  void trackModes(std::string_view bytes) {
    for (char c : bytes) {
      switch (mode_state_) {
        case 0: mode_state_ = c == '\x1b' ? 1 : 0; break;
        case 1: mode_state_ = c == '[' ? 2 : (c == '\x1b' ? 1 : 0); break;
        case 2:
          if (c == '?') {
            mode_state_ = 3;
            params_.assign(1, 0);
          } else {
            mode_state_ = c == '\x1b' ? 1 : 0;
          }
          break;
        case 3:
          if (c >= '0' && c <= '9') {
            params_.back() = params_.back() * 10 + (c - '0');
            if (params_.back() > 100000) mode_state_ = 0;
          } else if (c == ';') {
            params_.push_back(0);
          } else {
            if (c == 'h' || c == 'l')
              for (int p : params_) private_modes_[p] = c == 'h';
            mode_state_ = c == '\x1b' ? 1 : 0;
          }
          break;
      }
    }
  }

  static void AppendUtf8(std::string& out, char32_t c) {
    auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int cols_;
  int rows_;
  std::size_t fed_ = 0;
  bool cursor_visible_ = true;
  int mouse_mode_ = VTERM_PROP_MOUSE_NONE;
  int mode_state_ = 0;
  std::vector<int> params_;
  std::map<int, bool> private_modes_;
  std::string answers_;
};

}  // namespace support
