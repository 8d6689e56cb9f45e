// SPDX-License-Identifier: MIT
// Decoder tables: bytes in, events out, grouped by family. Every burst of a
// row is fed whole, one byte at a time and split in two at every position,
// and must give the same events each way. After each burst the input goes
// quiet for the row's pause (kEscWait after a one-burst row, so a trailing
// ESC shows as an Esc key), told to the decoder at once and in two steps.
// A table runs with Alt sent as Latin-1 off unless it says otherwise.
#include "forms/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace forms {

// Readable events in failure messages.
void PrintTo(const Event& e, std::ostream* os) {
  if (e.type == EventType::Key) {
    *os << "Key(" << static_cast<int>(e.key.key);
    if (e.key.key == Key::Char) *os << " '" << static_cast<char>(e.key.ch) << "'";
    *os << " mods " << static_cast<int>(e.key.mods) << ")";
  } else if (e.type == EventType::Mouse) {
    *os << "Mouse(action " << static_cast<int>(e.mouse.action) << " button " << static_cast<int>(e.mouse.button)
        << " at " << e.mouse.x << "," << e.mouse.y << " mods " << static_cast<int>(e.mouse.mods) << ")";
  } else if (e.type == EventType::ModeReport) {
    *os << "ModeReport(mode " << e.report.mode << " state " << static_cast<int>(e.report.state) << ")";
  } else if (e.type == EventType::CursorReport) {
    *os << "CursorReport(row " << e.cursor.row << " col " << e.cursor.col << ")";
  } else {
    *os << "Event(type " << static_cast<int>(e.type) << ")";
  }
}

namespace {

using namespace std::string_literals;
using std::chrono::milliseconds;
using Events = std::vector<Event>;

Event K(Key k, std::uint8_t mods = kModNone) { return Event::OfKey(k, mods); }
Event C(char ch, std::uint8_t mods = kModNone) { return Event::OfChar(static_cast<std::uint8_t>(ch), mods); }
Event M(MouseAction a, MouseButton b, int x, int y, std::uint8_t mods = kModNone) {
  return Event::OfMouse(a, b, x, y, mods);
}
Event R(int mode, std::uint8_t state) { return Event::OfModeReport(mode, state); }
constexpr auto Press = MouseAction::Press;
constexpr auto Release = MouseAction::Release;
constexpr auto Drag = MouseAction::Drag;
constexpr auto Left = MouseButton::Left;
constexpr auto Middle = MouseButton::Middle;
constexpr auto Right = MouseButton::Right;
constexpr auto NoButton = MouseButton::None;
constexpr std::uint8_t kCS = kModCtrl | kModShift;
constexpr std::uint8_t kSA = kModShift | kModAlt;
constexpr std::uint8_t kAll = kModShift | kModAlt | kModCtrl;

// The input with its control and high bytes spelled as escapes.
std::string show(std::string_view bytes) {
  std::string s;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      s += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      s += hex;
    }
  }
  return s;
}

// Bytes that arrive together, then the input idle for `pause`.
struct Burst {
  std::string bytes;
  milliseconds pause;
};

struct TimedCase {
  std::vector<Burst> bursts;
  Events want;
};

struct Case {
  std::string input;
  Events want;
};

// How a burst is cut into feeds: whole, one byte at a time, or in two at
// every position; and whether its pause is told at once or in two steps.
enum class Cut { Whole, Bytes, Split };

// Whether the decoder takes U+00A0-U+00FE as Alt chords.
enum class Latin1 { Off, On };

Events decodeBursts(const std::vector<Burst>& bursts, std::size_t which, Cut cut, std::size_t at, bool halves,
                    Latin1 latin1) {
  InputDecoder d;
  d.setLatin1Alt(latin1 == Latin1::On);
  Events out;
  for (std::size_t b = 0; b < bursts.size(); ++b) {
    const std::string_view in = bursts[b].bytes;
    if (b != which || cut == Cut::Whole) {
      d.feed(in, out);
    } else if (cut == Cut::Bytes) {
      for (std::size_t i = 0; i < in.size(); ++i) d.feed(in.substr(i, 1), out);
    } else {
      d.feed(in.substr(0, at), out);
      d.feed(in.substr(at), out);
    }
    if (halves) d.idle(bursts[b].pause / 2, out);
    d.idle(bursts[b].pause, out);
  }
  return out;
}

std::string showBursts(const std::vector<Burst>& bursts) {
  std::string s;
  for (const Burst& b : bursts) s += "\"" + show(b.bytes) + "\" then " + std::to_string(b.pause.count()) + " ms; ";
  return s;
}

void checkTimed(const std::vector<TimedCase>& table, Latin1 latin1 = Latin1::Off) {
  for (const TimedCase& c : table) {
    SCOPED_TRACE(showBursts(c.bursts));
    EXPECT_EQ(decodeBursts(c.bursts, 0, Cut::Whole, 0, false, latin1), c.want) << "fed whole";
    EXPECT_EQ(decodeBursts(c.bursts, 0, Cut::Whole, 0, true, latin1), c.want) << "fed whole, pauses told in halves";
    for (std::size_t b = 0; b < c.bursts.size(); ++b) {
      EXPECT_EQ(decodeBursts(c.bursts, b, Cut::Bytes, 0, false, latin1), c.want)
          << "burst " << b << " one byte at a time";
      for (std::size_t k = 1; k < c.bursts[b].bytes.size(); ++k) {
        EXPECT_EQ(decodeBursts(c.bursts, b, Cut::Split, k, false, latin1), c.want)
            << "burst " << b << " split after byte " << k;
      }
    }
  }
}

// One burst each, then quiet for kEscWait.
void checkTable(const std::vector<Case>& table, Latin1 latin1 = Latin1::Off) {
  std::vector<TimedCase> timed;
  for (const Case& c : table) timed.push_back({{{c.input, kEscWait}}, c.want});
  checkTimed(timed, latin1);
}

TEST(DecoderKeys, PlainBytes) {
  checkTable({
      {"a", {C('a')}},
      {"Z~ ", {C('Z'), C('~'), C(' ')}},
      {"\t", {K(Key::Tab)}},
      {"\r", {K(Key::Enter)}},
      {"\n", {K(Key::Enter)}},
      {"\x7f", {K(Key::Backspace)}},
      {"\x08", {K(Key::Backspace)}},
      {"\x0c", {C('l', kModCtrl)}},
      {"\x03", {C('c', kModCtrl)}},
      {"\x01\x1a", {C('a', kModCtrl), C('z', kModCtrl)}},
      {"\x00"s, {C(' ', kModCtrl)}},
      {"\x1c\x1d\x1e\x1f", {}},
      {"\x1b", {K(Key::Esc)}},
      {"\x1b\x1b", {K(Key::Esc), K(Key::Esc)}},
      {"\x1b\x1b[A", {K(Key::Esc), K(Key::Up)}},
  });
}

