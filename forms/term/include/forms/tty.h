// The terminal backend: the screen and the keyboard and mouse of the
// controlling terminal, reached through /dev/tty (never through standard
// input or output, which belong to the run-time error report).
//
// Every change made to the terminal and to the process's signal handling is
// recorded with its undo as it is made; every way out (normal end, the end
// after a run-time error, a terminating signal, a hang-up, a stop, a fatal
// signal, an escaping exception) replays the undos in reverse, so the
// terminal is given back exactly as it was found.
#pragma once

#include <termios.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/backend.h"
#include "forms/decoder.h"
#include "forms/render.h"
#include "forms/screen.h"

namespace forms {

class TtyBackend : public Backend {
 public:
  // Opens the controlling terminal and takes it over: raw mode, cursor
  // hidden, mouse reporting and bracketed paste on, signal handlers in
  // place. Without a controlling terminal (or when one backend is already
  // open in this process) returns nullptr with the reason in `error` and
  // changes nothing.
  static std::unique_ptr<TtyBackend> Open(std::string& error);

  ~TtyBackend() override;
  TtyBackend(const TtyBackend&) = delete;
  TtyBackend& operator=(const TtyBackend&) = delete;

  Size size() const override { return size_; }
  bool pending() override;
  Event wait() override;
  void present(const Screen& frame, const FrameInfo& info) override;
  void beep() override;
  void finishCleared() override;
  void finishKeepScreen(int row) override;
  bool waitAnyKey() override;
  void restore() override;

 private:
  // One change to the terminal or the process, with its undo. Changes of
  // the terminal (as opposed to the process) are also taken back while the
  // program is stopped and made again when it continues.
  struct Change {
    std::string set_bytes;   // written to the terminal to make the change
    std::string undo_bytes;  // written to take it back
    std::function<void()> set;   // or done in code
    std::function<void()> undo;
    bool terminal = true;
    bool active = false;     // made and not taken back
    bool suspended = false;  // taken back for a stop, to be made again
  };

  explicit TtyBackend(int fd);
  bool takeOver(std::string& error);
  void record(Change change);
  void make(Change& change);
  // Takes back, newest first, the active changes that `which` selects,
  // writing out their bytes; with `suspend`, marks them to be made again by
  // resume().
  void takeBack(const std::function<bool(const Change&)>& which, bool suspend = false);
  // Asked to stop from outside (SIGTSTP; Ctrl+Z is only a key in raw mode):
  // gives the terminal back, stops the process and, once continued, leaves
  // the continue to be handled like a SIGCONT.
  void stop();
  // After a stop: makes the terminal changes again and forgets the frame.
  void resume();
  void writeAll(std::string_view bytes);
  void querySize();
  void readInput();
  // The event a signal asked for, if any; clears what it handles.
  std::optional<Event> signalEvent();
  bool hungUpNow();

  int fd_ = -1;
  int wake_[2] = {-1, -1};  // self-pipe: read end, write end
  termios saved_{};
  termios raw_{};
  Size size_{80, 25};
  std::vector<Change> changes_;
  bool restored_ = false;
  bool hung_up_ = false;
  InputDecoder decoder_;
  std::vector<Event> decoded_;
  std::deque<Event> queue_;
  std::chrono::steady_clock::time_point last_byte_{};
  bool idle_told_ = false;  // the decoder has been told of the idle time since the last byte
  std::optional<Screen> last_frame_;
  TerminalState terminal_;  // the colours and cursor the last frame left
};

}  // namespace forms
