#include "batch/drop_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace olvex {
namespace {

// The texts as the user reads them, written out here independently of the
// file the build encodes them from.
constexpr std::string_view kConfirmation =
    "ドロップしたファイルを上書きします。\r\n"
    "必要に応じて先にバックアップを取っておいてください。";
constexpr std::string_view kWriteProtectedNotice =
    "\r\n書き込み禁止ファイルがありますが、それらは拡張子 rw で出力します。";
constexpr std::string_view kSummary = "%d 個のファイルを変換しました。";
constexpr std::string_view kWriteProtectedSummary =
    "\r\n書き込み禁止ファイルは、拡張子 rw になっています。";

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(DropMessages, Utf8TextsAreExact) {
  EXPECT_EQ(DropMessageText(DropMessage::kConfirmation, TextEncoding::kUtf8), kConfirmation);
  EXPECT_EQ(DropMessageText(DropMessage::kWriteProtectedNotice, TextEncoding::kUtf8),
            kWriteProtectedNotice);
  EXPECT_EQ(DropMessageText(DropMessage::kSummary, TextEncoding::kUtf8), kSummary);
  EXPECT_EQ(DropMessageText(DropMessage::kWriteProtectedSummary, TextEncoding::kUtf8),
            kWriteProtectedSummary);
}

// Known Shift_JIS encodings: ド 83 68, ロ 83 8D, ッ 83 62, プ 83 76, 。 81 42,
// 書 8F 91, き 82 AB, 込 8D 9E, み 82 DD, 禁 8B D6, 止 8E 7E, 、 81 41, 個 8C C2,
// の 82 CC.
TEST(DropMessages, Cp932BytesAreExact) {
  const std::string confirmation(DropMessageText(DropMessage::kConfirmation, TextEncoding::kCp932));
  EXPECT_TRUE(confirmation.starts_with(Bytes({0x83, 0x68, 0x83, 0x8D, 0x83, 0x62, 0x83, 0x76})));
  // "。" then CR LF between the two sentences, and "。" at the end.
  EXPECT_NE(confirmation.find(Bytes({0x81, 0x42, 0x0D, 0x0A})), std::string::npos);
  EXPECT_TRUE(confirmation.ends_with(Bytes({0x81, 0x42})));

  const std::string notice(
      DropMessageText(DropMessage::kWriteProtectedNotice, TextEncoding::kCp932));
  EXPECT_TRUE(notice.starts_with(
      Bytes({0x0D, 0x0A, 0x8F, 0x91, 0x82, 0xAB, 0x8D, 0x9E, 0x82, 0xDD, 0x8B, 0xD6, 0x8E, 0x7E})));
  EXPECT_NE(notice.find(Bytes({0x81, 0x41})), std::string::npos);
  EXPECT_NE(notice.find(" rw "), std::string::npos);

  const std::string summary(DropMessageText(DropMessage::kSummary, TextEncoding::kCp932));
  EXPECT_TRUE(summary.starts_with(Bytes({'%', 'd', ' ', 0x8C, 0xC2, 0x82, 0xCC})));
  EXPECT_TRUE(summary.ends_with(Bytes({0x81, 0x42})));

  const std::string rw_summary(
      DropMessageText(DropMessage::kWriteProtectedSummary, TextEncoding::kCp932));
  EXPECT_TRUE(rw_summary.starts_with(Bytes({0x0D, 0x0A, 0x8F, 0x91})));
  EXPECT_NE(rw_summary.find(" rw "), std::string::npos);
}

TEST(DropMessages, EveryCp932TextIsTwoBytesPerJapaneseCharacter) {
  // UTF-8 spends three bytes on each of these characters, code page 932 two;
  // the ASCII bytes (CR LF, blanks, "rw", "%d") are the same in both.
  for (const DropMessage message : {DropMessage::kConfirmation, DropMessage::kWriteProtectedNotice,
                                    DropMessage::kSummary, DropMessage::kWriteProtectedSummary}) {
    const std::string_view utf8 = DropMessageText(message, TextEncoding::kUtf8);
    const std::string_view cp932 = DropMessageText(message, TextEncoding::kCp932);
    std::size_t ascii = 0;
    for (const char c : utf8) ascii += static_cast<unsigned char>(c) < 0x80 ? 1 : 0;
    EXPECT_EQ((utf8.size() - ascii) / 3 * 2 + ascii, cp932.size());
  }
}

TEST(DropMessages, ConfirmationCarriesTheNoticeOnlyWhenAsked) {
  EXPECT_EQ(ConfirmationText(false), kConfirmation);
  EXPECT_EQ(ConfirmationText(true),
            std::string(kConfirmation) + std::string(kWriteProtectedNotice));
  EXPECT_EQ(
      ConfirmationText(true, TextEncoding::kCp932),
      std::string(DropMessageText(DropMessage::kConfirmation, TextEncoding::kCp932)) +
          std::string(DropMessageText(DropMessage::kWriteProtectedNotice, TextEncoding::kCp932)));
}

TEST(DropMessages, SummaryFormatsTheCountInDecimal) {
  struct Case {
    std::size_t count;
    bool rw;
    std::string expected;
  };
  const Case cases[] = {
      {0, false, "0 個のファイルを変換しました。"},
      {1, false, "1 個のファイルを変換しました。"},
      {1234, false, "1234 個のファイルを変換しました。"},
      {2, true, "2 個のファイルを変換しました。" + std::string(kWriteProtectedSummary)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SummaryText(c.count, c.rw), c.expected) << c.count;
  }
  EXPECT_EQ(
      SummaryText(12, false, TextEncoding::kCp932),
      "12" + std::string(DropMessageText(DropMessage::kSummary, TextEncoding::kCp932)).substr(2));
}

}  // namespace
}  // namespace olvex
