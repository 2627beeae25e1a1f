#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora, fuzz/corpus/<fuzzer>/, from the cases
of the conversion tests' tables and a few texts as users have them, so that
a fuzz run starts where the tests left off instead of from nothing.

Run it again after a table changes: fuzz/make_seeds.py
Each seed is the fuzzer's input: one leading byte (for convert_tabs_fuzz
the force flag, for file_text_fuzz the piece size) and then the text.

It writes its own seeds over their last copies and removes nothing: the
seeds that others added (the diff fuzzer's, inputs that a fuzz run found)
stay as they are. A seed of its own naming that it no longer makes is
named on the way out, for whoever changed the table to remove by hand. A
table that it cannot find any more stops it before it writes anything.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

# The largest input the fuzzers are run with (-max_len).
MAX_LEN = 8192


def decode(notation):
    """The bytes of a table's text, as tests/conversion/notation.h reads it."""
    out = bytearray()
    for item in notation.split():
        if item == "TAB":
            out += b"\t"
        elif item == "SP":
            out += b" "
        elif item.startswith("SPx"):
            out += b" " * int(item[3:])
        elif item == "CR":
            out += b"\r"
        elif item == "LF":
            out += b"\n"
        elif item == "W":
            out += b"\x82\xa0"
        elif len(item) == 4 and item.startswith("0x"):
            out.append(int(item[2:], 16))
        elif item != "(empty)":
            out += item.encode("ascii")
    return bytes(out)


def table_rows(test_file, pattern):
    """The rows of a table; none at all means the table moved or changed
    its form, and then no seed is written."""
    path = ROOT / "tests" / "conversion" / test_file
    rows = re.findall(pattern, path.read_text(encoding="utf-8"))
    if not rows:
        sys.exit("make_seeds.py: no table rows in %s; nothing written" % path)
    return rows


def slug(name):
    return re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")


# Texts as users have them: code indented with tabs and with spaces, a
# Makefile, Japanese text in code page 932, Windows and old Mac line ends,
# text already converted, a file whose first 1024 bytes pass and whose tail
# does not, and a binary file.
C_SOURCE = (b"#include <stdio.h>\n\nint main(void)\n{\n\tint i;\n\n"
            b"\tfor (i = 0; i < 10; i++) {\n\t\tif (i % 2)\t/* odd */\n"
            b"\t\t\tprintf(\"%d\\n\", i);\n\t}\n\treturn 0;\n}\n")
SPACES_SOURCE = (b"def main():\n    for i in range(10):\n        if i % 2:  # odd\n"
                 b"            print(i)\n    return 0\n")
MAKEFILE = b"CFLAGS = -O2\n\nall: olvex\n\nolvex: main.o\n\t$(CC) -o $@ $^\n\n.PHONY: all\n"
JAPANESE = ("\t日本語の文章です。\n\t\tタブで字下げしています。\nｶﾀｶﾅ\tも含む。\n"
            .encode("cp932"))
REAL_TEXTS = {
    "c-source": C_SOURCE,
    "c-source-crlf": C_SOURCE.replace(b"\n", b"\r\n"),
    "c-source-cr": C_SOURCE.replace(b"\n", b"\r"),
    "spaces-source": SPACES_SOURCE,
    "makefile": MAKEFILE,
    "japanese-cp932": JAPANESE,
    "already-converted": b"\t\tone\r\n\t\t\t\ttwo\r\n",
    "trailing-blanks": b"int x;   \n\tint y;\t\n    \n",
    "late-control-byte": b"a" * 1024 + b"\x0e\tlate\n",
    "late-nul": b"\tx\n" + b"b" * 1500 + b"\x00\n",
    "late-eof-byte": b"\tx\n" + b"c" * 1500 + b"\x1a",
    "long-lines": (b"\t" + b"w" * 3000 + b"\n") * 2,
    "binary": bytes(range(256)),
    # Lines of every length up to past the fast loop's window (112 bytes), some
    # with a stretch inside, some CR LF, over 2,048 bytes (where its marked
    # blocks ended when it marked 32 at once), and a line of 16 blanks.
    "lines-across-marked-blocks": b"".join(
        b"\t" * (n % 4) + b"x" * (n % 121) + (b"\t// c" if n % 7 == 0 else b"") +
        (b"\r\n" if n % 5 == 0 else b"\n") for n in range(90)) + b"\t" * 8 + b" " * 8 + b"y\n",
    # TABs after each kind of byte the fast loop looks at (where they are left
    # unmarked) and after a space, across the edges of its 64-byte blocks and
    # of its first 64 marked blocks (4,096 bytes).
    "tab-runs-across-marked-blocks": b"".join(
        b"\t" * (n % 5) + b"x" * (n % 61) +
        (b" \t\t", b"\x0c\t", b"\t\t\t", b"\r\t", b"\n\t\t \t")[n % 5] + b"y" +
        (b"\r\n" if n % 6 == 0 else b"\n") for n in range(130)),
    # Runs of bytes the fast loop looks at, filling half a 64-byte block, a
    # block and more (where it lists their places, 32 at a time), then lines
    # with a stretch inside, and a line past the marked blocks' end.
    "dense-marks": b"".join(
        (b"\n", b"\r\n", b"\x0c", b"\n\t", b"\r\t")[n % 5] * (31, 32, 33, 64, 65)[n % 5] +
        b"\t" * (n % 3) + b"a\tb  \tc" + (b"\r\n" if n % 2 else b"\n") for n in range(10)) +
        b"d" * 4200 + b"\t\n\t  e\n",
}


def seeds():
    """Every seed this script makes: (fuzzer, name, bytes)."""
    made = []
    # convert_tabs_fuzz: the force flag, then the text.
    tab_rows = table_rows("tab_cases.h", r'\{"([^"]+)", "([^"]*)", ([01]), [01], ')
    for name, text, force in tab_rows:
        made.append(("convert_tabs_fuzz", "table-" + slug(name),
                     bytes([int(force)]) + decode(text)))
    for name, text in REAL_TEXTS.items():
        made.append(("convert_tabs_fuzz", name, b"\x00" + text))
        made.append(("convert_tabs_fuzz", name + "-force", b"\x01" + text))

    # file_text_fuzz: the piece size (1 + 7 * byte), then the file. Small
    # pieces put the piece edges inside the cases' runs of blanks and CRs.
    for number, text in enumerate(table_rows(
            "file_text_test.cpp", r'\{"([^"]*)", (?:"[^"]*"|nullptr)\}')):
        made.append(("file_text_fuzz", "line-ends-%02d" % number, b"\x00" + decode(text)))
    for name, text, _ in tab_rows:
        made.append(("file_text_fuzz", "table-" + slug(name), b"\x00" + decode(text)))
    for name, text in REAL_TEXTS.items():
        made.append(("file_text_fuzz", name, b"\xff" + text))
        made.append(("file_text_fuzz", name + "-pieces", b"\x01" + text))
    return made


def ours(name):
    """Whether a seed's name is of this script's naming."""
    base = re.sub(r"-(force|pieces)$", "", name)
    return (name.startswith("table-") or re.fullmatch(r"line-ends-\d+", name) is not None
            or base in REAL_TEXTS)


def main():
    made = seeds()  # all of them first: a table not found stops it here
    for fuzzer, name, data in made:
        assert len(data) <= MAX_LEN, name
    names = {(fuzzer, name) for fuzzer, name, _ in made}
    assert len(names) == len(made), "two seeds of one name"
    for fuzzer, name, data in made:
        folder = CORPUS / fuzzer
        folder.mkdir(parents=True, exist_ok=True)
        seed = folder / name
        if not seed.exists() or seed.read_bytes() != data:
            seed.write_bytes(data)
    for fuzzer in sorted({fuzzer for fuzzer, _, _ in made}):
        for seed in sorted((CORPUS / fuzzer).iterdir()):
            if ours(seed.name) and (fuzzer, seed.name) not in names:
                print("make_seeds.py: %s is no longer made; kept" % seed.relative_to(ROOT))


if __name__ == "__main__":
    main()
