// SPDX-License-Identifier: MIT
// The output writer on the Linux console: its bytes replayed under the
// console's colour rules (console_codes(4)) show every cell in the colours
// of the screen, bright backgrounds as their dark stand-ins, for every
// change from one colour pair to another and for the calculator's own
// screens, and the stand-ins keep every pair the calculator shows apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/coldcalc.h"
#include "forms/headless.h"
#include "forms/render.h"
#include "forms/runtime.h"
#include "forms/screen.h"
#include "support/headless_drive.h"
#include "support/text.h"

namespace forms {
namespace {

// The backgrounds the console is to show for the palette's, as the writer
// chose them: the dark ones as they are, dark grey as brown, the other
// bright ones as their dark half.
constexpr std::uint8_t kShownBackground[16] = {kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
                                               kBrown, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey};

// The console's colour state and screen, after console_codes(4): SGR 0
// resets, 1 sets bold, 2 half-bright, 22 normal intensity; 30-37 and 40-47
// set the colours, 39 and 49 the defaults; 90-97 set bold with the dark
// foreground (the bold stays until 22 or 0); 100-107 set the dark
// background, as 40-47 do. A cell shows the bright foreground while bold,
// and no palette colour while half-bright. Colours are kept in the
// palette's order.
class ConsoleModel {
 public:
  static constexpr int kDefault = -1, kHalfBright = -2;
  struct Shown {
    int fg = kDefault, bg = kDefault;
    bool operator==(const Shown&) const = default;
  };

  ConsoleModel(int cols, int rows, bool utf8)
      : cols_(cols), rows_(rows), utf8_(utf8), cells_(static_cast<std::size_t>(cols * rows)) {}

  void apply(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 2, bytes.size());
        if (bytes[i + 1] == '(') {
          i += 3;  // a set switch: no colour
          continue;
        }
        ASSERT_EQ(bytes[i + 1], '[');
        const std::optional<support::Csi> csi = support::ReadCsi(bytes, i);
        ASSERT_TRUE(csi.has_value()) << "a sequence cut short";
        const std::vector<int>& params = csi->params;
        const char final = csi->final;
        if (final == 'H') {
          y_ = std::max(params[0], 1) - 1;
          x_ = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
        } else if (final == 'C') {
          x_ += std::max(params[0], 1);
        } else if (final == 'm') {
          for (int p : params) sgr(p);
        } else {
          FAIL() << "unexpected sequence final byte " << final;
        }
        i = csi->end;
        continue;
      }
      if (b == '\r') {
        x_ = 0;
        ++i;
        continue;
      }
      if (b == '\n') {
        ++y_;
        ++i;
        continue;
      }
      ASSERT_GE(b, 0x20) << "control byte in text";
      i += !utf8_ || b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      ASSERT_TRUE(x_ >= 0 && x_ < cols_ && y_ >= 0 && y_ < rows_) << "text off the screen";
      cells_[static_cast<std::size_t>(y_ * cols_ + x_)] = shown();
      if (x_ < cols_ - 1) ++x_;
    }
  }

  const Shown& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * cols_ + x)]; }

 private:
  enum class Intensity { kHalf, kNormal, kBold };

  Shown shown() const {
    Shown s{fg_, bg_};
    if (intensity_ == Intensity::kHalf) s.fg = kHalfBright;
    else if (intensity_ == Intensity::kBold && fg_ >= 0) s.fg = fg_ | 8;
    return s;
  }

  void sgr(int p) {
    static const int kFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to palette
    if (p == 0) fg_ = bg_ = kDefault, intensity_ = Intensity::kNormal;
    else if (p == 1) intensity_ = Intensity::kBold;
    else if (p == 2) intensity_ = Intensity::kHalf;
    else if (p == 22) intensity_ = Intensity::kNormal;
    else if (p >= 30 && p <= 37) fg_ = kFromAnsi[p - 30];
    else if (p >= 90 && p <= 97) fg_ = kFromAnsi[p - 90], intensity_ = Intensity::kBold;
    else if (p >= 40 && p <= 47) bg_ = kFromAnsi[p - 40];
    else if (p >= 100 && p <= 107) bg_ = kFromAnsi[p - 100];
    else if (p == 39) fg_ = kDefault;
    else if (p == 49) bg_ = kDefault;
    else ADD_FAILURE() << "unexpected SGR " << p;
  }

  int cols_, rows_;
  bool utf8_;
  std::vector<Shown> cells_;
  int x_ = -1, y_ = -1;
  int fg_ = kDefault, bg_ = kDefault;
  Intensity intensity_ = Intensity::kNormal;
};

