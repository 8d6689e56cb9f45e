// SPDX-License-Identifier: MIT
// The input decoder. Bytes go one at a time into push(): in key mode they are
// appended to held_ and the held bytes are judged by the parser of the family
// their first byte opens (plain byte, ESC sequence, control sequence, SS3,
// UTF-8). Each parser answers with one of three outcomes:
//   need more  the bytes so far are a proper prefix: keep holding them;
//   accepted   the first `length` bytes are a whole sequence: deliver its
//              events (or none, for sequences the run time has no use for);
//   rejected   the first `length` bytes can never become a sequence: drop
//              them; a byte after them that broke the sequence starts anew.
// Bracketed pastes, long terminal strings and overlong control sequences are
// skipped in their own modes without being held, so memory stays bounded.
// Time decides the rest (idle()): whether an ESC with nothing after it is
// the Esc key, whether a string introducer is an Alt key, where the burst
// that ended a paste stops, and when a paste, string or sequence that never
// ends is given up, so that no input can keep the keys from being read.
// While nothing is held, feed() takes the commonest sequences (plain bytes,
// unmodified cursor and function keys, SGR mouse reports) whole where it
// finds them complete, to the same events, and leaves the rest to push().
//
// Terminal variety lives in the tables below: one row per key sequence, with
// the terminals that send it. Terminals are named as: xterm; VTE (GNOME
// Terminal and others on the VTE widget); kitty; rxvt (rxvt and urxvt);
// linux (the Linux console); tmux/screen (the multiplexers, whatever terminal
// they run in).
#include "forms/decoder.h"

#include <array>

