// The plain reference conversion of one file, for checking olvex's output:
// olvex_reference_convert IN OUT writes what IN is to become, or exits with 3
// when IN is to be left alone. Slow and whole-file on purpose.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/reference/reference.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: olvex_reference_convert IN OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 1;
  }
  const auto written = olvex::reference::ConvertFileBytes(file);
  if (!written) return 3;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(written->data(), static_cast<std::streamsize>(written->size()));
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
