// The texts the program shows, as the user reads them.
#pragma once

#include <string>

#include "tests/support/drop_texts.h"

namespace olvex::testing {

// The tests compare these texts exactly, so the space between the two characters counts.
inline constexpr wchar_t kQuitText[] = L"終 了";
inline constexpr wchar_t kDropHereText[] = L"ここにドロップしたファイルを上書き変換します。";
inline constexpr wchar_t kAlwaysOnTopText[] = L"常に手前に表示";
// The digits are full-width characters and three spaces separate the two sentences; an exact
// comparison needs both kept.
inline constexpr wchar_t kTabsText[] = L"８タブ → ４タブ   改行を CR/LF に変更します。";
inline constexpr wchar_t kReadOnlyText[] = L"書き込み禁止のファイルは拡張子 rw で出力します。";

inline constexpr wchar_t kAboutCaption[] = L"バージョン情報 Olvex";
inline constexpr wchar_t kAboutName[] = L"Olvex (ｵﾙﾍﾞｯｸｽ) Version 1.0";
inline constexpr wchar_t kAboutEntry[] = L"バージョン情報 Olvex(&A)...";

// The drop's boxes, from the program's own table.
inline const std::wstring kConfirmation = Widen(drop_message_data::kConfirmation.utf8);
inline const std::wstring kConfirmationReadOnly =
    Widen(drop_message_data::kWriteProtectedNotice.utf8);
inline const std::wstring kSummaryFormat = Widen(drop_message_data::kSummary.utf8);
inline const std::wstring kSummaryReadOnly = Widen(drop_message_data::kWriteProtectedSummary.utf8);

inline constexpr int kAlwaysOnTopId = 1000;
// Children() in the program tests sign-extends the low 16 bits of a control's id, so a static
// control's 0xFFFF compares equal to this -1.
inline constexpr int kStaticId = -1;
// The same 16 bits as kStaticId but without the sign, 65535, so the two constants differ as int.
inline constexpr int kMessageBoxTextId = 0xFFFF;

}  // namespace olvex::testing