TEST(DecoderKeys, CursorAndEditingKeysPerTerminal) {
  checkTable({
      // Normal cursor mode: xterm, VTE, kitty, rxvt, linux, tmux/screen.
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {K(Key::Up), K(Key::Down), K(Key::Right), K(Key::Left)}},
      {"\x1b[H\x1b[F", {K(Key::Home), K(Key::End)}},
      // Application cursor mode.
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {K(Key::Up), K(Key::Down), K(Key::Right), K(Key::Left)}},
      {"\x1bOH\x1bOF", {K(Key::Home), K(Key::End)}},
      // linux, tmux/screen Home/End; rxvt Home/End.
      {"\x1b[1~\x1b[4~", {K(Key::Home), K(Key::End)}},
      {"\x1b[7~\x1b[8~", {K(Key::Home), K(Key::End)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {K(Key::Insert), K(Key::Delete), K(Key::PgUp), K(Key::PgDn)}},
      {"\x1b[Z", {K(Key::BackTab)}},
      // Keypad in application keypad mode.
      {"\x1bOM\x1bOp\x1bOy\x1bOk", {K(Key::Enter), C('0'), C('9'), C('+')}},
  });
}

TEST(DecoderKeys, FunctionKeysPerTerminal) {
  checkTable({
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {K(Key::F1), K(Key::F2), K(Key::F3), K(Key::F4)}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {K(Key::F1), K(Key::F2), K(Key::F3), K(Key::F4)}},
      {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {K(Key::F1), K(Key::F2), K(Key::F3), K(Key::F4), K(Key::F5)}},
      {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {K(Key::F5), K(Key::F6), K(Key::F7), K(Key::F8)}},
      {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {K(Key::F9), K(Key::F10), K(Key::F11), K(Key::F12)}},
      // The gaps of the numbering are not keys.
      {"\x1b[9~\x1b[10~\x1b[16~\x1b[22~\x1b[25~x", {C('x')}},
      {"\x1b[[Fy", {C('y')}},
      // The Linux keys take one byte after ESC [ [, a digit too: what
      // follows is keys at once.
      {"\x1b[[12", {C('2')}},
  });
}

// Unmodified keys between other bytes, other sequences and their own
// modified forms.
TEST(DecoderKeys, KeysAmongOtherBytes) {
  checkTable({
      {"\x1b[Cx\x1b[C", {K(Key::Right), C('x'), K(Key::Right)}},
      {"\x1bOA\x1b", {K(Key::Up), K(Key::Esc)}},
      {"\x1b[C\x1b[1;5C\x1b[C", {K(Key::Right), K(Key::Right, kModCtrl), K(Key::Right)}},
      {"\x1bOx\x1bO5A\x1bOB", {C('8'), K(Key::Up, kModCtrl), K(Key::Down)}},
      {"\x1b[[A\x1b[A", {K(Key::F1), K(Key::Up)}},
      {"\x1b[Ix\x1b[Oy", {C('x'), C('y')}},  // focus reports
      {"\x1b[M !!\x1b[D", {M(Press, Left, 0, 0), K(Key::Left)}},
      {"\x1bO\x1b[B", {K(Key::Down)}},
      {"\x1b[\x1bOP", {K(Key::F1)}},
      {"\x1b[200~\x1b[A\x1b[201~\x1b[B", {}},
  });
  checkTable({{"\x1b[C\xc3\xa8\x1b[<0;1;1M\xc3\x88\x1bOD",
               {K(Key::Right), C('h', kModAlt), M(Press, Left, 0, 0), C('h', kSA), K(Key::Left)}}},
             Latin1::On);
}

TEST(DecoderModifiers, Parameters) {
  checkTable({
      {"\x1b[1;5C", {K(Key::Right, kModCtrl)}},
      {"\x1b[1;2A", {K(Key::Up, kModShift)}},
      {"\x1b[5;3~", {K(Key::PgUp, kModAlt)}},
      {"\x1b[1;6D", {K(Key::Left, kCS)}},
      {"\x1b[1;9B", {K(Key::Down, kModAlt)}},  // Meta
      {"\x1b[1;8H", {K(Key::Home, kAll)}},
      {"\x1b[1;16F", {K(Key::End, kAll)}},
      {"\x1b[1;1A", {K(Key::Up)}},
      {"\x1b[3;5~\x1b[24;2~", {K(Key::Delete, kModCtrl), K(Key::F12, kModShift)}},
      {"\x1b[1;2P\x1b[1;5S", {K(Key::F1, kModShift), K(Key::F4, kModCtrl)}},
      {"\x1bO5C\x1bO1;2P", {K(Key::Right, kModCtrl), K(Key::F1, kModShift)}},
  });
}

TEST(DecoderModifiers, RxvtSuffixes) {
  checkTable({
      {"\x1b[a\x1b[b\x1b[c\x1b[d",
       {K(Key::Up, kModShift), K(Key::Down, kModShift), K(Key::Right, kModShift), K(Key::Left, kModShift)}},
      {"\x1bOa\x1bOd", {K(Key::Up, kModCtrl), K(Key::Left, kModCtrl)}},
      {"\x1b[2$\x1b[7$", {K(Key::Insert, kModShift), K(Key::Home, kModShift)}},
      {"\x1b[5^\x1b[3@", {K(Key::PgUp, kModCtrl), K(Key::Delete, kCS)}},
  });
}

TEST(DecoderModifiers, AltPrefix) {
  checkTable({
      {"\033a", {C('a', kModAlt)}},
      {"\x1bX", {C('x', kSA)}},
      {"\0331\x1b \x1b.", {C('1', kModAlt), C(' ', kModAlt), C('.', kModAlt)}},
      {"\x1b\x7f", {K(Key::Backspace, kModAlt)}},
      {"\x1b\x7f\x1b\x7f", {K(Key::Backspace, kModAlt), K(Key::Backspace, kModAlt)}},
  });
}