// The cells the console shows other than in the colours of `screen`
// (bright backgrounds as their stand-ins), with the first few named.
int WrongCells(const ConsoleModel& console, const Screen& screen, std::string& first) {
  int wrong = 0;
  for (int y = 0; y < screen.rows(); ++y)
    for (int x = 0; x < screen.cols(); ++x) {
      const Cell& c = screen.at(x, y);
      const ConsoleModel::Shown want{c.fg, kShownBackground[c.bg & 15]};
      const ConsoleModel::Shown got = console.at(x, y);
      if (got == want) continue;
      if (++wrong <= 3)
        first += " (" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(c.fg) + " on " +
                 std::to_string(c.bg) + " shown as " + std::to_string(got.fg) + " on " + std::to_string(got.bg) + ";";
    }
  return wrong;
}

constexpr DisplayLook kConsoleLooks[] = {{true, true, true}, {false, true, true}};

// Every change from one colour pair to another, in both character sets:
// row i holds pair i before each pair j in turn, so that the writer goes
// from every pair to every other (and back) within a row, and from row to
// row.
TEST(Console, EveryColourChangeShowsTheIntendedColours) {
  Screen s(Size{512, 256});
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      s.put(2 * j, i, Cell{'a', static_cast<std::uint8_t>(i & 15), static_cast<std::uint8_t>(i >> 4)});
      s.put(2 * j + 1, i, Cell{'b', static_cast<std::uint8_t>(j & 15), static_cast<std::uint8_t>(j >> 4)});
    }
  for (DisplayLook look : kConsoleLooks) {
    SCOPED_TRACE(look.utf8 ? "UTF-8" : "7-bit");
    ConsoleModel console(s.cols(), s.rows(), look.utf8);
    TerminalState terminal{look};
    console.apply(RenderFrame(nullptr, s, terminal));
    std::string first;
    EXPECT_EQ(WrongCells(console, s, first), 0) << first;
  }
}

// The calculator's screens as the run time draws them headless: at the
// start, with the control menu open (its Restore dimmed), with the Help
// box, with Cancel held down and with the box's OK held down.
struct Screens {
  std::vector<std::pair<std::string, Screen>> all;
};

// Where `text` starts on row y of `s`, or -1.
int Find(const Screen& s, int y, std::string_view text) {
  for (int x = 0; x + static_cast<int>(text.size()) <= s.cols(); ++x) {
    bool same = true;
    for (std::size_t k = 0; k < text.size() && same; ++k)
      same = s.at(x + static_cast<int>(k), y).ch == static_cast<unsigned char>(text[k]);
    if (same) return x;
  }
  return -1;
}

Point FindOnScreen(const Screen& s, std::string_view text) {
  for (int y = 0; y < s.rows(); ++y)
    if (const int x = Find(s, y, text); x >= 0) return Point{x, y};
  return Point{-1, -1};
}

