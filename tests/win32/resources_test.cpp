// The resources of Olvex.exe as built, read back from the file and compared
// with what the program is to carry: byte for byte where a format is fixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "tests/win32/expected_texts.h"
#include "tests/win32/host_path.h"
#include "tests/win32/olvex_process.h"

namespace olvex::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
// MAKELANGID puts the sublanguage above the 10 bits of the primary language: 1 << 10 | 0x11 gives
// 0x0411.
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);     // 0x0411
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 0x0409

// Each test gets its own mapping of the executable, opened as data, so its resources can be read
// without running its entry point or loading the libraries it imports.
class OlvexResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(OlvexExe().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot read " << OlvexExe().string();
  }
  // GoogleTest calls this even after a fatal failure in SetUp, when the handle is still null.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The resource in exactly that language; empty when there is none.
  Bytes Resource(LPCWSTR type, UINT id, WORD language) const {
    HRSRC found = FindResourceExW(module_, type, MAKEINTRESOURCEW(id), language);
    if (found == nullptr) return {};
    // The locked pointer leads into the mapped file, so the bytes are copied out and the result
    // stays valid after TearDown frees the module.
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
    return Bytes(data, data + SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

// Writes a resource format in little-endian order, as the file holds it.
class Writer {
 public:
  // Keeps the low 16 bits, low byte first: 0x0411 becomes 11 04.
  void Word(unsigned v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // The low word goes first, so 0x90CA00C0 is written as C0 00 CA 90.
  void Dword(std::uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
  void Byte(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  // Writes UTF-16 units and a closing zero; an empty string is just that zero word.
  void Text(const std::wstring& text) {
    for (wchar_t c : text) Word(static_cast<unsigned>(c));
    Word(0);
  }
  // Pads relative to the start of the buffer, which matches the file because a template starts at
  // offset 0 of its resource.
  void AlignDword() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  Bytes bytes;
};

// The tests fill this by position, so the order of the fields matters to them. It is not the order
// of the format: Encode writes the style first and the id after the rectangle.
struct Control {
  std::uint32_t id;
  WORD class_atom;                        // 0x0080 button, 0x0082 static
  std::variant<std::wstring, WORD> text;  // text, or the ordinal of an icon
  short x, y, cx, cy;
  std::uint32_t style;
};

// Also filled by position, with the style before the extended style; Encode writes these two the
// other way round.
struct DialogTemplate {
  std::uint32_t style, ex_style;
  short x, y, cx, cy;
  std::wstring caption;
  std::vector<Control> controls;
};

// DLGTEMPLATEEX with the font "MS UI Gothic" 9 pt, weight 0, not italic,
// character set 1, then one DLGITEMTEMPLATEEX per control.
Bytes Encode(const DialogTemplate& d) {
  Writer w;
  // Version 1 followed by 0xFFFF marks the extended template; a plain DLGTEMPLATE would have its
  // style in these four bytes.
  w.Word(1);
  w.Word(0xFFFF);
  w.Dword(0);  // help id
  w.Dword(d.ex_style);
  w.Dword(d.style);
  w.Word(static_cast<unsigned>(d.controls.size()));
  // Passing through 16 unsigned bits keeps a negative coordinate in two's complement: -1 is
  // written as FF FF.
  for (short v : {d.x, d.y, d.cx, d.cy}) w.Word(static_cast<std::uint16_t>(v));
  w.Word(0);  // no menu
  w.Word(0);  // the standard dialog class
  w.Text(d.caption);
  // A template has a font block only when its style contains DS_SETFONT (0x40). This block is
  // written unconditionally, so the styles passed in must have that bit; both expected ones do, as
  // they end in 0xC0.
  w.Word(9);
  w.Word(0);
  w.Byte(0);
  w.Byte(1);
  w.Text(L"MS UI Gothic");
  for (const Control& c : d.controls) {
    // Items begin on 32-bit boundaries. Padding before each item, not after it, leaves no extra
    // bytes behind the last control, which the byte comparison would count as a difference.
    w.AlignDword();
    w.Dword(0);  // help id
    w.Dword(0);  // extended style
    w.Dword(c.style);
    for (short v : {c.x, c.y, c.cx, c.cy}) w.Word(static_cast<std::uint16_t>(v));
    w.Dword(c.id);
    // 0xFFFF says that an ordinal follows instead of a string, here the atom of a predefined
    // window class and below the number of an icon.
    w.Word(0xFFFF);
    w.Word(c.class_atom);
    if (const auto* text = std::get_if<std::wstring>(&c.text)) {
      w.Text(*text);
    } else {
      w.Word(0xFFFF);
      w.Word(std::get<WORD>(c.text));
    }
    w.Word(0);  // no creation data
  }
  return w.bytes;
}

constexpr WORD kButton = 0x0080;
constexpr WORD kStatic = 0x0082;
// All 32 bits are set because the extended template stores control ids as double words; 0xFFFF
// would give different bytes.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

TEST_F(OlvexResources, MainDialogTemplateIsExactlyAsGiven) {
  // The controls are compared in template order, which is also the order in which the dialog
  // manager creates them and Tab moves through them. Reordering them in the resource therefore
  // fails the test even if nothing else changes.
  const DialogTemplate expected{0x90CA00C0,
                                0x00040010,
                                0,
                                0,
                                183,
                                97,
                                L"Olvex",
                                {
                                    {IDCANCEL, kButton, kQuitText, 129, 76, 40, 14, 0x50010000},
                                    {kNoId, kStatic, kDropHereText, 14, 28, 150, 8, 0x50020000},
                                    {1000, kButton, kAlwaysOnTopText, 37, 59, 61, 10, 0x50010003},
                                    {kNoId, kStatic, kTabsText, 14, 14, 150, 8, 0x50020000},
                                    {kNoId, kStatic, kReadOnlyText, 14, 42, 150, 8, 0x50020000},
                                }};
  const Bytes actual = Resource(RT_DIALOG, 102, kJapanese);
  ASSERT_FALSE(actual.empty()) << "no dialog 102 in language 0x0411";
  EXPECT_EQ(actual, Encode(expected));
}

TEST_F(OlvexResources, AboutDialogTemplateIsExactlyAsGiven) {
  const Bytes actual = Resource(RT_DIALOG, 100, kJapanese);
  ASSERT_FALSE(actual.empty()) << "no dialog 100 in language 0x0411";

  // The maker's notice is the program's own; the rest is fixed.
  const std::wstring notice = L"Copyright (C) 2026 Olvex project";
  // WORD{128} selects the ordinal alternative of the variant, so Encode writes FF FF 80 00 in
  // place of a string. It is the icon group that IconGroupHoldsFiveImagesWithAlpha reads.
  const DialogTemplate expected{0x80C800C0,
                                0,
                                0,
                                0,
                                170,
                                62,
                                kAboutCaption,
                                {
                                    {kNoId, kStatic, WORD{128}, 14, 14, 20, 20, 0x50000003},
                                    {kNoId, kStatic, kAboutName, 42, 14, 114, 8, 0x50020080},
                                    {kNoId, kStatic, notice, 42, 26, 114, 8, 0x50020000},
                                    {IDOK, kButton, L"OK", 113, 41, 50, 14, 0x50030001},
                                }};
  EXPECT_EQ(actual, Encode(expected));
}

TEST_F(OlvexResources, StringTableHoldsTheAboutEntry) {
  // String 101 is entry 5 of block 7 (ids 96 to 111).
  ASSERT_FALSE(Resource(RT_STRING, 101 / 16 + 1, kJapanese).empty());
  // With a buffer size of 0, LoadStringW stores a pointer to the string inside the resource and
  // returns its length. That string need not end in a zero, so the comparison relies on the
  // length. The call takes no language, which is why the Japanese block is looked up separately
  // first.
  const wchar_t* text = nullptr;
  const int length = LoadStringW(module_, 101, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::wstring(text, static_cast<std::size_t>(length)), kAboutEntry);
}

// The version resource is a tree of such nodes. A type of 1 means the value is text and 0 that it
// is binary; the value is kept as raw bytes in both cases.
struct VersionNode {
  std::wstring key;
  WORD type = 0;
  Bytes value;
  std::vector<VersionNode> children;

  // Joins byte pairs, low byte first, up to the first zero character or the end: 41 00 42 00 00 00
  // gives "AB". A single byte left over is ignored.
  std::wstring Text() const {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
      const wchar_t c = static_cast<wchar_t>(value[i] | value[i + 1] << 8);
      if (c == L'\0') break;
      text += c;
    }
    return text;
  }
};

// One node of a version resource: length, value length, type, key, value,
// children, each part aligned to 32 bits.
VersionNode ParseVersion(const Bytes& data, std::size_t& offset) {
  // at() checks the index, so a length or key field beyond the data throws and fails the test.
  auto word = [&](std::size_t at) {
    return static_cast<unsigned>(data.at(at) | data.at(at + 1) << 8);
  };
  // Rounds up to a multiple of 4. For the root, the 15 characters of its key start at 6 and their
  // closing zero ends at 38, so the value starts at 40; its 52 bytes end at 92, where the first
  // child begins.
  auto align = [](std::size_t at) { return (at + 3) & ~std::size_t{3}; };
  const std::size_t start = offset;
  const std::size_t end = start + word(start);
  const unsigned value_length = word(start + 2);
  VersionNode node;
  node.type = static_cast<WORD>(word(start + 4));
  std::size_t at = start + 6;
  for (; word(at) != 0; at += 2) node.key += static_cast<wchar_t>(word(at));
  at = align(at + 2);
  // The value length counts characters for text but bytes for binary data.
  const std::size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
  // The cap at the node's end keeps a value length that is too large from taking in bytes of the
  // next node.
  node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(std::min(at + value_bytes, end)));
  at = align(at + value_bytes);
  // Children fill the rest of the node. Each call moves the position to the end of the child it
  // read; the padding after a child is not part of the child's length, so it is skipped here.
  while (at < end) {
    node.children.push_back(ParseVersion(data, at));
    at = align(at);
  }
  offset = end;
  return node;
}

TEST_F(OlvexResources, VersionBlockIsAsGiven) {
  const Bytes data = Resource(RT_VERSION, 1, kJapanese);
  ASSERT_FALSE(data.empty()) << "no version block 1 in language 0x0411";
  std::size_t offset = 0;
  const VersionNode root = ParseVersion(data, offset);
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");

  // This has to be fatal: the copy below reads a whole VS_FIXEDFILEINFO, which a shorter value
  // could not supply.
  ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, root.value.data(), sizeof(fixed));
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed.dwFileSubtype, 0u);

  ASSERT_EQ(root.children.size(), 2u);
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(strings.key, L"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u) << "one string table";
  const VersionNode& table = strings.children[0];
  // Language 0x0411 and code page 0x03A4, which is 932, in hexadecimal digits. The Translation
  // value below holds the same pair as two little-endian words, and the two must agree for readers
  // that build the table's name from it.
  EXPECT_EQ(table.key, L"041103a4");

  // A vector of pairs keeps order and duplicates, so an added, repeated or moved entry fails as
  // well as a changed one.
  std::vector<std::pair<std::wstring, std::wstring>> values;
  for (const VersionNode& value : table.children) values.emplace_back(value.key, value.Text());
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"FileDescription", L"Olvex (ｵﾙﾍﾞｯｸｽ) Ver1.0"},
      {L"FileVersion", L"1.0.0.1"},
      {L"InternalName", L"Olvex.exe"},
      {L"LegalCopyright", L"Copyright (C) 2026 Olvex project"},
      {L"OriginalFilename", L"Olvex.exe"},
      {L"ProductName", L"Olvex Ver1.0"},
      {L"ProductVersion", L"1.0.0.1"},
  };
  EXPECT_EQ(values, expected);

  const VersionNode& variables = root.children[1];
  EXPECT_EQ(variables.key, L"VarFileInfo");
  ASSERT_EQ(variables.children.size(), 1u);
  EXPECT_EQ(variables.children[0].key, L"Translation");
  EXPECT_EQ(variables.children[0].value, (Bytes{0x11, 0x04, 0xA4, 0x03}));
}