// GNU screen sends an Esc it held back merged with the next key, so ESC and
// a control byte are two keys: Esc, then that byte as it is alone.
TEST(DecoderModifiers, EscThenAControlByteIsEscThenThatKey) {
  checkTable({
      {"\x1b\x0c", {K(Key::Esc), C('l', kModCtrl)}},
      {"\x1b\t", {K(Key::Esc), K(Key::Tab)}},
      {"\x1b\r", {K(Key::Esc), K(Key::Enter)}},
      {"\x1b\n", {K(Key::Esc), K(Key::Enter)}},
      {"\x1b\x08", {K(Key::Esc), K(Key::Backspace)}},
      {"\x1b\x00"s, {K(Key::Esc), C(' ', kModCtrl)}},
      {"\x1b\x01\x1b\x1a", {K(Key::Esc), C('a', kModCtrl), K(Key::Esc), C('z', kModCtrl)}},
      {"\x1b\x1cq", {K(Key::Esc), C('q')}},
      {"\x1b\x1b\x0c", {K(Key::Esc), K(Key::Esc), C('l', kModCtrl)}},
      {"\x1b\r\x1b", {K(Key::Esc), K(Key::Enter), K(Key::Esc)}},
      {"\x1b\t\x1b[A", {K(Key::Esc), K(Key::Tab), K(Key::Up)}},
      {"\x1b\014a", {K(Key::Esc), C('l', kModCtrl), C('a')}},
  });
  // Every control byte but ESC, against the same byte alone.
  for (int b = 0x00; b < 0x20; ++b) {
    if (b == 0x1B) continue;
    const std::string alone(1, static_cast<char>(b));
    SCOPED_TRACE(show(alone));
    InputDecoder single;
    Events want{K(Key::Esc)};
    single.feed(alone, want);
    checkTable({{"\x1b" + alone, want}});
  }
}

TEST(DecoderModifiers, BadModifiersAreDropped) {
  checkTable({
      {"\x1b[1;17Ax", {C('x')}},
      {"\x1b[1;0Ax", {C('x')}},
      {"\x1b[2;5Ax", {C('x')}},    // first parameter must be 1
      {"\x1b[24;80Rx", {C('x')}},  // a cursor position report is not F3
      {"\x1b[1;5;5Ax", {C('x')}},
      {"\x1b[5;3;1~x", {C('x')}},
      {"\x1b[~\x1b[;5~x", {C('x')}},
      {"\x1b[5;2$~x", {C('x')}},  // rxvt suffixes take no modifier ($ here is an intermediate)
      {"\x1b[123456~x", {C('x')}},
  });
}

TEST(DecoderMouse, SgrReports) {
  checkTable({
      {"\x1b[<0;1;1M", {M(Press, Left, 0, 0)}},
      {"\x1b[<0;10;5M\x1b[<0;10;5m", {M(Press, Left, 9, 4), M(Release, Left, 9, 4)}},
      {"\x1b[<1;3;4M\x1b[<2;3;4M", {M(Press, Middle, 2, 3), M(Press, Right, 2, 3)}},
      {"\x1b[<32;7;8M\x1b[<34;2;2M", {M(Drag, Left, 6, 7), M(Drag, Right, 1, 1)}},
      {"\x1b[<35;7;8M", {M(Drag, NoButton, 6, 7)}},
      {"\x1b[<64;5;5M\x1b[<65;5;6M",
       {M(MouseAction::WheelUp, NoButton, 4, 4), M(MouseAction::WheelDown, NoButton, 4, 5)}},
      {"\x1b[<66;5;5M\x1b[<67;5;5Mx", {C('x')}},
      {"\x1b[<4;1;1M\x1b[<8;1;1M\x1b[<16;1;1M",
       {M(Press, Left, 0, 0, kModShift), M(Press, Left, 0, 0, kModAlt), M(Press, Left, 0, 0, kModCtrl)}},
      {"\x1b[<30;2;2M\x1b[<81;2;3M",
       {M(Press, Right, 1, 1, kAll), M(MouseAction::WheelDown, NoButton, 1, 2, kModCtrl)}},
      {"\x1b[<0;99999;99999M", {M(Press, Left, 99998, 99998)}},
  });
}

TEST(DecoderMouse, LegacyReleaseNamesTheHeldButton) {
  checkTable({
      {"\x1b[<2;5;5M\x1b[<3;6;7m", {M(Press, Right, 4, 4), M(Release, Right, 5, 6)}},
      {"\x1b[<1;5;5M\x1b[<3;5;5M", {M(Press, Middle, 4, 4), M(Release, Middle, 4, 4)}},
      {"\x1b[<0;1;1M\x1b[<0;1;1m\x1b[<3;1;1mx", {M(Press, Left, 0, 0), M(Release, Left, 0, 0), C('x')}},
      {"\x1b[<3;6;6mx", {C('x')}},
  });
}

TEST(DecoderMouse, MalformedReportsAreDroppedWhole) {
  checkTable({
      {"\x1b[<0;0;5Mx", {C('x')}},
      {"\x1b[<0;5;0Mx", {C('x')}},
      {"\x1b[<0;5Mx", {C('x')}},
      {"\x1b[<0;5;5;5Mx", {C('x')}},
      {"\x1b[<0;123456;5Mx", {C('x')}},
      {"\x1b[<;5;5Mx", {C('x')}},
      {"\x1b[<0;5;5Xx", {C('x')}},
      {"\x1b[<128;5;5Mx", {C('x')}},
      {"\x1b[<0;5;5 Mx", {C('x')}},
      {"\x1b[<0:1;5;5Mx", {C('x')}},
      {"\x1b[0;5;5Mx", {C('x')}},  // the urxvt form with a button code below 32
  });
}

// The widest and narrowest numbers a report may carry, reports next to
// other bytes, and reports cut short by the next one.
TEST(DecoderMouse, SgrReportsAtTheEdgesOfTheirShape) {
  checkTable({
      {"\x1b[<00000;00001;00001M", {M(Press, Left, 0, 0)}},
      {"\x1b[<000000;1;1Mx", {C('x')}},
      {"\x1b[<0;1;000001Mx", {C('x')}},
      {"\x1b[<0;1;1;Mx", {C('x')}},
      {"\x1b[<0;1;Mx", {C('x')}},
      {"\x1b[<64;1;1mx", {C('x')}},  // a wheel is never released
      {"\x1b[<0;1;1Mq\x1b[<32;2;1M", {M(Press, Left, 0, 0), C('q'), M(Drag, Left, 1, 0)}},
      {"\x1b[<0;1;1\x1b[<0;2;2M", {M(Press, Left, 1, 1)}},
      {"\x1b[<0;1\x1b[A\x1b[<0;3;3m", {K(Key::Up), M(Release, Left, 2, 2)}},
  });
}