namespace forms {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;

// The markers around a bracketed paste. ESC occurs in them only at the
// start, which keeps matchMarker() a single counter.
constexpr std::string_view kPasteStartMarker = "\x1b[200~";
constexpr std::string_view kPasteEndMarker = "\x1b[201~";
constexpr int kPasteStart = 200;

// A parameter longer than this many digits makes a sequence malformed.
constexpr std::size_t kMaxDigits = 5;
constexpr std::size_t kMaxParams = 3;

struct FinalKey {
  unsigned char final;  // the sequence's last byte
  Key key;
  std::uint8_t ch;    // for Key::Char
  std::uint8_t mods;  // implied by the sequence itself
  const char* senders;
};

// ESC [ params final, for a final byte that names the key. Parameters may
// only be absent or "1;m", m being the modifier value.
constexpr FinalKey kCsiFinals[] = {
    {'A', Key::Up, 0, kModNone, "xterm VTE kitty rxvt linux tmux/screen (normal cursor mode)"},
    {'B', Key::Down, 0, kModNone, "xterm VTE kitty rxvt linux tmux/screen"},
    {'C', Key::Right, 0, kModNone, "xterm VTE kitty rxvt linux tmux/screen"},
    {'D', Key::Left, 0, kModNone, "xterm VTE kitty rxvt linux tmux/screen"},
    {'H', Key::Home, 0, kModNone, "xterm VTE kitty tmux (normal cursor mode)"},
    {'F', Key::End, 0, kModNone, "xterm VTE kitty tmux"},
    {'P', Key::F1, 0, kModNone, "xterm VTE kitty, with modifiers (1;m P)"},
    {'Q', Key::F2, 0, kModNone, "xterm VTE kitty, with modifiers"},
    {'R', Key::F3, 0, kModNone, "xterm VTE, with modifiers"},
    {'S', Key::F4, 0, kModNone, "xterm VTE kitty, with modifiers"},
    {'Z', Key::BackTab, 0, kModNone, "all (Shift+Tab)"},
    {'a', Key::Up, 0, kModShift, "rxvt (Shift+Up)"},
    {'b', Key::Down, 0, kModShift, "rxvt"},
    {'c', Key::Right, 0, kModShift, "rxvt"},
    {'d', Key::Left, 0, kModShift, "rxvt"},
};

// ESC O params final. Parameters may be absent, "m" (older xterm) or "1;m".
constexpr FinalKey kSs3Finals[] = {
    {'A', Key::Up, 0, kModNone, "xterm VTE kitty tmux/screen (application cursor mode)"},
    {'B', Key::Down, 0, kModNone, "xterm VTE kitty tmux/screen (application cursor mode)"},
    {'C', Key::Right, 0, kModNone, "xterm VTE kitty tmux/screen (application cursor mode)"},
    {'D', Key::Left, 0, kModNone, "xterm VTE kitty tmux/screen (application cursor mode)"},
    {'H', Key::Home, 0, kModNone, "xterm VTE kitty (application cursor mode)"},
    {'F', Key::End, 0, kModNone, "xterm VTE kitty (application cursor mode)"},
    {'P', Key::F1, 0, kModNone, "xterm VTE kitty tmux/screen"},
    {'Q', Key::F2, 0, kModNone, "xterm VTE kitty tmux/screen"},
    {'R', Key::F3, 0, kModNone, "xterm VTE kitty tmux/screen"},
    {'S', Key::F4, 0, kModNone, "xterm VTE kitty tmux/screen"},
    {'a', Key::Up, 0, kModCtrl, "rxvt (Ctrl+Up)"},
    {'b', Key::Down, 0, kModCtrl, "rxvt"},
    {'c', Key::Right, 0, kModCtrl, "rxvt"},
    {'d', Key::Left, 0, kModCtrl, "rxvt"},
    {'M', Key::Enter, 0, kModNone, "keypad Enter: xterm VTE rxvt (application keypad mode)"},
    {'X', Key::Char, '=', kModNone, "keypad =: xterm (application keypad mode)"},
    {'j', Key::Char, '*', kModNone, "keypad *: xterm VTE rxvt (application keypad mode)"},
    {'k', Key::Char, '+', kModNone, "keypad +: xterm VTE rxvt (application keypad mode)"},
    {'l', Key::Char, ',', kModNone, "keypad ,: xterm VTE rxvt (application keypad mode)"},
    {'m', Key::Char, '-', kModNone, "keypad -: xterm VTE rxvt (application keypad mode)"},
    {'n', Key::Char, '.', kModNone, "keypad .: xterm VTE rxvt (application keypad mode)"},
    {'o', Key::Char, '/', kModNone, "keypad /: xterm VTE rxvt (application keypad mode)"},
    {'p', Key::Char, '0', kModNone, "keypad 0: xterm VTE rxvt (application keypad mode)"},
    {'q', Key::Char, '1', kModNone, "keypad 1: xterm VTE rxvt (application keypad mode)"},
    {'r', Key::Char, '2', kModNone, "keypad 2: xterm VTE rxvt (application keypad mode)"},
    {'s', Key::Char, '3', kModNone, "keypad 3: xterm VTE rxvt (application keypad mode)"},
    {'t', Key::Char, '4', kModNone, "keypad 4: xterm VTE rxvt (application keypad mode)"},
    {'u', Key::Char, '5', kModNone, "keypad 5: xterm VTE rxvt (application keypad mode)"},
    {'v', Key::Char, '6', kModNone, "keypad 6: xterm VTE rxvt (application keypad mode)"},
    {'w', Key::Char, '7', kModNone, "keypad 7: xterm VTE rxvt (application keypad mode)"},
    {'x', Key::Char, '8', kModNone, "keypad 8: xterm VTE rxvt (application keypad mode)"},
    {'y', Key::Char, '9', kModNone, "keypad 9: xterm VTE rxvt (application keypad mode)"},
};

// ESC [ [ final: the Linux console's F1-F5.
// clang-format off
constexpr FinalKey kLinuxFinals[] = {
    {'A', Key::F1, 0, kModNone, "linux"},
    {'B', Key::F2, 0, kModNone, "linux"},
    {'C', Key::F3, 0, kModNone, "linux"},
    {'D', Key::F4, 0, kModNone, "linux"},
    {'E', Key::F5, 0, kModNone, "linux"},
};
// clang-format on

struct NumberKey {
  int number;  // first parameter of ESC [ n ~
  Key key;
  const char* senders;
};

// ESC [ n ~ and ESC [ n ; m ~ (and rxvt's ESC [ n $ ^ @, see kTildeFinals).
// Numbers missing here (9, 10, 16, 22, 25 and up) are not keys we deliver.
constexpr NumberKey kTildeKeys[] = {
    {1, Key::Home, "linux tmux/screen, xterm VT220 mode"},
    {2, Key::Insert, "all"},
    {3, Key::Delete, "all"},
    {4, Key::End, "linux tmux/screen, xterm VT220 mode"},
    {5, Key::PgUp, "all"},
    {6, Key::PgDn, "all"},
    {7, Key::Home, "rxvt"},
    {8, Key::End, "rxvt"},
    {11, Key::F1, "rxvt, older xterm"},
    {12, Key::F2, "rxvt, older xterm"},
    {13, Key::F3, "rxvt kitty, older xterm"},
    {14, Key::F4, "rxvt, older xterm"},
    {15, Key::F5, "xterm VTE kitty rxvt tmux/screen"},
    {17, Key::F6, "all"},
    {18, Key::F7, "all"},
    {19, Key::F8, "all"},
    {20, Key::F9, "all"},
    {21, Key::F10, "all"},
    {23, Key::F11, "all"},
    {24, Key::F12, "all"},
};

struct FinalMods {
  unsigned char final;
  std::uint8_t mods;
  const char* senders;
};

// The final bytes of the numbered key family and the modifiers they imply.
// Only '~' may carry a modifier parameter.
constexpr FinalMods kTildeFinals[] = {
    {'~', kModNone, "all"},
    {'$', kModShift, "rxvt (Shift)"},
    {'^', kModCtrl, "rxvt (Ctrl)"},
    {'@', kModCtrl | kModShift, "rxvt (Ctrl+Shift)"},
};

template <typename Row, std::size_t N>
const Row* FindFinal(const Row (&table)[N], unsigned char final) {
  for (const Row& row : table) {
    if (row.final == final) return &row;
  }
  return nullptr;
}

// The first row of kCsiFinals for each 7-bit final byte, -1 for none:
// FindFinal's answer in one look, for the keys that come one to a read.
constexpr auto kCsiFinalAt = [] {
  std::array<std::int8_t, 128> at{};
  at.fill(-1);
  for (std::size_t i = std::size(kCsiFinals); i-- > 0;)
    if (kCsiFinals[i].final < at.size()) at[kCsiFinals[i].final] = static_cast<std::int8_t>(i);
  return at;
}();

void EmitKey(const FinalKey& row, std::uint8_t mods, std::vector<Event>& out) {
  const auto all = static_cast<std::uint8_t>(row.mods | mods);
  out.push_back(row.key == Key::Char ? Event::OfChar(row.ch, all) : Event::OfKey(row.key, all));
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The second byte of the ESC sequences that open a terminal string: DCS,
// OSC, APC, SOS and PM.
bool IsStringIntroducer(unsigned char c) { return c == 'P' || c == ']' || c == '_' || c == 'X' || c == '^'; }

// Numeric parameters of a sequence: "n;n;n". An empty field is kDefault.
struct Params {
  static constexpr int kDefault = -1;
  std::array<int, kMaxParams> n{};
  std::size_t count = 0;
};

// Splits `text` into parameters. Fails on any byte other than digits and
// ';', on more than kMaxParams fields and on a field of more than kMaxDigits
// digits. An empty text has no parameters.
bool SplitParams(std::string_view text, Params& params) {
  params = Params{};
  if (text.empty()) return true;
  std::size_t digits = 0;
  int value = Params::kDefault;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';') {
      if (params.count == kMaxParams) return false;
      params.n[params.count++] = value;
      value = Params::kDefault;
      digits = 0;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsDigit(c) || ++digits > kMaxDigits) return false;
    value = (value == Params::kDefault ? 0 : value * 10) + (c - '0');
  }
  return true;
}

