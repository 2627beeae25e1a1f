/*
 * Checks when a progress line is written and erased, by comparing the exact bytes sent to a string
 * stream. Time is a plain variable that each test moves by hand, so no test sleeps.
 */
#include "platform/posix/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace olvex {
namespace {

using namespace std::chrono_literals;

class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLine::Clock::time_point now_{};
  std::ostringstream out_;
  // Reads now_ at each call, so a later now_ += is seen by a ProgressLine already built.
  std::function<ProgressLine::Clock::time_point()> clock_ = [this] { return now_; };
};

TEST_F(ProgressLineTest, StaysQuietDuringTheFirstSecond) {
  ProgressLine line(out_, true, clock_);
  now_ += 5s;  // time spent before the batch starts does not count
  line.Start();
  now_ += 999ms;
  line.Update(1, 3);
  line.Clear();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ProgressLineTest, ShowsDoneOfAllAndClearsItself) {
  ProgressLine line(out_, true, clock_);
  line.Start();
  now_ += 1500ms;
  line.Update(1, 3);
  line.Update(2, 3);
  // The carriage return goes back to the start of the line and \x1b[K erases what an earlier,
  // longer text would leave behind.
  EXPECT_EQ(out_.str(), "\rconverting: 1 of 3\x1b[K\rconverting: 2 of 3\x1b[K");
  out_.str("");
  line.Clear();
  EXPECT_EQ(out_.str(), "\r\x1b[K");
  out_.str("");
  line.Clear();  // nothing left to erase
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ProgressLineTest, NeverShowsWhenNotOnATerminal) {
  ProgressLine line(out_, false, clock_);
  line.Start();
  now_ += 10s;
  line.Update(1, 1);
  line.Clear();
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace olvex