// One mouse report: the button code and the 1-based position, as each form
// sends it.
struct Report {
  int code, x, y;
};

std::string sgrForm(const std::vector<Report>& reports) {
  std::string s;
  for (const Report& r : reports) {
    s += "\x1b[<" + std::to_string(r.code) + ";" + std::to_string(r.x) + ";" + std::to_string(r.y) + "M";
  }
  return s;
}

std::string x10Form(const std::vector<Report>& reports) {
  std::string s;
  for (const Report& r : reports) {
    s += "\x1b[M";
    for (int v : {r.code, r.x, r.y}) s += static_cast<char>(v + 32);
  }
  return s;
}

std::string urxvtForm(const std::vector<Report>& reports) {
  std::string s;
  for (const Report& r : reports) {
    s += "\x1b[" + std::to_string(r.code + 32) + ";" + std::to_string(r.x) + ";" + std::to_string(r.y) + "M";
  }
  return s;
}

// The X10 form (ESC [ M and three bytes) and urxvt's (ESC [ b ; x ; y M)
// give the same events as the SGR form of the same reports. In the older
// forms every release is button code 3.
TEST(DecoderMouse, X10AndUrxvtReportsAreTheSgrEvents) {
  struct Row {
    std::vector<Report> reports;
    Events want;
  };
  const std::vector<Row> rows = {
      {{{0, 1, 1}, {3, 1, 1}}, {M(Press, Left, 0, 0), M(Release, Left, 0, 0)}},
      {{{0, 10, 5}, {3, 12, 6}}, {M(Press, Left, 9, 4), M(Release, Left, 11, 5)}},
      {{{1, 3, 4}, {2, 3, 4}, {3, 3, 4}},
       {M(Press, Middle, 2, 3), M(Press, Right, 2, 3), M(Release, Middle, 2, 3), M(Release, Right, 2, 3)}},
      {{{0, 5, 5}, {32, 6, 5}, {32, 7, 6}, {3, 7, 6}},
       {M(Press, Left, 4, 4), M(Drag, Left, 5, 4), M(Drag, Left, 6, 5), M(Release, Left, 6, 5)}},
      {{{2, 5, 5}, {34, 1, 1}}, {M(Press, Right, 4, 4), M(Drag, Right, 0, 0)}},
      {{{35, 7, 8}}, {M(Drag, NoButton, 6, 7)}},
      {{{64, 5, 5}, {65, 5, 6}}, {M(MouseAction::WheelUp, NoButton, 4, 4), M(MouseAction::WheelDown, NoButton, 4, 5)}},
      {{{4, 1, 1}, {8, 1, 1}, {16, 1, 1}},
       {M(Press, Left, 0, 0, kModShift), M(Press, Left, 0, 0, kModAlt), M(Press, Left, 0, 0, kModCtrl)}},
      {{{30, 2, 2}, {81, 2, 3}, {48, 4, 4}},
       {M(Press, Right, 1, 1, kAll), M(MouseAction::WheelDown, NoButton, 1, 2, kModCtrl),
        M(Drag, Left, 3, 3, kModCtrl)}},
      {{{0, 80, 25}, {3, 80, 25}}, {M(Press, Left, 79, 24), M(Release, Left, 79, 24)}},
      // The largest position the X10 form carries: byte 0xFF.
      {{{0, 223, 223}, {32, 223, 1}, {3, 1, 223}},
       {M(Press, Left, 222, 222), M(Drag, Left, 222, 0), M(Release, Left, 0, 222)}},
      {{{3, 4, 4}}, {}},  // a release with nothing held
  };
  for (const Row& row : rows) {
    // Between keys, too: each report consumes just its own bytes.
    Events between{C('a')};
    between.insert(between.end(), row.want.begin(), row.want.end());
    between.push_back(C('b'));
    between.insert(between.end(), row.want.begin(), row.want.end());
    between.push_back(K(Key::Enter));
    checkTable({
        {sgrForm(row.reports), row.want},
        {x10Form(row.reports), row.want},
        {urxvtForm(row.reports), row.want},
        {"a" + x10Form(row.reports) + "b" + urxvtForm(row.reports) + "\r", between},
    });
  }
}

TEST(DecoderMouse, LegacyReportsWithoutAnEventAreDroppedWhole) {
  checkTable({
      // X10: a position byte 0x20 is position 0, 0x00 xterm's mark of one
      // past the last it can send.
      {"\x1b[M  !x", {C('x')}},
      {"\x1b[M ! x", {C('x')}},
      {"\x1b[M \x00!x"s, {C('x')}},
      {"\x1b[M !\x00x"s, {C('x')}},
      {"\x1b[M\xff\x80\177b", {C('b')}},  // an extra button
      {"\x1b[Mb!!\x1b[Mc!!x", {C('x')}},  // 66, 67: the horizontal wheel
      // urxvt: b is the code + 32; x and y are 1-based.
      {"\x1b[31;5;5Mx", {C('x')}},
      {"\x1b[32;0;5Mx", {C('x')}},
      {"\x1b[32;5;0Mx", {C('x')}},
      {"\x1b[;5;5M\x1b[32;;5M\x1b[32;5;Mx", {C('x')}},
      {"\x1b[32;5Mx", {C('x')}},
      {"\x1b[32;5;5;5Mx", {C('x')}},
      {"\x1b[160;5;5Mx", {C('x')}},  // an extra button
      {"\x1b[32;5;5mx", {C('x')}},
  });
}

// A report cut short by another byte is dropped up to that byte, which
// starts anew; a half report waits.
TEST(DecoderMouse, LegacyReportsCutShort) {
  checkTable({
      {"\x1b[M\x1b[A", {K(Key::Up)}},
      {"\x1b[M !\r", {K(Key::Enter)}},
      {"\x1b[M\x00!!"s, {C(' ', kModCtrl), C('!'), C('!')}},  // only x and y may be 0x00
      {"\x1b[M \t!", {K(Key::Tab), C('!')}},
      {"\x1b[32;5\x1b[B", {K(Key::Down)}},
      {"\x1b[M !", {}},
      {"\x1b[32;5;5", {}},
  });
}

// The other sequences with the final byte M: the keypad's Enter.
TEST(DecoderMouse, TheOtherMFinalsStayKeys) {
  checkTable({
      {"\x1bOM", {K(Key::Enter)}},
      {"\x1bO2M\x1bO1;5M", {K(Key::Enter, kModShift), K(Key::Enter, kModCtrl)}},
      {"\x1b[1;5Mx", {C('x')}},
  });
}