// The modifier parameter m encodes its keys as bits of m-1: 1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta (taken as Alt). Fails on values outside 1..16.
bool ModifierBits(int m, std::uint8_t& mods) {
  if (m == Params::kDefault) m = 1;
  if (m < 1 || m > 16) return false;
  const int bits = m - 1;
  mods = kModNone;
  if (bits & 1) mods |= kModShift;
  if (bits & (2 | 8)) mods |= kModAlt;
  if (bits & 4) mods |= kModCtrl;
  return true;
}

// Modifiers of a key named by its final byte: no parameters, "1;m", or (when
// `bare` allows it, as in SS3) "m" alone.
bool FinalKeyMods(const Params& params, bool bare, std::uint8_t& mods) {
  mods = kModNone;
  switch (params.count) {
    case 0: return true;
    case 1: return bare && ModifierBits(params.n[0], mods);
    case 2: return (params.n[0] == Params::kDefault || params.n[0] == 1) && ModifierBits(params.n[1], mods);
    default: return false;
  }
}

// A single control byte (C0 or DEL), with `mods` (Alt for ESC DEL):
//   0x09 Tab, 0x0A and 0x0D Enter, 0x08 and 0x7F Backspace,
//   0x00 Ctrl+Space, 0x01-0x1A the other Ctrl+letters; 0x1C-0x1F give nothing.
// The key event of `key`, as Event::OfKey and Event::OfChar make it.
Event KeyEventOf(const KeyEvent& key) {
  Event e;
  e.type = EventType::Key;
  e.key = key;
  return e;
}

// The key of control byte `b` into `key`; false for a control byte that is
// no key.
bool ControlKeyOf(unsigned char b, std::uint8_t mods, KeyEvent& key) {
  switch (b) {
    case 0x09: key = {Key::Tab, 0, mods}; return true;
    case 0x0A:
    case 0x0D: key = {Key::Enter, 0, mods}; return true;
    case 0x08:
    case 0x7F: key = {Key::Backspace, 0, mods}; return true;
    case 0x00: key = {Key::Char, ' ', static_cast<std::uint8_t>(mods | kModCtrl)}; return true;
    default:
      if (b <= 0x1A) {
        key = {Key::Char, static_cast<std::uint8_t>('a' + b - 1), static_cast<std::uint8_t>(mods | kModCtrl)};
        return true;
      }
      return false;
  }
}

void ControlKey(unsigned char b, std::uint8_t mods, std::vector<Event>& out) {
  if (KeyEvent key; ControlKeyOf(b, mods, key)) out.push_back(KeyEventOf(key));
}

// A byte below 0x80 other than ESC, alone: the printable character or the
// control key.
bool PlainKeyOf(unsigned char b, KeyEvent& key) {
  if (b >= 0x20 && b <= 0x7E) {
    key = {Key::Char, b, kModNone};
    return true;
  }
  return ControlKeyOf(b, kModNone, key);
}

void PlainKey(unsigned char b, std::vector<Event>& out) {
  if (KeyEvent key; PlainKeyOf(b, key)) out.push_back(KeyEventOf(key));
}

// Alt with a printable character: letters come lower-case, an upper-case
// letter keeps its Shift.
void AltChar(unsigned char c, std::vector<Event>& out) {
  if (c >= 'A' && c <= 'Z') {
    out.push_back(Event::OfChar(static_cast<std::uint8_t>(c - 'A' + 'a'), kModShift | kModAlt));
  } else {
    out.push_back(Event::OfChar(c, kModAlt));
  }
}

