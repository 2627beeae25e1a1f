// Texts written as blank-separated items, for readable tables of cases:
// TAB SP CR LF, SPxN for N spaces, W for one double-byte character, 0xNN for
// one byte, (empty) for no bytes; anything else stands for itself.
#pragma once

#include <sstream>
#include <string>

namespace olvex::testing {

inline std::string Bytes(const std::string& notation) {
  std::istringstream items(notation);
  std::string item, text;
  while (items >> item) {
    if (item == "TAB") {
      text += '\t';
    } else if (item == "SP") {
      text += ' ';
    } else if (item.rfind("SPx", 0) == 0) {
      text.append(std::stoul(item.substr(3)), ' ');
    } else if (item == "CR") {
      text += '\r';
    } else if (item == "LF") {
      text += '\n';
    } else if (item == "W") {
      text += "\x82\xA0";
    } else if (item.size() == 4 && item.rfind("0x", 0) == 0) {
      text += static_cast<char>(std::stoul(item.substr(2), nullptr, 16));
    } else if (item != "(empty)") {
      text += item;
    }
  }
  return text;
}

}  // namespace olvex::testing