// The terminal's answers to the queries of its private modes (DECRPM).
TEST(DecoderReports, ModeReports) {
  checkTable({
      {"\x1b[?25;1$y", {R(25, 1)}},
      {"\x1b[?1000;2$y\x1b[?1002;0$y\x1b[?1006;1$y", {R(1000, 2), R(1002, 0), R(1006, 1)}},
      {"\x1b[?2004;3$y\x1b[?1036;4$y\x1b[?1039;2$y", {R(2004, 3), R(1036, 4), R(1039, 2)}},
      {"\x1b[?99999;2$y", {R(99999, 2)}},
      {"\x1b[?0025;01$y", {R(25, 1)}},
      {"a\x1b[?1000;1$y\x1b[A\x1b[?25;2$yb", {C('a'), R(1000, 1), K(Key::Up), R(25, 2), C('b')}},
  });
}

// The answer to the device attributes query, whatever the terminal says it
// is, and nothing typed from it; only the private form is an answer.
TEST(DecoderReports, DeviceAttributes) {
  const Event da = Event::Of(EventType::Attributes);
  checkTable({
      {"\x1b[?1;2c", {da}},
      {"\x1b[?6c\x1b[?64;1;2;6;9;15;18;21;22cx", {da, da, C('x')}},
      {"\x1b[?62;c\x1b[A", {da, K(Key::Up)}},
      {"\x1b[>0;95;0cx", {C('x')}},  // the secondary attributes
  });
}

// The terminal's report of where its cursor is, asked with the private
// form only (CSI 6 n's answer, CSI row ; col R, is a key in some terminals).
TEST(DecoderReports, CursorReports) {
  checkTable({
      {"\x1b[?1;3R", {Event::OfCursorReport(1, 3)}},
      {"\x1b[?1;3;1Rx", {Event::OfCursorReport(1, 3), C('x')}},
      {"\x1b[?25;80;1R\x1b[?1;2R", {Event::OfCursorReport(25, 80), Event::OfCursorReport(1, 2)}},
      {"\x1b[?1Rx\x1b[?0;3Rx\x1b[?1;3;1;1Rx\x1b[?;3Rx", {C('x'), C('x'), C('x'), C('x')}},
  });
}

TEST(DecoderReports, OtherShapesAreDroppedWhole) {
  checkTable({
      {"\x1b[?25;5$yx", {C('x')}},
      {"\x1b[?25;99$yx", {C('x')}},
      {"\x1b[?25$yx", {C('x')}},
      {"\x1b[?25;1;1$yx", {C('x')}},
      {"\x1b[?;1$y\x1b[?25;$y\x1b[?$yx", {C('x')}},
      {"\x1b[?123456;1$yx", {C('x')}},
      {"\x1b[25;1$y\x1b[4;2$yx", {C('x')}},  // an ANSI mode's report
      {"\x1b[>25;1$y\x1b[<25;1$yx", {C('x')}},
      {"\x1b[?25;1yx", {C('x')}},
      {"\x1b[?25;1 $y\x1b[?25;1$ yx", {C('x')}},
      {"\x1b[?25;1$zx\x1b[?25;1$p", {C('x')}},  // another final; DECRQM itself
      {"\x1b[?25;1$1yx", {C('x')}},
      {"\x1b[?2:5;1$yx", {C('x')}},
      // Cut short: dropped up to the byte that cut it, which starts anew.
      {"\x1b[?25;1$\x1b[A", {K(Key::Up)}},
      {"\x1b[?25;1$\r", {K(Key::Enter)}},
      {"\x1b[?25;1$", {}},
  });
}

TEST(DecoderPaste, DroppedWhole) {
  checkTimed({
      {{{"x\x1b[200~hello\r\x1b[A\x1b[201~", kEscWait}, {"y", kEscWait}}, {C('x'), C('y')}},
      {{{"\x1b[200~\x1b[201\x1b[20~\x1b[201~", kEscWait}, {"z", kEscWait}}, {C('z')}},
      {{{"\x1b[200~\x1b\x1b[201~", kEscWait}, {"q", kEscWait}}, {C('q')}},
      {{{"\x1b[200~\x1b]0;\x07\x1b[201~", kEscWait}, {"r", kEscWait}}, {C('r')}},
  });
  checkTable({
      {"\x1b[201~a", {C('a')}},  // an end marker outside a paste
  });
}

// The bytes that arrive together with the end marker, before the input
// pauses, are the paste's: its text may carry an end marker of its own.
TEST(DecoderPaste, TheBurstThatEndsItBelongsToIt) {
  const milliseconds below = kEscWait - milliseconds(1);
  checkTimed({
      {{{"\x1b[200~text\x1b[201~\r\x1b[201~", kEscWait}}, {}},
      {{{"\x1b[200~text\x1b[201~\rmore\x1b[A", kEscWait}}, {}},
      {{{"\x1b[200~text\x1b[201~", below}, {"\r", kEscWait}}, {}},
      {{{"\x1b[200~text\x1b[201~", kEscWait}, {"\r", kEscWait}}, {K(Key::Enter)}},
      {{{"\x1b[200~text\x1b[201~\x1b", kEscWait}, {"b", kEscWait}}, {C('b')}},
      // A paste that starts again in that burst is dropped up to its own
      // end, pauses or not.
      {{{"\x1b[200~a\x1b[201~\r\x1b[200~b", kEscWait}, {"\rc\x1b[201~", kEscWait}, {"d", kEscWait}}, {C('d')}},
  });
}

// A paste whose end never comes: an Esc key pressed in it is answered, and
// silence gives it up.
TEST(DecoderPaste, OneThatNeverEndsIsGivenUp) {
  const milliseconds below = kEscWait - milliseconds(1);
  const milliseconds half = kGiveUpWait / 2;
  checkTimed({
      {{{"\x1b[200~abc", half}, {"\x1b", kEscWait}, {"\r", kEscWait}}, {K(Key::Esc), K(Key::Enter)}},
      {{{"\x1b[200~abc", half}, {"\x1b", below}, {"[A\r", kEscWait}}, {}},
      {{{"\x1b[200~abc\x1b", kEscWait}}, {K(Key::Esc)}},
      {{{"\x1b[200~abc", kGiveUpWait - milliseconds(1)}, {"\r", kEscWait}}, {}},
      {{{"\x1b[200~abc", kGiveUpWait}, {"\r", kEscWait}}, {K(Key::Enter)}},
      {{{"\x1b[200~abc\x1b[20", kGiveUpWait}, {"\x1b[A", kEscWait}}, {K(Key::Up)}},
  });
}