// rxvt ends its shifted numbered keys with '$' (ESC [ 2 $), which by the
// general grammar is an intermediate byte. It is taken as final right after
// a parameter of digits only, where no other sequence we meet has it.
bool RxvtDollarFinal(std::string_view params) {
  if (params.empty()) return false;
  for (char c : params) {
    if (!IsDigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// True when `byte`, just added to the `held` bytes, is a parameter byte
// (0x30-0x3F) of a control sequence in its general form, ESC [ P*: such a
// byte keeps the sequence a proper prefix, since parseCsi decides only at a
// final byte or at a byte that breaks it, so the held bytes need not be
// judged again. Most of a mouse report is such bytes. The Linux keys
// (ESC [ [) and the X10 mouse report (ESC [ M) count their bytes instead
// and are always judged.
bool GrowsParameters(std::string_view held, unsigned char byte) {
  return byte >= 0x30 && byte <= 0x3F && held.size() >= 3 && static_cast<unsigned char>(held[0]) == kEsc &&
         held[1] == '[' && held[2] != '[' && held[2] != 'M';
}

}  // namespace

// While nothing is held, the sequences most input consists of are taken
// whole where they lie in the bytes read (decodeWhole); everything else,
// a sequence the read cut short among it, goes through push() a byte at a
// time. Both give the same events for the same bytes.
bool InputDecoder::loneCsiKey(char last, KeyEvent& key) const {
  if (mode_ != Mode::Keys || !held_.empty()) return false;
  const auto third = static_cast<unsigned char>(last);
  if (third >= kCsiFinalAt.size() || kCsiFinalAt[third] < 0) return false;
  const FinalKey& row = kCsiFinals[static_cast<std::size_t>(kCsiFinalAt[third])];
  key = {row.key, row.key == Key::Char ? row.ch : std::uint8_t{0}, row.mods};
  return true;
}

bool InputDecoder::loneByteKey(char byte, KeyEvent& key) const {
  if (mode_ != Mode::Keys || !held_.empty()) return false;
  // ESC, which may begin a sequence, is no key of PlainKeyOf's.
  const auto b = static_cast<unsigned char>(byte);
  return b < 0x80 && PlainKeyOf(b, key);
}

void InputDecoder::feed(std::string_view bytes, std::vector<Event>& out) {
  // ESC [ F alone, an arrow or another key of kCsiFinals in a read of its
  // own, as nearly every such key comes: decodeWhole's answer, found at once.
  if (bytes.size() == 3 && bytes[0] == kEsc && bytes[1] == '[') {
    if (KeyEvent key; loneCsiKey(bytes[2], key)) {
      out.push_back(KeyEventOf(key));
      return;
    }
  }
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (mode_ == Mode::Keys && held_.empty()) {
      if (const std::size_t taken = decodeWhole(bytes.substr(i), out); taken != 0) {
        i += taken;
        continue;
      }
    }
    push(static_cast<unsigned char>(bytes[i++]), out);
  }
}

// The common sequences, complete at the front of `bytes`, decoded as the
// general path decodes them; the number of bytes taken, 0 for anything
// else (which is then left to push()):
//   a byte below 0x80 other than ESC   the character or control key
//   ESC [ F, F in kCsiFinals           that key, without modifiers
//   ESC O F, F in kSs3Finals           that key, without modifiers
//   ESC c (c printable, starting no    Alt+c
//     sequence or string)
//   ESC [ < b ; x ; y M|m              an SGR mouse report (sgrWhole)
std::size_t InputDecoder::decodeWhole(std::string_view bytes, std::vector<Event>& out) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first != kEsc) {
    if (first >= 0x80) return 0;
    PlainKey(first, out);
    return 1;
  }
  if (bytes.size() < 2) return 0;
  // ESC and a printable character that starts no sequence or string: Alt
  // and that character (the menus' keys), as parseEscape takes it.
  if (const auto second = static_cast<unsigned char>(bytes[1]);
      second >= 0x20 && second <= 0x7E && second != '[' && second != 'O' && !IsStringIntroducer(second)) {
    AltChar(second, out);
    return 2;
  }
  if (bytes.size() < 3) return 0;
  const auto third = static_cast<unsigned char>(bytes[2]);
  const FinalKey* row = nullptr;
  if (bytes[1] == '[') {
    if (third == '<') return sgrWhole(bytes, out);
    row = FindFinal(kCsiFinals, third);
  } else if (bytes[1] == 'O') {
    row = FindFinal(kSs3Finals, third);
  }
  if (row == nullptr) return 0;
  EmitKey(*row, kModNone, out);
  return 3;
}

// ESC [ < b ; x ; y M|m at the front of `bytes`, each number of 1 to
// kMaxDigits digits and x and y not 0: the shape sgrMouse delivers. The
// number of bytes taken; 0 for any other shape, a report cut short among
// them.
std::size_t InputDecoder::sgrWhole(std::string_view bytes, std::vector<Event>& out) {
  std::array<int, 3> n{};
  std::size_t i = 3;
  for (std::size_t field = 0; field < n.size(); ++field) {
    const std::size_t start = i;
    for (; i < bytes.size() && IsDigit(static_cast<unsigned char>(bytes[i])); ++i) {
      if (i - start == kMaxDigits) return 0;
      n[field] = n[field] * 10 + (bytes[i] - '0');
    }
    if (i == start || i == bytes.size()) return 0;
    const char end = bytes[i++];
    if (field + 1 < n.size() ? end != ';' : (end != 'M' && end != 'm')) return 0;
  }
  if (n[1] < 1 || n[2] < 1) return 0;
  mouseReport(static_cast<unsigned>(n[0]), n[1] - 1, n[2] - 1, bytes[i - 1] == 'm', out);
  return i;
}

// Decides, one after the other, everything due by `idle`: a decision may
// leave bytes that wait again (the keys after a string introducer may end
// in half a UTF-8 character), always for as long or longer, counted from
// the same last byte.
void InputDecoder::idle(std::chrono::milliseconds idle, std::vector<Event>& out) {
  for (auto due = nextWait(); due && *due <= idle; due = nextWait()) decideWaiting(out);
}

// What waits, by mode, and for how long (nextWait() answers the last case
// itself, inline):
//   keys, ESC held                           kEscWait
//   keys, a string introducer held           kEscWait
//   keys, another unfinished sequence        kGiveUpWait
//   paste or string whose last byte is ESC   kEscWait
//   paste or string otherwise                kGiveUpWait
//   the burst after a paste's end            kEscWait
//   an overlong control sequence             kGiveUpWait
//   keys, nothing held                       nothing
std::optional<std::chrono::milliseconds> InputDecoder::waitOfHeld() const {
  switch (mode_) {
    case Mode::Keys:
      if (held_.size() == 1 && static_cast<unsigned char>(held_[0]) == kEsc) return kEscWait;
      return holdsString() ? kEscWait : kGiveUpWait;
    case Mode::Paste: return markerMatched_ == 1 ? kEscWait : kGiveUpWait;
    case Mode::String: return stringEsc_ ? kEscWait : kGiveUpWait;
    case Mode::PasteTail: return kEscWait;
    case Mode::SkipCsi: return kGiveUpWait;
  }
  return std::nullopt;
}

// True while the held bytes are a terminal string short enough to be keys.
bool InputDecoder::holdsString() const {
  return held_.size() >= 2 && static_cast<unsigned char>(held_[0]) == kEsc &&
         IsStringIntroducer(static_cast<unsigned char>(held_[1]));
}

