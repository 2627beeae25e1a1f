/*
 * Finds the character set of the user's locale and converts UTF-8 text to it through iconv.
 * LocaleCodeset gives a name in the form that InCodeset takes, and an empty name leaves the text
 * in UTF-8. A conversion that fails midway gives back the whole input, never a part of it.
 */
#include "platform/posix/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <string>

namespace olvex {

namespace {

// ASCII cannot show the texts at all: they are left as UTF-8, the likeliest
// encoding of a terminal whose locale is unset.
bool KeepsUtf8(std::string_view codeset) {
  return codeset.empty() || codeset == "UTF-8" || codeset == "utf8" ||
         codeset == "ANSI_X3.4-1968" || codeset == "ASCII";
}

// Closes the conversion descriptor however the conversion ends.
class Converter {
 public:
  explicit Converter(const std::string& to) : cd_(::iconv_open(to.c_str(), "UTF-8")) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string LocaleCodeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied, since the next setlocale call may overwrite the string that this one returned.
  const std::string saved = current != nullptr ? current : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) codeset = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

std::string InCodeset(std::string_view utf8, const std::string& codeset) {
  if (KeepsUtf8(codeset)) return std::string(utf8);
  const Converter converter(codeset);
  if (!converter.ok()) return std::string(utf8);
  // Kana of three bytes take two in Shift_JIS, so this is ample: 30 bytes in give room for 76.
  std::string out(utf8.size() * 2 + 16, '\0');
  std::string in(utf8);
  char* from = in.data();
  std::size_t from_left = in.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  // The second call, without input, writes the closing shift sequence that a stateful encoding
  // needs.
  if (::iconv(converter.get(), &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1) ||
      ::iconv(converter.get(), nullptr, nullptr, &to, &to_left) == static_cast<std::size_t>(-1)) {
    return std::string(utf8);
  }
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace olvex