TEST(DecoderPaste, HundredKilobytesInRandomChunks) {
  std::mt19937 rng(20240611);
  const std::string alphabet = "\x1b[201~\x1b[200~ab\r\t\x7f\x03\xc3\xa9\x1bOP\x1b]\x07"s + "\x00"s;
  std::string body;
  while (body.size() < 100 * 1024) body += alphabet[rng() % alphabet.size()];
  for (std::size_t at; (at = body.find("\x1b[201~")) != std::string::npos;) body[at + 5] = 'x';

  const std::string before = "a\x1b[A\x1b[200~";
  const std::string input = before + body + "\x1b[201~";
  InputDecoder d;
  Events out;
  for (std::size_t pos = 0; pos < input.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 4096, input.size() - pos);
    d.feed(std::string_view(input).substr(pos, n), out);
    pos += n;
    if (pos > before.size() && pos <= before.size() + body.size()) {
      ASSERT_EQ(d.heldBytes(), 0u) << "paste bytes held after offset " << pos;
      ASSERT_EQ(d.nextWait(), input[pos - 1] == '\x1b' ? kEscWait : kGiveUpWait) << "after offset " << pos;
    }
  }
  d.idle(kEscWait, out);
  d.feed("\x1b[Bz", out);
  EXPECT_EQ(out, (Events{C('a'), K(Key::Up), K(Key::Down), C('z')}));
}

// Input made of pieces of keys, reports, pastes and strings gives the same
// events, holds the same bytes and waits the same whether it is fed whole
// or a byte at a time.
TEST(DecoderGarbage, RandomPiecesFedWholeAsByByte) {
  const std::vector<std::string> pieces = {"\x1b[C",
                                           "\x1b[",
                                           "C",
                                           "\x1bO",
                                           "A",
                                           "\x1b[<",
                                           "0",
                                           "12",
                                           "99999",
                                           "123456",
                                           ";",
                                           "M",
                                           "m",
                                           "\x1b",
                                           "x",
                                           "\t",
                                           "\xc3",
                                           "\xa8",
                                           "\x1b[200~",
                                           "\x1b[201~",
                                           "\x1bP",
                                           "\x07",
                                           "\x1b[1;5",
                                           "~",
                                           "\x1b[<0;1;1M",
                                           "\x1b[<35;80;25m",
                                           "\x1bOP",
                                           "\x1b[M",
                                           " ",
                                           "\x00"s};
  std::mt19937 rng(20240612);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    for (std::size_t n = 1 + rng() % 12; n > 0; --n) input += pieces[rng() % pieces.size()];
    SCOPED_TRACE(show(input));
    for (const Latin1 latin1 : {Latin1::Off, Latin1::On}) {
      InputDecoder whole, bytes;
      whole.setLatin1Alt(latin1 == Latin1::On);
      bytes.setLatin1Alt(latin1 == Latin1::On);
      Events fromWhole, fromBytes;
      whole.feed(input, fromWhole);
      for (char c : input) bytes.feed(std::string_view(&c, 1), fromBytes);
      ASSERT_EQ(fromWhole, fromBytes);
      ASSERT_EQ(whole.heldBytes(), bytes.heldBytes());
      ASSERT_EQ(whole.nextWait(), bytes.nextWait());
      whole.idle(kEscWait, fromWhole);
      bytes.idle(kEscWait, fromBytes);
      whole.feed("\x1b[<0;2;2Mz", fromWhole);
      bytes.feed("\x1b[<0;2;2Mz", fromBytes);
      ASSERT_EQ(fromWhole, fromBytes) << "after a pause";
    }
  }
}

TEST(DecoderGarbage, TruncatedSequencesWaitWithoutResult) {
  checkTable({
      {"\x1b[", {}},
      {"\x1b[1;5", {}},
      {"\x1bO", {}},
      {"\x1b[<0;5", {}},
      {"\x1b[M !", {}},
      {"\x1b[[", {}},
      {"\xc3", {}},
      {"\xe2\x82", {}},
  });
}

TEST(DecoderGarbage, AnInterruptingByteStartsAnew) {
  checkTable({
      {"\x1b[1;5\x1b[B", {K(Key::Down)}},
      {"\x1bO\x1bOP", {K(Key::F1)}},
      {"\x1b[<0;5\x1b[A", {K(Key::Up)}},
      {"\x1b[1;5\x1b", {K(Key::Esc)}},
      {"\x1b[[\x1b[[A", {K(Key::F1)}},
      {"\x1b[1;\t", {K(Key::Tab)}},
      {"\x1bO2\r", {K(Key::Enter)}},
  });
}

TEST(DecoderGarbage, UnknownAndMalformedSequencesAreDroppedWhole) {
  checkTable({
      {"\x1b[I\x1b[Oa", {C('a')}},  // focus in and out
      {"\x1b[?1;2$cb", {C('b')}},
      {"\x1b[1 qc", {C('c')}},
      {"\x1b[ 1~d", {C('d')}},  // parameter after an intermediate
      {"\x1b[Ee\x1b[Gf\x1bOEg", {C('e'), C('f'), C('g')}},
      {"\x1bO!h", {C('h')}},
      {"\x1b[27;5;9~i", {C('i')}},
  });
}

TEST(DecoderGarbage, TerminalStringsAreDroppedWhole) {
  checkTable({
      {"\x1b]11;rgb:0000/0000/0000\007a", {C('a')}},
      {"\x1b]0;title\x1b\\b", {C('b')}},
      {"\x1bP1$r0m\x1b\\c", {C('c')}},
      {"\x1b_Gi=1;OK\x1b\\d", {C('d')}},
      {"\x1bXsos\x1b\\\x1b^pm\007e", {C('e')}},
      {"\x1b]abc\x1b[A", {K(Key::Up)}},  // cut short: dropped
      {"\x1b]abc\x1b", {K(Key::Esc)}},
  });
}