// Decides what nextWait() waits for, now that the input has been idle that
// long:
//   ESC held                   the Esc key
//   a string introducer held   Alt with its second byte; what followed it
//                              is decoded anew as keys
//   ... and ESC as its last    a string cut short: dropped; the ESC is the
//                              Esc key
//   another sequence held      dropped
//   paste or string            given up; an ESC as its last byte is the
//                              Esc key
//   the rest of a paste burst,
//   an overlong sequence       over: back to keys
void InputDecoder::decideWaiting(std::vector<Event>& out) {
  const bool lastWasEsc = (mode_ == Mode::Paste && markerMatched_ == 1) || (mode_ == Mode::String && stringEsc_);
  if (mode_ != Mode::Keys) {
    mode_ = Mode::Keys;
    markerMatched_ = 0;
    stringEsc_ = false;
    if (lastWasEsc) out.push_back(Event::OfKey(Key::Esc));
    return;
  }
  if (holdsString() && static_cast<unsigned char>(held_.back()) != kEsc) {
    AltChar(static_cast<unsigned char>(held_[1]), out);
    const std::string rest = held_.substr(2);
    held_.clear();
    for (char c : rest) push(static_cast<unsigned char>(c), out);
    return;
  }
  if (static_cast<unsigned char>(held_.back()) == kEsc && (held_.size() == 1 || holdsString())) {
    out.push_back(Event::OfKey(Key::Esc));
  }
  held_.clear();
}

// Advances markerMatched_ over `marker` by `byte`; true once the whole
// marker has been seen. The count is all that is kept, so a marker split
// across feeds is still seen.
bool InputDecoder::matchMarker(std::string_view marker, unsigned char byte) {
  if (byte == static_cast<unsigned char>(marker[markerMatched_])) {
    if (++markerMatched_ < marker.size()) return false;
    markerMatched_ = 0;
    return true;
  }
  markerMatched_ = byte == kEsc ? 1 : 0;
  return false;
}

void InputDecoder::push(unsigned char byte, std::vector<Event>& out) {
  switch (mode_) {
    case Mode::Paste:
      // Everything up to ESC [ 201 ~ is dropped.
      if (matchMarker(kPasteEndMarker, byte)) mode_ = Mode::PasteTail;
      return;
    case Mode::PasteTail:
      // The rest of the burst that carried the end marker still belongs to
      // the paste (the pasted text may hold an end marker of its own, and
      // keys after it), so it is dropped until the input pauses. A paste
      // that starts again in it is dropped up to its own end marker.
      if (matchMarker(kPasteStartMarker, byte)) mode_ = Mode::Paste;
      return;
    case Mode::String:
      // A terminal string past kMaxSequence bytes: dropped up to BEL or
      // ESC '\'. An ESC followed by anything else abandons the string and
      // starts a sequence anew.
      if (stringEsc_) {
        stringEsc_ = false;
        mode_ = Mode::Keys;
        if (byte == '\\') return;
        push(kEsc, out);
        push(byte, out);
      } else if (byte == kBel) {
        mode_ = Mode::Keys;
      } else if (byte == kEsc) {
        stringEsc_ = true;
      }
      return;
    case Mode::SkipCsi:
      // An overlong control sequence: parameter and intermediate bytes are
      // dropped up to the final byte. Any other byte ends the skip and is
      // decoded anew.
      if (byte >= 0x20 && byte <= 0x3F) return;
      mode_ = Mode::Keys;
      if (byte >= 0x40 && byte <= 0x7E) return;
      break;
    case Mode::Keys: break;
  }

  held_.push_back(static_cast<char>(byte));
  const Step step = GrowsParameters(held_, byte) ? Step{Outcome::NeedMore, 0} : parse(held_, out);
  if (step.outcome == Outcome::NeedMore) {
    if (held_.size() >= kMaxSequence) {
      // No one types this fast: a string is a string, skipped to its end;
      // anything else is an overlong control sequence.
      mode_ = holdsString() ? Mode::String : Mode::SkipCsi;
      stringEsc_ = static_cast<unsigned char>(held_.back()) == kEsc;
      held_.clear();
    }
    return;
  }
  if (step.length < held_.size()) {
    startAnew(step.length, out);
  } else {
    held_.clear();
  }
}

// What is left after the first `consumed` held bytes (the byte that broke a
// sequence, the second ESC of ESC ESC, the ESC that cut a string short)
// starts anew, in whatever mode the consumed part set.
void InputDecoder::startAnew(std::size_t consumed, std::vector<Event>& out) {
  const std::string rest = held_.substr(consumed);
  held_.clear();
  for (char c : rest) push(static_cast<unsigned char>(c), out);
}

// Dispatches on the first held byte:
//   ESC             an escape sequence (parseEscape)
//   0x20-0x7E       accepted: the printable character
//   C0, DEL         accepted: a control key (ControlKey)
//   0x80-0xFF       UTF-8 (parseUtf8), dropped; but while latin1Alt_ is
//                   on, a whole character U+00A0-U+00FE is Alt with the
//                   character 0x80 below it (AltChar)
InputDecoder::Step InputDecoder::parse(std::string_view seq, std::vector<Event>& out) {
  const auto first = static_cast<unsigned char>(seq[0]);
  if (first == kEsc) return parseEscape(seq, out);
  if (first >= 0x80) {
    const Step step = parseUtf8(seq);
    if (latin1Alt_ && step.outcome == Outcome::Accepted && step.length == 2) {
      // Two bytes carry U+0080-U+07FF: C2 A0-BF is U+00A0-U+00BF, C3 80-BE
      // is U+00C0-U+00FE; U+00FF would be DEL and stays dropped.
      const unsigned codePoint = ((first & 0x1Fu) << 6) | (static_cast<unsigned char>(seq[1]) & 0x3Fu);
      if (codePoint >= 0xA0 && codePoint <= 0xFE) AltChar(static_cast<unsigned char>(codePoint - 0x80), out);
    }
    return step;
  }
  PlainKey(first, out);
  return {Outcome::Accepted, 1};
}