Screens CalculatorScreens() {
  Screens out;
  HeadlessBackend b{Size{80, 25}};
  support::HeadlessDrive drive(b);
  drive.options.module = "COLDCALC";
  drive.options.console = false;
  auto keep = [&](const char* name) { b.then([&b, &out, name] { out.all.emplace_back(name, b.screen()); }); };
  drive.atFirstDisplay([&] {
    out.all.emplace_back("start", b.screen());
    // Cancel, held down and let go off it, so that it is not chosen.
    const Point cancel = FindOnScreen(b.screen(), "Cancel");
    b.press(cancel.x, cancel.y);
    keep("Cancel held down");
    b.release(0, 0);
    b.chr(' ', kModAlt);
    keep("the control menu");
    b.key(Key::Esc);
    b.chr('h', kModAlt);
    b.key(Key::Enter);
    keep("the Help box");
    // The last of the script so far: what it queues comes next.
    b.then([&b, keep] {
      const Point ok = FindOnScreen(b.screen(), "OK ]");
      b.press(ok.x, ok.y);
      keep("the box's OK held down");
      b.release(0, 0);
      b.key(Key::Esc);
    });
  });
  drive.run(coldcalc::Main);
  return out;
}

// Each screen written afresh, and each written over the one before as an
// update, shows in the intended colours; the screens are those where the
// console's rules show (the menu has a dimmed item, the held faces are
// dark grey).
TEST(Console, TheCalculatorsScreensShowTheIntendedColours) {
  const Screens screens = CalculatorScreens();
  ASSERT_EQ(screens.all.size(), 5u);
  for (std::size_t k = 1; k < screens.all.size(); ++k)
    EXPECT_FALSE(screens.all[k].second == screens.all[k - 1].second) << screens.all[k].first << ": nothing changed";
  bool dimmed = false, pressed = false;
  for (const auto& [name, s] : screens.all)
    for (int y = 0; y < s.rows(); ++y)
      for (int x = 0; x < s.cols(); ++x) {
        dimmed = dimmed || (s.at(x, y).fg == kDarkGrey && s.at(x, y).bg == kLightGrey);
        pressed = pressed || s.at(x, y).bg == kDarkGrey;
      }
  EXPECT_TRUE(dimmed) << "no dimmed item drawn";
  EXPECT_TRUE(pressed) << "no held face drawn";
  for (DisplayLook look : kConsoleLooks) {
    SCOPED_TRACE(look.utf8 ? "UTF-8" : "7-bit");
    ConsoleModel updated(80, 25, look.utf8);
    TerminalState terminal{look};
    Screen shown;
    for (const auto& [name, s] : screens.all) {
      ConsoleModel fresh(80, 25, look.utf8);
      TerminalState unknown{look};
      fresh.apply(RenderFrame(nullptr, s, unknown));
      std::string first;
      EXPECT_EQ(WrongCells(fresh, s, first), 0) << name << ", written afresh:" << first;
      updated.apply(RenderUpdate(shown, s, terminal, shown.size() != s.size()));
      first.clear();
      EXPECT_EQ(WrongCells(updated, s, first), 0) << name << ", as an update:" << first;
    }
  }
}

// No two pairs the calculator shows look the same on the console: the
// stand-ins of the bright backgrounds meet no other pair.
TEST(Console, EveryPairTheCalculatorShowsStaysApart) {
  std::set<std::pair<int, int>> pairs;
  for (const auto& [name, s] : CalculatorScreens().all)
    for (int y = 0; y < s.rows(); ++y)
      for (int x = 0; x < s.cols(); ++x) pairs.insert({s.at(x, y).fg, s.at(x, y).bg});
  std::map<std::pair<int, int>, std::pair<int, int>> shown_as;  // as shown -> the screen's pair
  for (const auto& [fg, bg] : pairs) {
    const std::uint8_t stand_in = ConsoleBackground(static_cast<std::uint8_t>(bg));
    EXPECT_EQ(stand_in, kShownBackground[bg]) << "background " << bg;
    const auto [it, added] = shown_as.emplace(std::pair<int, int>{fg, stand_in}, std::pair<int, int>{fg, bg});
    EXPECT_TRUE(added) << fg << " on " << bg << " looks like " << it->second.first << " on " << it->second.second;
  }
  EXPECT_GE(pairs.size(), 8u) << "too few pairs to tell anything";
}

}  // namespace
}  // namespace forms