// ESC P, ESC ], ESC _, ESC X and ESC ^ are also what Alt+Shift+P, Alt+],
// Alt+_, Alt+Shift+X and Alt+^ send. Not ended before the input pauses, they
// are those keys, and what followed them is keys too.
TEST(DecoderStrings, AnIntroducerThenKeysAndSilenceIsAnAltKey) {
  const milliseconds below = kEscWait - milliseconds(1);
  checkTimed({
      {{{"\x1bP\r", kEscWait}}, {C('p', kSA), K(Key::Enter)}},
      {{{"\x1bP", below}, {"\r", kEscWait}}, {C('p', kSA), K(Key::Enter)}},
      {{{"\x1bP", kEscWait}, {"\r", kEscWait}}, {C('p', kSA), K(Key::Enter)}},
      {{{"\x1b]\t", kEscWait}}, {C(']', kModAlt), K(Key::Tab)}},
      {{{"\x1b_ x", kEscWait}}, {C('_', kModAlt), C(' '), C('x')}},
      {{{"\x1bX", kEscWait}}, {C('x', kSA)}},
      {{{"\x1b^a", kEscWait}}, {C('^', kModAlt), C('a')}},
      {{{"\x1bP\xc3\xa9z\x03", kEscWait}}, {C('p', kSA), C('z'), C('c', kModCtrl)}},
      {{{"\x1bPa\x1b", kEscWait}}, {K(Key::Esc)}},  // cut short by an Esc key
      // Before the pause it may still end as a string.
      {{{"\x1bP1$r", below}, {"0m\x1b\\", kEscWait}, {"c", kEscWait}}, {C('c')}},
      {{{"\x1b]0;t", below}, {"\007a", kEscWait}}, {C('a')}},
  });
}

// Past kMaxSequence bytes a string is certain; it is skipped without being
// held, and given up when the input goes quiet without its end.
TEST(DecoderStrings, OneThatNeverEndsIsGivenUp) {
  const std::string open = "\x1b]" + std::string(100, 'a');
  checkTimed({
      {{{open, kGiveUpWait - milliseconds(1)}, {"\r", kEscWait}}, {}},
      {{{open, kGiveUpWait}, {"\r", kEscWait}}, {K(Key::Enter)}},
      {{{open + "\r\t", kGiveUpWait}, {"\x1b[A", kEscWait}}, {K(Key::Up)}},
      {{{open, milliseconds(10)}, {"\x1b", kEscWait}}, {K(Key::Esc)}},
      {{{open + "\x1b", kEscWait - milliseconds(1)}, {"\\x", kEscWait}}, {C('x')}},
      {{{open + "\x07", kGiveUpWait}, {"y", kEscWait}}, {C('y')}},
  });
  InputDecoder d;
  Events out;
  d.feed(open, out);
  EXPECT_EQ(d.heldBytes(), 0u);
}

TEST(DecoderGarbage, HighBytesAreDroppedNeverReadAsKeys) {
  // clang-format off
  checkTable({
      {"\xc3\251a", {C('a')}},
      {"\xe2\x82\xac!", {C('!')}},
      {"\xf0\x9f\x98\x80z", {C('z')}},
      {"\200a\377b", {C('a'), C('b')}},
      {"\303a", {C('a')}},
      {"\xe2\x82\x1b[A", {K(Key::Up)}},
      {"\xc0\xaf\xed\xa0\x80x", {C('x')}},
      {"\233A", {C('A')}},  // an 8-bit CSI is not a key
      {"\x1b\xc3\xa9x", {C('x')}},
  });
  // clang-format on
}