// UTF-8, which the run time has no use for: a whole character is dropped
// so that none of its bytes is read as a key.
//   lead C2-DF + 1 continuation; E0-EF + 2; F0-F4 + 3 (continuations 80-BF,
//   the second byte narrowed after E0 A0-BF, ED 80-9F, F0 90-BF, F4 80-8F)
//   fewer bytes than the lead announces        need more
//   all of them                                accepted (no event)
//   a lead outside C2-F4 (a stray byte)        rejected: the byte is dropped
//   a byte that is not a proper continuation   rejected: the bytes before it
//                                              are dropped, it starts anew
InputDecoder::Step InputDecoder::parseUtf8(std::string_view seq) {
  const auto lead = static_cast<unsigned char>(seq[0]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Outcome::Rejected, 1};
  }
  for (std::size_t i = 1; i < seq.size(); ++i) {
    const auto c = static_cast<unsigned char>(seq[i]);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return {Outcome::Rejected, i};
  }
  if (seq.size() < length) return {Outcome::NeedMore, 0};
  return {Outcome::Accepted, length};
}

// Sequences that start with ESC:
//   ESC                        need more (an Esc key once idle >= kEscWait)
//   ESC ESC                    accepted: Esc; the second ESC starts anew
//   ESC [ ...                  a control sequence (parseCsi)
//   ESC O ...                  SS3 (parseSs3)
//   ESC P | ] | _ | X | ^ ...  a terminal string, or an Alt key (parseString)
//   ESC c (c in 0x20-0x7E)     accepted: Alt+c
//   ESC DEL                    accepted: Alt+Backspace
//   ESC C0 (other than ESC)    accepted: Esc; the C0 byte starts anew as
//                              its own key (GNU screen sends an Esc it held
//                              back together with the next key)
//   ESC b (b >= 0x80)          rejected: the ESC is dropped, b starts anew
InputDecoder::Step InputDecoder::parseEscape(std::string_view seq, std::vector<Event>& out) {
  if (seq.size() == 1) return {Outcome::NeedMore, 0};
  const auto second = static_cast<unsigned char>(seq[1]);
  if (IsStringIntroducer(second)) return parseString(seq);
  switch (second) {
    case '[': return parseCsi(seq, out);
    case 'O': return parseSs3(seq, out);
    case 0x7F: ControlKey(second, kModAlt, out); return {Outcome::Accepted, 2};
    default: break;
  }
  if (second >= 0x80) return {Outcome::Rejected, 1};
  if (second < 0x20) {
    out.push_back(Event::OfKey(Key::Esc));
    return {Outcome::Accepted, 1};
  }
  AltChar(second, out);
  return {Outcome::Accepted, 2};
}

// Terminal strings, ESC i body end, i one of P ] _ X ^ (DCS, OSC, APC, SOS,
// PM), the body any bytes but ESC and BEL, the end BEL or ESC '\' (ST). A
// terminal sends a whole string at once; a person typing Alt+Shift+P, Alt+],
// Alt+_, Alt+Shift+X or Alt+^ sends the same two bytes and then keys, with
// pauses between them. So the string is held while it is short, and time
// tells the two apart:
//   ESC i body                       need more; once the input is idle for
//                                    kEscWait, Alt+i and then the body as
//                                    keys (decideWaiting)
//   ESC i body ESC                   need more; once the input is idle for
//                                    kEscWait, a string cut short: dropped,
//                                    and the ESC is the Esc key
//   either, past kMaxSequence bytes  a string for certain: skipped to its
//                                    end without being held
//   ESC i body BEL,
//   ESC i body ESC \                 accepted: the string, no event
//   ESC i body ESC c (c not '\')     rejected: a string cut short, dropped
//                                    up to the ESC, which starts anew
InputDecoder::Step InputDecoder::parseString(std::string_view seq) {
  for (std::size_t i = 2; i < seq.size(); ++i) {
    const auto c = static_cast<unsigned char>(seq[i]);
    if (c == kBel) return {Outcome::Accepted, i + 1};
    if (c != kEsc || i + 1 == seq.size()) continue;
    if (seq[i + 1] == '\\') return {Outcome::Accepted, i + 2};
    return {Outcome::Rejected, i};
  }
  return {Outcome::NeedMore, 0};
}

