#!/usr/bin/env python3
"""Generates the lookup tables of src/markup/XEL_MarkupTables.cpp.

Rerun (from the repository root, with Debian's sgml-data (or w3c-sgml-lib)
and iso-codes packages installed):

    python3 tools/gen_markup_tables/gen_markup_tables.py > src/markup/generated/XEL_MarkupTables.inc

The output depends only on the input files, so a rerun reproduces the
committed file byte for byte; tests/markup/test_markup_tables.cpp checks that
whenever the Debian data is there. Exit status 2 means an input is missing.

Inputs (override the folders with HTML_ENTITIES_DIR=... and ISO_CODES_DIR=...):

* HTMLspecial.ent, HTMLlat1.ent, HTMLsymbol.ent: the 252 character entities
  of HTML 4.01. The table order is quot, amp, lt, gt, then the Latin-1 set
  (nbsp ... yuml), the rest of the special set (OElig ... euro) and the symbol
  set (fnof ... diams), so that the last entry has the highest code point.
* iso_639-2.json: the ISO 639-2 codes. Every two-letter code, every
  three-letter code (bibliographic and terminology forms each as its own
  entry) and the range entry "qaa-qtz". The English name is the first of the
  names the list gives (separated by ";"), except where NAME_OVERRIDES below
  says otherwise, folded to ASCII (the names are 8-bit texts and name the
  language dictionaries). Codes added to ISO 639-2 after the program's list
  was made (zgh in 2012, cnr in 2017) stay out: no dictionary carries them
  and the table keeps its 689 entries.
* charsets.txt (next to this script): the charset names the program knows,
  one line per Windows code page: the number, then the names in quotes
  (a name may end in a blank: "cp1256 " is one of them, as documents write it).

Output: C++ arrays, included by XEL_MarkupTables.cpp only.

* XELEntityTableData: the 252 entities in table order.
* XELEntityNameData: the names for look-up, sorted by ordinal comparison:
  every name as written, and for names that begin with a small letter also
  the whole name in capitals ("AMP", "EACUTE"); "Aacute" has no such copy.
* XELEntityCodeData: the entry numbers of the table sorted by code point.
* XELCharsetData: the charset names in capitals with their code pages,
  sorted; a name listed twice keeps its first code page.
* XELLangCodeData: the codes in capitals with their English names, sorted.
"""

import json
import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ENTITY_DIRS = [
    os.environ.get("HTML_ENTITIES_DIR", ""),
    "/usr/share/sgml/html/entities",
    "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224",
]
ISO_DIR = os.environ.get("ISO_CODES_DIR", "/usr/share/iso-codes/json")

# Names the program gives where the list's first name is not the one its
# dictionaries use.
NAME_OVERRIDES = {
    "nob": "Norwegian Bokmal",
    "zbl": "Bliss",
    "zza": "Zazaki",
}
LATER_CODES = {"zgh", "cnr"}


def fail(message):
    sys.stderr.write("gen_markup_tables: " + message + "\n")
    sys.exit(2)


def entity_dir():
    for folder in ENTITY_DIRS:
        if folder and all(os.path.isfile(os.path.join(folder, f))
                          for f in ("HTMLlat1.ent", "HTMLspecial.ent", "HTMLsymbol.ent")):
            return folder
    fail("HTML 4.01 entity sets not found (install sgml-data or w3c-sgml-lib)")


ENTITY_RE = re.compile(r'<!ENTITY\s+([A-Za-z0-9]+)\s+CDATA\s+"&#(\d+);"')


def read_entities(path):
    with open(path, encoding="ascii") as f:
        text = f.read()
    # Comments hold the sample invocation "<!ENTITY % HTMLlat1 PUBLIC"; the
    # pattern wants CDATA and a character number, so it never matches them.
    return [(m.group(1), int(m.group(2))) for m in ENTITY_RE.finditer(text)]