// Under a multiplexer an xterm may send Alt by setting the eighth bit: a
// character U+00A0-U+00FE, UTF-8 encoded, is Alt with the character 0x80
// below it.
TEST(DecoderLatin1Alt, OnTheCharactersAreAltChords) {
  checkTable(
      {
          {"\xc3\xa8", {C('h', kModAlt)}},                       // U+00E8
          {"\xc3\x88", {C('h', kSA)}},                           // U+00C8
          {"\xc2\xa0", {C(' ', kModAlt)}},                       // U+00A0
          {"\xc3\xa9", {C('i', kModAlt)}},                       // U+00E9
          {"\xc3\xb8", {C('x', kModAlt)}},                       // U+00F8
          {"\xc2\xbf", {C('?', kModAlt)}},                       // U+00BF
          {"\xc3\x80", {C('@', kModAlt)}},                       // U+00C0
          {"\xc3\x9a\xc3\x81", {C('z', kSA), C('a', kSA)}},      // U+00DA, U+00C1
          {"\xc3\x9b\xc3\x8f", {C('[', kModAlt), C('o', kSA)}},  // U+00DB, U+00CF: not ESC [ or ESC O
          {"\xc3\xbe", {C('~', kModAlt)}},                       // U+00FE
          {"a\xc3\xa8\x1b[A\xc3\xa8", {C('a'), C('h', kModAlt), K(Key::Up), C('h', kModAlt)}},
          // U+00FF would be Alt+DEL; C1 controls, other characters and
          // broken UTF-8 are dropped as ever.
          {"\xc3\xbfx", {C('x')}},
          {"\xc2\x80\xc2\x9fx", {C('x')}},
          {"\xc4\x80\xc5\xa8x", {C('x')}},  // U+0100, U+0168
          {"\xe2\x82\xac\xf0\x9f\x98\x80\xe0\xa0\x80x", {C('x')}},
          {"\xe2\xa8\x80\xe3\x80\x80x", {C('x')}},  // U+2A00, U+3000: their first two bytes are not U+00xx
          {"\xe8x\xa8y", {C('x'), C('y')}},         // raw Latin-1 bytes
          {"\xc3\x1b[A", {K(Key::Up)}},
          {"\xc3", {}},
          // An ESC before one is dropped, as before any high byte.
          {"\x1b\xc3\xa8", {C('h', kModAlt)}},
          {"\x1bP\xc3\xa8", {C('p', kSA), C('h', kModAlt)}},
      },
      Latin1::On);
  // The whole range.
  for (unsigned cp = 0xA0; cp <= 0xFE; ++cp) {
    const std::string utf8{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    const auto c = static_cast<char>(cp - 0x80);
    const Event want = c >= 'A' && c <= 'Z' ? C(static_cast<char>(c - 'A' + 'a'), kSA) : C(c, kModAlt);
    SCOPED_TRACE(show(utf8));
    checkTable({{utf8, {want}}}, Latin1::On);
  }
}

TEST(DecoderLatin1Alt, OffTheCharactersAreDropped) {
  checkTable({
      {"\xc3\xa8\xc3\x88\xc2\xa0x", {C('x')}},
      {"\xc3\xa9\xc3\xbe\xc3\xbfy", {C('y')}},
  });
}

TEST(DecoderGarbage, OverlongSequencesAreSkippedToTheirFinalByte) {
  const std::string digits(100, '1');
  checkTable({
      {"\x1b[" + digits + "Ax", {C('x')}},
      {"\x1b[" + digits + ";" + digits + "~y", {C('y')}},
      {"\x1b[" + digits + "\x1b[B", {K(Key::Down)}},
      {"\x1bO" + digits + "Pq", {C('q')}},
      {"\x1b[" + digits + "\r", {K(Key::Enter)}},
  });
  InputDecoder d;
  Events out;
  d.feed("\x1b[" + std::string(10000, '1'), out);
  EXPECT_LE(d.heldBytes(), kMaxSequence);
  EXPECT_TRUE(out.empty());
}

// A slow link splits sequences; bytes that follow within kEscWait of the
// last still belong to the sequence.
TEST(DecoderWaits, SequencesSplitBySlowLinksStayWhole) {
  const milliseconds slow{45};
  checkTimed({
      {{{"\x1b", slow}, {"[A", kEscWait}}, {K(Key::Up)}},
      {{{"\x1b", slow}, {"[", slow}, {"C", kEscWait}}, {K(Key::Right)}},
      {{{"\x1b", slow}, {"[1;", slow}, {"5C", kEscWait}}, {K(Key::Right, kModCtrl)}},
      {{{"\x1b", slow}, {"O", slow}, {"P", kEscWait}}, {K(Key::F1)}},
      {{{"\x1b", slow}, {"[<0;5", slow}, {";5M", kEscWait}}, {M(Press, Left, 4, 4)}},
  });
}

// Each wait: after `first` the input is idle, then `rest` arrives, either
// just before the wait is over or once it is.
struct WaitCase {
  std::string first;
  std::optional<milliseconds> wait;  // nextWait() after `first`
  std::string rest;
  Events before;  // the events when `rest` arrives a millisecond early
  Events after;   // the events when it arrives at the wait
};

TEST(DecoderWaits, EachDecidesAtItsWaitAndNotBefore) {
  const std::string longString = "\x1b]" + std::string(100, 'a');
  const std::string longSequence = "\x1b[" + std::string(100, '1');
  const std::vector<WaitCase> table = {
      {"", std::nullopt, "a", {C('a')}, {C('a')}},
      {"\x1b[A", std::nullopt, "a", {K(Key::Up), C('a')}, {K(Key::Up), C('a')}},
      // kEscWait.
      {"\x1b", kEscWait, "", {}, {K(Key::Esc)}},
      {"\x1b", kEscWait, "[A", {K(Key::Up)}, {K(Key::Esc), C('['), C('A')}},
      {"\x1b", kEscWait, "OP", {K(Key::F1)}, {K(Key::Esc), C('O'), C('P')}},
      {"\x1b", kEscWait, "x", {C('x', kModAlt)}, {K(Key::Esc), C('x')}},
      {"a\x1b", kEscWait, "b", {C('a'), C('b', kModAlt)}, {C('a'), K(Key::Esc), C('b')}},
      {"\x1bP\r", kEscWait, "\x07", {}, {C('p', kSA), K(Key::Enter), C('g', kModCtrl)}},
      {"\x1b]0;t\x1b", kEscWait, "\\a", {C('a')}, {K(Key::Esc), C('\\'), C('a')}},
      {longString + "\x1b", kEscWait, "\\a", {C('a')}, {K(Key::Esc), C('\\'), C('a')}},
      {"\x1b[200~ab\x1b", kEscWait, "[201~x", {}, {K(Key::Esc), C('['), C('2'), C('0'), C('1'), C('~'), C('x')}},
      {"\x1b[200~ab\x1b[201~", kEscWait, "x", {}, {C('x')}},
      // kGiveUpWait.
      {"\x1b[", kGiveUpWait, "B", {K(Key::Down)}, {C('B')}},
      {"\x1bO", kGiveUpWait, "B", {K(Key::Down)}, {C('B')}},
      {"\x1b[1;5", kGiveUpWait, "C", {K(Key::Right, kModCtrl)}, {C('C')}},
      {"\xe2\x82", kGiveUpWait, "\xac!", {C('!')}, {C('!')}},
      {"\x1b[200~ab", kGiveUpWait, "\r", {}, {K(Key::Enter)}},
      {longString, kGiveUpWait, "\r", {}, {K(Key::Enter)}},
      {longSequence, kGiveUpWait, "5A", {}, {C('5'), C('A')}},
  };
  for (const WaitCase& c : table) {
    SCOPED_TRACE("\"" + show(c.first) + "\" then \"" + show(c.rest) + "\"");
    InputDecoder early;
    Events out;
    early.feed(c.first, out);
    EXPECT_EQ(early.nextWait(), c.wait);
    EXPECT_EQ(early.waitingForEsc(), c.wait == kEscWait);
    if (c.wait) {
      early.idle(*c.wait - milliseconds(1), out);
      EXPECT_EQ(early.nextWait(), c.wait) << "decided early";
    }
    early.feed(c.rest, out);
    EXPECT_EQ(out, c.before) << "a millisecond early";

    InputDecoder late;
    out.clear();
    late.feed(c.first, out);
    const milliseconds at = c.wait.value_or(kGiveUpWait);
    late.idle(at, out);
    EXPECT_TRUE(!late.nextWait() || *late.nextWait() > at) << "left something due";
    late.feed(c.rest, out);
    EXPECT_EQ(out, c.after) << "at the wait";
  }
}

// A read of one key alone: one byte or ESC [ and a final byte. Whenever
// loneKey takes it, feed() would have given that key alone; a byte it
// leaves, feed() gives no key for on its own or holds (ESC, the start of
// UTF-8); with something held it takes nothing.
TEST(DecoderLoneKey, TakesWhatFeedWouldGiveAlone) {
  std::vector<std::string> reads;
  for (int b = 0; b < 0x100; ++b) {
    reads.emplace_back(1, static_cast<char>(b));
    reads.push_back(std::string("\x1b[") + static_cast<char>(b));
  }
  int taken = 0;
  for (const std::string& bytes : reads) {
    SCOPED_TRACE(show(bytes));
    const InputDecoder fresh;
    InputDecoder fed;
    Events want;
    fed.feed(bytes, want);
    KeyEvent key;
    if (fresh.loneKey(bytes, key)) {
      ++taken;
      Event event = Event::OfKey(key.key, key.mods);
      event.key.ch = key.ch;
      EXPECT_EQ(want, Events{event});
    } else if (bytes.size() == 1) {
      EXPECT_TRUE(want.empty() || fed.heldBytes() != 0) << want.size() << " events";
    }
  }
  EXPECT_GT(taken, 0x80);
  InputDecoder holding;
  Events none;
  holding.feed("\x1b", none);
  KeyEvent key;
  EXPECT_FALSE(holding.loneKey("a", key));
  EXPECT_FALSE(holding.loneKey("\x1b[A", key));
}

}  // namespace
}  // namespace forms