// Control sequences, ESC [ P* I* F with parameter bytes P in 0x30-0x3F,
// intermediate bytes I in 0x20-0x2F and a final byte F in 0x40-0x7E:
//   a proper prefix                        need more (up to kMaxSequence
//                                          bytes, then skipped to its final)
//   complete                               accepted: a key from the tables,
//                                          a mouse report, a mode report,
//                                          the start of a bracketed paste,
//                                          or nothing (focus reports,
//                                          unknown or malformed sequences:
//                                          dropped) (csiComplete)
//   a byte outside 0x20-0x7E before F      rejected: the partial sequence is
//                                          dropped, the byte (an ESC, say)
//                                          starts anew
// Besides the general form:
//   ESC [ [ c                              linux F1-F5 (c in A-E; other
//                                          printable c: dropped whole)
//   ESC [ M b x y                          X10 mouse report (x10Mouse): b
//                                          a raw byte of 0x20-0xFF, x and y
//                                          of 0x20-0xFF or 0x00
//   ... any other byte below 0x20 there    rejected: the partial report is
//                                          dropped, the byte starts anew
//   ESC [ digits $                         rxvt shifted key (RxvtDollarFinal)
// A parameter after an intermediate byte makes the sequence malformed; it is
// still consumed up to its final byte and dropped whole.
InputDecoder::Step InputDecoder::parseCsi(std::string_view seq, std::vector<Event>& out) {
  if (seq.size() == 2) return {Outcome::NeedMore, 0};
  const auto third = static_cast<unsigned char>(seq[2]);

  if (third == '[') {
    if (seq.size() == 3) return {Outcome::NeedMore, 0};
    const auto c = static_cast<unsigned char>(seq[3]);
    if (c < 0x20 || c > 0x7E) return {Outcome::Rejected, 3};
    if (const FinalKey* row = FindFinal(kLinuxFinals, c)) EmitKey(*row, kModNone, out);
    return {Outcome::Accepted, 4};
  }

  if (third == 'M') {
    constexpr std::size_t kX10Length = 6;
    for (std::size_t i = 3; i < seq.size(); ++i) {
      const auto c = static_cast<unsigned char>(seq[i]);
      if (c < 0x20 && !(c == 0x00 && i > 3)) return {Outcome::Rejected, i};
    }
    if (seq.size() < kX10Length) return {Outcome::NeedMore, 0};
    x10Mouse(seq.substr(3, 3), out);
    return {Outcome::Accepted, kX10Length};
  }

  bool wellFormed = true;
  std::size_t intermediatesAt = 0;  // where the intermediate bytes start, 0 for none
  for (std::size_t i = 2; i < seq.size(); ++i) {
    const auto c = static_cast<unsigned char>(seq[i]);
    if (c >= 0x30 && c <= 0x3F) {
      if (intermediatesAt != 0) wellFormed = false;
      continue;
    }
    const bool final = (c >= 0x40 && c <= 0x7E) ||
                       (c == '$' && intermediatesAt == 0 && RxvtDollarFinal(seq.substr(2, i - 2)));
    if (final) {
      if (wellFormed) {
        const std::size_t paramsEnd = intermediatesAt != 0 ? intermediatesAt : i;
        csiComplete(seq.substr(2, paramsEnd - 2), seq.substr(paramsEnd, i - paramsEnd), c, out);
      }
      return {Outcome::Accepted, i + 1};
    }
    if (c >= 0x20 && c <= 0x2F) {
      if (intermediatesAt == 0) intermediatesAt = i;
      continue;
    }
    return {Outcome::Rejected, i};
  }
  return {Outcome::NeedMore, 0};
}

// A complete, well-formed control sequence, by its parameters, intermediate
// bytes and final byte:
//   ? Pd ; Ps $ y                  DECRPM, the terminal's report of private
//                                  mode Pd (modeReport)
//   any other with intermediates   dropped
//   < b ; x ; y  M | m             SGR mouse report (sgrMouse)
//   ? Ps ; ... c                   DA1, the terminal's device attributes
//   ? r ; c R | ? r ; c ; p R      DECXCPR, where the cursor is (cursorReport)
//   other private marker (< = > ?) dropped
//   b ; x ; y M                    urxvt mouse report (urxvtMouse)
//   200 ~                          bracketed paste: dropped up to ESC [ 201 ~
//   n ~ | n ; m ~                  kTildeKeys, m the modifier value
//   n $ | n ^ | n @                kTildeKeys with kTildeFinals' modifiers
//   F | 1 ; m F                    kCsiFinals
// Anything else (201 ~ outside a paste, focus I and O, unknown numbers or
// finals, bad modifiers) is dropped.
void InputDecoder::csiComplete(std::string_view params, std::string_view intermediates, unsigned char final,
                               std::vector<Event>& out) {
  if (!intermediates.empty()) {
    if (intermediates == "$" && final == 'y' && !params.empty() && params[0] == '?') {
      modeReport(params.substr(1), out);
    }
    return;
  }
  if (!params.empty() && static_cast<unsigned char>(params[0]) >= 0x3C) {
    if (params[0] == '<' && (final == 'M' || final == 'm')) sgrMouse(params.substr(1), final == 'm', out);
    // Primary device attributes (DA1): CSI ? Ps ; ... c, whatever the terminal says it is.
    if (params[0] == '?' && final == 'c') out.push_back(Event::Of(EventType::Attributes));
    if (params[0] == '?' && final == 'R') cursorReport(params.substr(1), out);
    return;
  }
  Params p;
  if (!SplitParams(params, p)) return;
  if (final == 'M' && p.count == 3) {
    urxvtMouse(p.n[0], p.n[1], p.n[2], out);
    return;
  }

  if (const FinalMods* suffix = FindFinal(kTildeFinals, final)) {
    if (p.count == 0 || p.n[0] == Params::kDefault) return;
    std::uint8_t mods = kModNone;
    if (final == '~') {
      if (p.count == 1 && p.n[0] == kPasteStart) {
        mode_ = Mode::Paste;
        markerMatched_ = 0;
        return;
      }
      if (p.count > 2 || (p.count == 2 && !ModifierBits(p.n[1], mods))) return;
    } else if (p.count != 1) {
      return;
    }
    for (const NumberKey& row : kTildeKeys) {
      if (row.number == p.n[0]) {
        out.push_back(Event::OfKey(row.key, static_cast<std::uint8_t>(mods | suffix->mods)));
        return;
      }
    }
    return;
  }

  std::uint8_t mods = kModNone;
  if (!FinalKeyMods(p, false, mods)) return;
  if (const FinalKey* row = FindFinal(kCsiFinals, final)) EmitKey(*row, mods, out);
}

// SGR mouse report parameters, after the '<': b ; x ; y, each of 1 to
// kMaxDigits digits, x and y 1-based (so never 0). Any other shape is
// dropped.
void InputDecoder::sgrMouse(std::string_view params, bool release, std::vector<Event>& out) {
  Params p;
  if (!SplitParams(params, p) || p.count != 3) return;
  for (int v : p.n) {
    if (v == Params::kDefault) return;
  }
  if (p.n[1] < 1 || p.n[2] < 1) return;
  mouseReport(static_cast<unsigned>(p.n[0]), p.n[1] - 1, p.n[2] - 1, release, out);
}