TEST_F(OlvexResources, ManifestAsksForTheInvokerAndThemedControlsOnly) {
  const Bytes data = Resource(RT_MANIFEST, 1, kEnglishUs);
  ASSERT_FALSE(data.empty()) << "no manifest 1 in language 0x0409";
  const std::string manifest(data.begin(), data.end());

  // Binary mode keeps line endings as they are in the file. If the file cannot be opened, the text
  // stays empty and the comparison fails, since the resource is known to hold something.
  std::ifstream source(ManifestSourcePath(), std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(source)), {});
  EXPECT_EQ(manifest, written) << "the resource is the manifest file as written";

  // The comparison above would still pass if the manifest file itself were changed, so these
  // settings are checked on their own. Adjacent literals join into one string: the last two lines
  // are a single part.
  for (const char* part : {
           R"(manifestVersion="1.0")",
           R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0" )"
           R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*")",
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(manifest.find("VC90"), std::string::npos) << "no runtime assemblies are declared";
  std::size_t dependencies = 0;
  // Moving one character past each match makes the search go on to the next one. Closing tags do
  // not count, because their slash breaks the match.
  for (std::size_t at = 0; (at = manifest.find("<dependentAssembly>", at)) != std::string::npos;
       ++at) {
    ++dependencies;
  }
  EXPECT_EQ(dependencies, 1u);
}

TEST_F(OlvexResources, ManifestDeclaresLongPathsAndPerMonitorDpi) {
  const Bytes data = Resource(RT_MANIFEST, 1, kEnglishUs);
  ASSERT_FALSE(data.empty());
  const std::string manifest(data.begin(), data.end());
  // The namespace is part of each text searched for, since the two DPI settings belong to
  // different ones and a bare element name would not show that.
  for (const char* part : {
           R"(<application xmlns="urn:schemas-microsoft-com:asm.v3">)",
           R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">)"
           R"(true</longPathAware>)",
           // Windows 10 1703 and later read the second, earlier ones the first.
           R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">)"
           R"(PerMonitorV2, PerMonitor</dpiAwareness>)",
           R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">)"
           R"(true/pm</dpiAware>)",
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST_F(OlvexResources, IconGroupHoldsFiveImagesWithAlpha) {
  const Bytes group = Resource(RT_GROUP_ICON, 128, kJapanese);
  // The group starts with three words: reserved, type and image count. Entries of 14 bytes follow,
  // so five images take 6 + 70 = 76 bytes.
  ASSERT_GE(group.size(), 6u) << "no icon group 128 in language 0x0411";
  auto word = [&](std::size_t at) { return static_cast<unsigned>(group[at] | group[at + 1] << 8); };
  ASSERT_EQ(word(2), 1u) << "an icon, not a cursor";
  ASSERT_EQ(word(4), 5u);
  ASSERT_EQ(group.size(), 6u + 5 * 14);

  const int sizes[] = {256, 48, 32, 24, 16};
  for (int i = 0; i < 5; ++i) {
    const std::size_t entry = 6 + 14 * static_cast<std::size_t>(i);
    // Width and height are single bytes, in which 256 does not fit and is stored as 0.
    const int size = group[entry] == 0 ? 256 : group[entry];
    SCOPED_TRACE("image " + std::to_string(size));
    EXPECT_EQ(size, sizes[i]);
    EXPECT_EQ(group[entry + 1] == 0 ? 256 : group[entry + 1], sizes[i]);
    EXPECT_EQ(word(entry + 6), 32u) << "32 bits per pixel";
    // The last word of an entry is the id of the RT_ICON resource that holds the image itself.
    const Bytes image = Resource(RT_ICON, word(entry + 12), kJapanese);
    ASSERT_FALSE(image.empty());

    std::set<std::uint8_t> alphas;
    // The largest image is stored as a PNG and has no BITMAPINFOHEADER. Its bit depth is at offset
    // 24: 8 bytes of signature, 8 of chunk length and type, 4 of width and 4 of height come first.
    // The colour type follows at 25.
    if (size == 256) {
      const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      ASSERT_TRUE(std::equal(signature.begin(), signature.end(), image.begin()));
      EXPECT_EQ(image[24], 8) << "8 bits per channel";
      EXPECT_EQ(image[25], 6) << "RGBA";
      continue;
    }
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof(header));
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, size);
    // An icon's header counts the colour rows and the mask rows together, so a 16-pixel image
    // states 32.
    EXPECT_EQ(header.biHeight, 2 * size) << "colour and mask";
    EXPECT_EQ(header.biBitCount, 32);
    const std::size_t pixels = static_cast<std::size_t>(size) * size;
    ASSERT_GE(image.size(), 40 + pixels * 4);
    // Pixels follow the 40-byte header as blue, green, red, alpha, so alpha is the fourth byte of
    // each.
    for (std::size_t p = 0; p < pixels; ++p) alphas.insert(image[40 + p * 4 + 3]);
    EXPECT_TRUE(alphas.count(0) && alphas.count(255)) << "transparent and opaque pixels";
    // With 0 and 255 both present, a third value must lie between them, which means partly
    // transparent pixels.
    EXPECT_GT(alphas.size(), 2u) << "soft edges";
  }
}

using ResourceKey = std::tuple<std::uintptr_t, std::uintptr_t, WORD>;

// The last callback of the chain AddType, AddName, AddLanguage, which pass the set along in
// `list`. Integer ids arrive as pointer values and are stored as numbers. A resource with a string
// name would be stored by its address, match no expected key and fail the test.
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR list) {
  reinterpret_cast<std::set<ResourceKey>*>(list)->emplace(
      reinterpret_cast<std::uintptr_t>(type), reinterpret_cast<std::uintptr_t>(name), language);
  return TRUE;
}
BOOL CALLBACK AddName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR list) {
  // Handing back the result of the inner enumeration lets a failure there stop the outer one too.
  return EnumResourceLanguagesW(module, type, name, &AddLanguage, list);
}
BOOL CALLBACK AddType(HMODULE module, LPWSTR type, LONG_PTR list) {
  return EnumResourceNamesW(module, type, &AddName, list);
}

TEST_F(OlvexResources, AllButTheManifestAreJapaneseAndNothingElseIsThere) {
  std::set<ResourceKey> found;
  EnumResourceTypesW(module_, &AddType, reinterpret_cast<LONG_PTR>(&found));
  auto key = [](LPCWSTR type, std::uintptr_t id, WORD language) {
    return ResourceKey{reinterpret_cast<std::uintptr_t>(type), id, language};
  };
  // Strings are listed by block, not by id: string 101 lies in block 101 / 16 + 1 = 7. Comparing
  // whole sets reports extra resources as well as missing ones.
  const std::set<ResourceKey> expected = {
      key(RT_ICON, 1, kJapanese),      key(RT_ICON, 2, kJapanese),
      key(RT_ICON, 3, kJapanese),      key(RT_ICON, 4, kJapanese),
      key(RT_ICON, 5, kJapanese),      key(RT_GROUP_ICON, 128, kJapanese),
      key(RT_DIALOG, 100, kJapanese),  key(RT_DIALOG, 102, kJapanese),
      key(RT_STRING, 7, kJapanese),    key(RT_VERSION, 1, kJapanese),
      key(RT_MANIFEST, 1, kEnglishUs),
  };
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace olvex::testing
