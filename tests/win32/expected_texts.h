// The texts the program shows, as the user reads them.
#pragma once

namespace olvex::testing {

inline constexpr wchar_t kQuitText[] = L"終 了";
inline constexpr wchar_t kDropHereText[] = L"ここにドロップしたファイルを上書き変換します。";
inline constexpr wchar_t kAlwaysOnTopText[] = L"常に手前に表示";
inline constexpr wchar_t kTabsText[] = L"８タブ → ４タブ   改行を CR/LF に変更します。";
inline constexpr wchar_t kReadOnlyText[] = L"書き込み禁止のファイルは拡張子 rw で出力します。";

inline constexpr wchar_t kAboutCaption[] = L"バージョン情報 Olvex";
inline constexpr wchar_t kAboutName[] = L"Olvex (ｵﾙﾍﾞｯｸｽ) Version 1.0";
inline constexpr wchar_t kAboutEntry[] = L"バージョン情報 Olvex(&A)...";

inline constexpr wchar_t kConfirmation[] =
    L"ドロップしたファイルを上書きします。\r\n"
    L"必要に応じて先にバックアップを取っておいてください。";
inline constexpr wchar_t kConfirmationReadOnly[] =
    L"\r\n書き込み禁止ファイルがありますが、それらは拡張子 rw で出力します。";
inline constexpr wchar_t kSummaryFormat[] = L"%d 個のファイルを変換しました。";
inline constexpr wchar_t kSummaryReadOnly[] =
    L"\r\n書き込み禁止ファイルは、拡張子 rw になっています。";

inline constexpr int kAlwaysOnTopId = 1000;
inline constexpr int kStaticId = -1;
inline constexpr int kMessageBoxTextId = 0xFFFF;

}  // namespace olvex::testing