// urxvt's mouse report parameters (mode 1015): b ; x ; y in decimal, b the
// button code + 32, x and y 1-based. A missing one, b below 32, x or y 0:
// dropped.
void InputDecoder::urxvtMouse(int b, int x, int y, std::vector<Event>& out) {
  static_assert(Params::kDefault < 1, "a missing parameter must fail the checks");
  if (b < 32 || x < 1 || y < 1) return;
  mouseReport(static_cast<unsigned>(b - 32), x - 1, y - 1, false, out);
}

// The three bytes of an X10 mouse report: the button code + 32, then x and
// y + 32, 1-based, so 0x21 is the first column or row and 0xFF the 223rd.
// A coordinate byte 0x20 (position 0) or 0x00 (xterm's mark of a position
// past the last it can send) drops the report.
void InputDecoder::x10Mouse(std::string_view bytes, std::vector<Event>& out) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  const auto x = static_cast<unsigned char>(bytes[1]);
  const auto y = static_cast<unsigned char>(bytes[2]);
  if (x <= 0x20 || y <= 0x20) return;
  mouseReport(b - 32u, x - 33, y - 33, false, out);
}

// DECRPM parameters, after the '?': Pd ; Ps, the mode number and its state
// (0 not recognized, 1 set, 2 reset, 3 permanently set, 4 permanently
// reset). Any other shape is dropped.
void InputDecoder::modeReport(std::string_view params, std::vector<Event>& out) {
  Params p;
  if (!SplitParams(params, p) || p.count != 2) return;
  if (p.n[0] == Params::kDefault || p.n[1] == Params::kDefault || p.n[1] > 4) return;
  out.push_back(Event::OfModeReport(p.n[0], static_cast<std::uint8_t>(p.n[1])));
}

// DECXCPR parameters, after the '?': row ; col, or row ; col ; page, each
// from 1. Any other shape is dropped.
void InputDecoder::cursorReport(std::string_view params, std::vector<Event>& out) {
  Params p;
  if (!SplitParams(params, p) || p.count < 2 || p.count > 3) return;
  for (std::size_t i = 0; i < p.count; ++i) {
    if (p.n[i] == Params::kDefault || p.n[i] < 1) return;
  }
  out.push_back(Event::OfCursorReport(p.n[0], p.n[1]));
}

// The button code b of a mouse report: bits 0-1 the button (0 left,
// 1 middle, 2 right, 3 none), +4 Shift, +8 Alt (Meta), +16 Ctrl, +32 motion,
// +64 wheel (64 up, 65 down; 66 and 67 are the horizontal wheel: dropped),
// 128 and up extra buttons (dropped).
//   motion            Drag with the button, or with None when no button is
//                     down (the run time ignores it); motion releases dropped
//   button 3          a legacy release: reported for each button held
//   otherwise         Press, or Release when the report ends in 'm'
void InputDecoder::mouseReport(unsigned code, int x, int y, bool release, std::vector<Event>& out) {
  constexpr unsigned kShift = 4, kAlt = 8, kCtrl = 16, kMotion = 32, kWheel = 64, kExtra = 128;
  if (code >= kExtra) return;
  std::uint8_t mods = kModNone;
  if (code & kShift) mods |= kModShift;
  if (code & kAlt) mods |= kModAlt;
  if (code & kCtrl) mods |= kModCtrl;
  const unsigned button = code & 3;

  if (code & kWheel) {
    if ((code & kMotion) || release || button > 1) return;
    out.push_back(
        Event::OfMouse(button == 0 ? MouseAction::WheelUp : MouseAction::WheelDown, MouseButton::None, x, y, mods));
    return;
  }
  if (code & kMotion) {
    if (release) return;
    out.push_back(Event::OfMouse(MouseAction::Drag, static_cast<MouseButton>(button), x, y, mods));
    return;
  }
  if (button == 3) {
    for (unsigned b = 0; b < 3; ++b) {
      if (buttonsHeld_ & (1u << b)) {
        out.push_back(Event::OfMouse(MouseAction::Release, static_cast<MouseButton>(b), x, y, mods));
      }
    }
    buttonsHeld_ = 0;
    return;
  }
  const auto bit = static_cast<std::uint8_t>(1u << button);
  if (release) {
    buttonsHeld_ = static_cast<std::uint8_t>(buttonsHeld_ & ~bit);
  } else {
    buttonsHeld_ = static_cast<std::uint8_t>(buttonsHeld_ | bit);
  }
  out.push_back(Event::OfMouse(release ? MouseAction::Release : MouseAction::Press, static_cast<MouseButton>(button), x,
                               y, mods));
}

// SS3 sequences, ESC O P* F with P in 0x30-0x3F and F in 0x40-0x7E (a byte
// of 0x20-0x2F is taken as an unknown final):
//   a proper prefix                        need more
//   complete                               accepted: a key from kSs3Finals
//                                          with modifiers "m" or "1;m", or
//                                          nothing (unknown: dropped)
//   a byte outside 0x20-0x7E before F      rejected: the partial sequence is
//                                          dropped, the byte starts anew
InputDecoder::Step InputDecoder::parseSs3(std::string_view seq, std::vector<Event>& out) {
  for (std::size_t i = 2; i < seq.size(); ++i) {
    const auto c = static_cast<unsigned char>(seq[i]);
    if (c >= 0x30 && c <= 0x3F) continue;
    if (c < 0x20 || c > 0x7E) return {Outcome::Rejected, i};
    Params p;
    std::uint8_t mods = kModNone;
    if (SplitParams(seq.substr(2, i - 2), p) && FinalKeyMods(p, true, mods)) {
      if (const FinalKey* row = FindFinal(kSs3Finals, c)) EmitKey(*row, mods, out);
    }
    return {Outcome::Accepted, i + 1};
  }
  return {Outcome::NeedMore, 0};
}

}  // namespace forms
