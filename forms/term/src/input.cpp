// SPDX-License-Identifier: MIT
#include "input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "jobs.h"
#include "wait.h"

namespace forms::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kLongestAnswer = 40;

// The parameters of a mode report, "Pd;Ps": the event, or none for any
// other shape.
std::optional<Event> ModeReport(std::string_view params) {
  const std::size_t semi = params.find(';');
  if (semi == std::string_view::npos || semi == 0 || semi + 1 == params.size()) return std::nullopt;
  if (params.find(';', semi + 1) != std::string_view::npos) return std::nullopt;
  const int mode = std::atoi(std::string(params.substr(0, semi)).c_str());
  const int state = std::atoi(std::string(params.substr(semi + 1)).c_str());
  if (state < 0 || state > 4) return std::nullopt;
  return Event::OfModeReport(mode, static_cast<std::uint8_t>(state));
}

// The parameters of a cursor report, "row;col" or "row;col;page".
std::optional<Event> CursorReport(std::string_view params) {
  int fields[3] = {0, 0, 0};
  std::size_t count = 0;
  for (std::size_t at = 0; count < 3; ++count) {
    const std::size_t end = std::min(params.find(';', at), params.size());
    if (end == at) return std::nullopt;
    fields[count] = std::atoi(std::string(params.substr(at, end - at)).c_str());
    if (fields[count] < 1) return std::nullopt;
    if (end == params.size()) break;
    at = end + 1;
  }
  if (count < 1 || count > 2 || params.find('$') != std::string_view::npos) return std::nullopt;
  return Event::OfCursorReport(fields[0], fields[1]);
}

}  // namespace

std::size_t AnswerScanner::feed(std::string_view bytes, std::vector<Event>& answers) {
  std::size_t in_answers = 0;
  std::size_t begin = 0;  // where the answer held began in `bytes` (0 if before them)
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (held_.empty()) {
      if (byte == kEsc) {
        held_ = byte;
        begin = i;
      }
      continue;
    }
    held_ += byte;
    const std::size_t at = held_.size() - 1;
    bool goes_on = false;
    bool answered = false;
    if (at == 1) {
      goes_on = byte == '[';
    } else if (at == 2) {
      goes_on = byte == '?';
    } else if (held_[at - 1] == '$') {
      if (byte == 'y') {
        if (auto report = ModeReport(std::string_view(held_).substr(3, held_.size() - 5))) {
          answers.push_back(*report);
          answered = true;
        }
      }
    } else if ((byte >= '0' && byte <= '9') || byte == ';' || byte == '$') {
      goes_on = held_.size() < kLongestAnswer;
    } else if (byte == 'c') {
      answers.push_back(Event::Of(EventType::Attributes));
      answered = true;
    } else if (byte == 'R') {
      if (auto report = CursorReport(std::string_view(held_).substr(3, held_.size() - 4))) {
        answers.push_back(*report);
        answered = true;
      }
    }
    if (answered) in_answers += i + 1 - begin;
    if (!goes_on) {
      held_.clear();
      if (byte == kEsc && !answered) {
        held_ = byte;
        begin = i;
      }
    }
  }
  return bytes.size() - in_answers;
}

template <std::size_t N>
std::size_t Input::readInto(char (&buf)[N]) {
  ssize_t n = ::read(fd_, buf, N);
  if (n > 0) {
    last_read_ = Clock::now();
    return static_cast<std::size_t>(n);
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) hung_up_ = true;  // end of file or EIO
  return 0;
}

void Input::read() {
  char buf[4096];
  const std::size_t n = readInto(buf);
  if (n == 0) return;
  drained_ = n < sizeof buf;
  dropDelivered();
  const std::string_view bytes(buf, n);
  // Anything queued later comes after the lone key, so the order holds. A
  // lone key leaves nothing held for the decoder to wait on.
  if ((n == 3 || n == 1) && !lone_ && queue_.empty() && decoder_.loneKey(bytes, lone_key_.key)) {
    lone_ = true;
    return;
  }
  decoder_.feed(bytes, queue_);
  // The time of the last byte counts only while the decoder waits on it:
  // a later byte comes through here again before it waits anew.
  if (decoder_.nextWait()) last_byte_ = last_read_;
}

void Input::dropQueued(const AnswerFn& answer) {
  for (std::size_t i = queue_next_; i < queue_.size(); ++i) {
    const EventType type = queue_[i].type;
    if (type == EventType::ModeReport || type == EventType::Attributes || type == EventType::CursorReport)
      answer(queue_[i]);
  }
  queue_.clear();
  queue_next_ = 0;
  lone_ = false;
  std::vector<Event> answers;
  scanner_.reset();
  scanner_.feed(decoder_.held(), answers);
  for (const Event& e : answers) answer(e);
  freshDecoder();
}

std::size_t Input::dropSome(Clock::time_point deadline, const AnswerFn& answer) {
  while (!hung_up_) {
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, PollTimeout(deadline - now));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    if ((fds[1].revents & POLLIN) != 0) {
      DrainPipe(wake_fd_);
      return 0;  // a signal: the caller looks at the flags
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
      hung_up_ = true;
      return 0;
    }
    char buf[4096];
    const std::size_t n = readInto(buf);
    if (n == 0) continue;
    std::vector<Event> answers;
    const std::size_t others = scanner_.feed(std::string_view(buf, n), answers);
    for (const Event& e : answers) answer(e);
    // Answers alone still count as something come, unless nothing else did.
    return others;
  }
  return 0;
}

void Input::freshDecoder() {
  decoder_ = InputDecoder{};
  decoder_.setLatin1Alt(latin1_alt_);
}

void Input::resume() {
  scanner_.reset();
  freshDecoder();
  queue_.clear();
  queue_next_ = 0;
  lone_ = false;
  drained_ = false;
}

void Input::flushTerminal() {
  if (!hung_up_) jobs::DropInput(fd_);
}

bool Input::readable() const {
  pollfd in{fd_, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0;
}

}  // namespace forms::term
