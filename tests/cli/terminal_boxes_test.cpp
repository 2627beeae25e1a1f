/*
 * Runs the question and report boxes on string streams, so no terminal is needed. Text with CRLF
 * goes in and is expected with plain line ends on either the question or the report stream, the
 * other staying empty. The constructor's last argument decides whether a question reads an answer
 * line or is taken as answered with yes.
 */
#include "platform/posix/terminal_boxes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace olvex {
namespace {

TEST(TerminalText, TurnsCrLfIntoPlainLineEnds) {
  EXPECT_EQ(TerminalText("a\r\nb"), "a\nb");
  EXPECT_EQ(TerminalText("\r\nx\r\n"), "\nx\n");
  EXPECT_EQ(TerminalText("lone\rcr\r"), "lone\rcr\r");
  // Only the CR right before the LF goes, and the result is not scanned again, so the CRLF left
  // over stays.
  EXPECT_EQ(TerminalText("\r\r\n"), "\r\n");
}

TEST(TerminalBoxes, OnlyYOrYesInAnyCaseIsOk) {
  struct Case {
    const char* answer;
    bool ok;
  };
  // Blanks and a CR around the answer are ignored, but not blanks inside it: " yes " passes and "y
  // y" does not.
  const Case cases[] = {{"y", true},     {"Y", true},   {"yes", true},   {"YeS", true},
                        {" yes ", true}, {"y\r", true}, {"", false},     {"n", false},
                        {"no", false},   {"ye", false}, {"yess", false}, {"y y", false},
                        {"ok", false},   {"1", false}};
  for (const Case& c : cases) EXPECT_EQ(IsOkAnswer(c.answer), c.ok) << '"' << c.answer << '"';
}

struct Streams {
  std::istringstream in;
  std::ostringstream questions;
  std::ostringstream reports;
};

TEST(TerminalBoxes, AsksOnTheQuestionStreamAndReadsOneLine) {
  Streams s;
  s.in.str("yes\nno\n");
  TerminalBoxes boxes(s.in, s.questions, s.reports, false);
  EXPECT_TRUE(boxes.AskOkCancel("first\r\nsecond"));
  EXPECT_EQ(s.questions.str(), "first\nsecond\n[y/N] ");
  EXPECT_EQ(s.reports.str(), "");
  // Reads the "no" left by the first question, which took just one line.
  EXPECT_FALSE(boxes.AskOkCancel("again"));
}

TEST(TerminalBoxes, EndOfInputIsCancel) {
  for (const char* input : {"", "\n"}) {
    Streams s;
    s.in.str(input);
    TerminalBoxes boxes(s.in, s.questions, s.reports, false);
    EXPECT_FALSE(boxes.AskOkCancel("q")) << '"' << input << '"';
  }
  Streams s;
  s.in.str("y");  // a last line without its line end still counts
  TerminalBoxes boxes(s.in, s.questions, s.reports, false);
  EXPECT_TRUE(boxes.AskOkCancel("q"));
}

TEST(TerminalBoxes, AssumedOkShowsTheQuestionButReadsNothing) {
  Streams s;
  s.in.str("n\n");
  TerminalBoxes boxes(s.in, s.questions, s.reports, true);
  EXPECT_TRUE(boxes.AskOkCancel("q\r\nr"));
  EXPECT_EQ(s.questions.str(), "q\nr\n");
  // The unread answer must still be first in the stream.
  std::string left;
  std::getline(s.in, left);
  EXPECT_EQ(left, "n");
}

TEST(TerminalBoxes, ShowOkPrintsOnTheReportStream) {
  Streams s;
  TerminalBoxes boxes(s.in, s.questions, s.reports, false);
  boxes.ShowOk("3 files\r\nnote");
  EXPECT_EQ(s.reports.str(), "3 files\nnote\n");
  EXPECT_EQ(s.questions.str(), "");
}

}  // namespace
}  // namespace olvex