def entities():
    folder = entity_dir()
    special = read_entities(os.path.join(folder, "HTMLspecial.ent"))
    lat1 = read_entities(os.path.join(folder, "HTMLlat1.ent"))
    symbol = read_entities(os.path.join(folder, "HTMLsymbol.ent"))
    basic = [e for e in special if e[1] < 128]
    rest = [e for e in special if e[1] >= 128]
    table = basic + lat1 + rest + symbol
    if len(table) != 252:
        fail("expected 252 entities, read %d" % len(table))
    if table[-1][1] != max(code for _, code in table):
        fail("the last entity must have the highest code point")
    if len({code for _, code in table}) != len(table):
        fail("two entities share a code point")
    return table


def ascii_name(name):
    folded = "".join(c for c in unicodedata.normalize("NFKD", name) if not unicodedata.combining(c))
    if any(ord(c) > 127 for c in folded):
        fail("cannot fold %r to ASCII" % name)
    return folded


def lang_codes():
    path = os.path.join(ISO_DIR, "iso_639-2.json")
    if not os.path.isfile(path):
        fail("iso_639-2.json not found (install iso-codes)")
    with open(path, encoding="utf-8") as f:
        records = json.load(f)["639-2"]
    codes = []
    for r in records:
        a3 = r["alpha_3"]
        if a3 in LATER_CODES:
            continue
        name = ascii_name(NAME_OVERRIDES.get(a3, r["name"].split(";")[0].strip()))
        for code in (r.get("alpha_2"), r.get("bibliographic"), a3):
            if code:
                codes.append((code.upper(), name))
    if len({c for c, _ in codes}) != len(codes):
        fail("a language code is listed twice")
    return sorted(codes)


def charsets():
    names = {}
    count = 0
    with open(os.path.join(HERE, "charsets.txt"), encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            page, rest = line.split(" ", 1)
            for name in re.findall(r'"([^"]*)"', rest):
                count += 1
                names.setdefault(name.upper(), int(page))
    if count != 533:
        fail("expected 533 charset names, read %d" % count)
    return sorted(names.items()), count


def c_string(text):
    if any(c in text for c in '"\\') or any(ord(c) < 32 or ord(c) > 126 for c in text):
        fail("unexpected character in %r" % text)
    return '"' + text + '"'


def main():
    table = entities()
    by_name = []
    for name, code in table:
        by_name.append((name, code))
        if name[0] > "`":
            by_name.append((name.upper(), code))
    by_name.sort()
    by_code = sorted(range(len(table)), key=lambda i: table[i][1])
    sets, charset_count = charsets()
    langs = lang_codes()
    if len(langs) != 689:
        fail("expected 689 language codes, made %d" % len(langs))

    out = []
    w = out.append
    w("// Generated by tools/gen_markup_tables/gen_markup_tables.py from Debian's HTML 4.01")
    w("// entity sets, iso-codes' ISO 639-2 list and the program's charset names. Do not edit.")
    w("// clang-format off")
    w("")
    w("constexpr XELEntityEntry XELEntityTableData[%d] = {" % len(table))
    for name, code in table:
        w("    {%s, 0x%04X}," % (c_string(name), code))
    w("};")
    w("")
    w("constexpr XELEntityEntry XELEntityNameData[%d] = {" % len(by_name))
    for name, code in by_name:
        w("    {%s, 0x%04X}," % (c_string(name), code))
    w("};")
    w("")
    w("constexpr std::uint8_t XELEntityCodeData[%d] = {" % len(by_code))
    for i in range(0, len(by_code), 16):
        w("    " + " ".join("%d," % n for n in by_code[i:i + 16]))
    w("};")
    w("")
    w("// %d names, %d after folding the case." % (charset_count, len(sets)))
    w("constexpr XELCharsetEntry XELCharsetData[%d] = {" % len(sets))
    for name, page in sets:
        w("    {%s, %d}," % (c_string(name), page))
    w("};")
    w("")
    w("constexpr XELLangCodeEntry XELLangCodeData[%d] = {" % len(langs))
    for code, name in langs:
        w("    {%s, %s}," % (c_string(code), c_string(name)))
    w("};")
    w("")
    w("// clang-format on")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
