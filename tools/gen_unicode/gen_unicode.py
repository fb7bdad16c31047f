#!/usr/bin/env python3
"""Generates the character tables of src/core/XELChars.cpp.

Rerun (from the repository root, with Debian's unicode-data package installed):

    python3 tools/gen_unicode/gen_unicode.py > src/core/generated/XELUnicodeTables.inc

Input: /usr/share/unicode/UnicodeData.txt and /usr/share/unicode/DerivedAge.txt
(override the folder with UNICODE_DIR=...). The package carries a newer Unicode
version than the program's 5.1.0 tables; DerivedAge.txt tells which code points
were already assigned in 5.1, and only those are kept (a mapping to a code point
assigned later is dropped too). The simple case mappings come out exactly as in
5.1 (991 to upper case, 983 to lower case; the table test checks both counts).
A few general categories changed after 5.1 (ª and º became Lo, for example),
which the newer data carries; that gives 1,757 class runs where 5.1 gave 1,748.

What is written, all as compact run lists that XELBuildCaseTables expands once:

* upper and lower case runs: {start, count << 8 | step, delta}; unit
  start + j * step maps to itself + delta, for j below count (count <= 255).
* class runs: {value, count, start low byte, start high byte} for every run of
  equal non-zero class value. The big blocks that the character list gives by
  their first and last code point only (CJK ideographs, Hangul syllables) keep
  the letter value on those two end points only, as the list has it; their
  inner units stay 0. The ends are the 5.1 ones (U+4DB5, U+9FC3, U+D7A3).
* transliteration records: {upper unit, lower unit or 0, ASCII text of 1..6
  characters}, ending with {0, 0, ""}. How the records are made is described
  at translit_records() below.
"""

import os
import sys
import unicodedata  # only for the ASCII case of record texts; data comes from the files

UDIR = os.environ.get("UNICODE_DIR", "/usr/share/unicode")
LIMIT = (5, 1)

CLASS_OF = {
    "Lu": 5, "Lt": 5, "Ll": 9, "Lm": 1, "Lo": 1, "Mn": 129, "Me": 129,
    "Nd": 2, "Nl": 2, "No": 2, "Pc": 48, "Pd": 48,
    "Ps": 16, "Pe": 16, "Pi": 16, "Pf": 16, "Po": 16, "Sc": 16,
}


def load_age():
    age = {}
    with open(os.path.join(UDIR, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            cps, ver = [x.strip() for x in line.split(";")]
            a, _, b = cps.partition("..")
            b = b or a
            ver = tuple(int(x) for x in ver.split("."))
            for c in range(int(a, 16), min(int(b, 16), 0xFFFF) + 1):
                age[c] = ver
    return age


AGE = load_age()


def assigned(c):
    return c in AGE and AGE[c] <= LIMIT


class Char:
    __slots__ = ("cp", "name", "cat", "decomp", "digit", "numeric", "upper", "lower")


def load_chars():
    chars = {}
    ranges = []  # (first, last in 5.1, category)
    pending = None
    with open(os.path.join(UDIR, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fld = line.rstrip("\n").split(";")
            cp = int(fld[0], 16)
            if cp > 0xFFFF:
                break
            name = fld[1]
            if name.endswith(", First>"):
                pending = (cp, fld[2])
                continue
            if name.endswith(", Last>"):
                first, cat = pending
                last = max((c for c in range(first, cp + 1) if assigned(c)), default=None)
                if last is not None and assigned(first):
                    ranges.append((first, last, cat))
                pending = None
                continue
            if not assigned(cp):
                continue
            ch = Char()
            ch.cp, ch.name, ch.cat, ch.decomp = cp, name, fld[2], fld[5]
            ch.digit, ch.numeric = fld[7], fld[8]
            ch.upper = int(fld[12], 16) if fld[12] and assigned(int(fld[12], 16)) else None
            ch.lower = int(fld[13], 16) if fld[13] and assigned(int(fld[13], 16)) else None
            chars[cp] = ch
    return chars, ranges


CHARS, RANGES = load_chars()


# ---------------------------------------------------------------- case runs

def case_runs(mapping):
    """Greedy runs of equal delta with step 1 or 2, longest first at each start."""
    todo = dict(mapping)  # unit -> target
    runs = []
    for u in sorted(mapping):
        if u not in todo:
            continue
        delta = todo[u] - u
        best = (1, 1)
        for step in (1, 2):
            n = 1
            while n < 255 and todo.get(u + n * step, None) == u + n * step + delta:
                n += 1
            if n > best[0]:
                best = (n, step)
        n, step = best
        for j in range(n):
            del todo[u + j * step]
        runs.append((u, n << 8 | step, delta & 0xFFFF))
    return runs


UPPER = {c: ch.upper for c, ch in CHARS.items() if ch.upper is not None}
LOWER = {c: ch.lower for c, ch in CHARS.items() if ch.lower is not None}


def upper_of(c):
    return UPPER.get(c, c)


def lower_of(c):
    return LOWER.get(c, c)


# ---------------------------------------------------------------- class runs

def class_values():
    val = [0] * 0x10000
    for c, ch in CHARS.items():
        val[c] = CLASS_OF.get(ch.cat, 0)
    for first, last, cat in RANGES:
        v = CLASS_OF.get(cat, 0)
        val[first] = v
        val[last] = v
    return val


def class_runs(val):
    runs = []
    c = 0
    while c < 0x10000:
        v = val[c]
        if v == 0:
            c += 1
            continue
        n = 1
        while c + n < 0x10000 and val[c + n] == v and n < 255:
            n += 1
        runs.append((v, n, c & 0xFF, c >> 8))
        c += n
    return runs


# ---------------------------------------------------------------- transliteration
#
# Records are made in this order; a unit that already has a record keeps it.
#  1. Russian: Ё, then А to Я, as case pairs with the texts below.
#  2. Windows-1252 punctuation and symbols (0x80-0xBF, and × ÷), texts chosen by hand
#     (WIN1252 below); they are single units.
#  3. Latin letters of Latin-1 (U+00C0-U+00FF), Latin Extended-A, Latin Extended-B and
#     Latin Extended Additional. The text is the letter's canonical decomposition: the
#     base letter followed by one ASCII sign per combining mark, in decomposition order
#     (MARKS below; Ố gives "O^'"). A letter without canonical decomposition is read
#     from its compatibility decomposition (Ǆ "DZ<", ŀ "l.") or from its name: "LATIN
#     CAPITAL LETTER O WITH STROKE" gives the base O and the sign of STROKE ("O/");
#     named bases of more than one letter come from BASES. Letters whose base or
#     marks have no ASCII form are left out. An upper-case letter and its simple
#     lower-case mapping become one case-pair record (text in upper case) when both
#     have the same text up to ASCII case; other letters are single units with their
#     text in their own case. İ and ı make the pair "I." and the ligatures Œ and œ
#     are singles "OE" and "oe", as the older table had them.
#  4. Modifier letters and superscripts and subscripts (U+02B0-U+02FF, U+1D2C-U+1DBF,
#     U+2070-U+209F): <super> x gives "^(x)", <sub> x gives "v(x)", a spacing
#     accent gives the sign of its mark.
#  5. Decimal digits (and the digit-valued numbers) of the Arabic-Indic, Indic, Thai,
#     Lao, Tibetan, Myanmar, Ethiopic, Khmer, Mongolian, Limbu and New Tai Lue
#     blocks: the digit value; Tibetan half digits give their value in brackets
#     ("[17/2]").
#  6. Roman numerals, vulgar fractions (U+2044 read as "/"), enclosed numbers and
#     letters (circled and parenthesized forms give "(x)", full-stop forms "x.";
#     negative and double circled numbers without decomposition give "(value)"),
#     letter-like symbols, Latin ligatures (U+FB00-U+FB06), small forms and
#     fullwidth forms (fullwidth letters are case pairs): their compatibility
#     decomposition, each part read as ASCII or through an earlier record.
#  7. Typographic spaces " " and dashes: "-" for the hyphens and figure dash, "--"
#     and "---" for the en and em dash, "---" for the horizontal bar.
# Every text is 1 to 6 ASCII characters; longer results are left out.

RUSSIAN = [
    (0x401, "E"), (0x410, "A"), (0x411, "B"), (0x412, "V"), (0x413, "G"), (0x414, "D"),
    (0x415, "E"), (0x416, "ZH"), (0x417, "Z"), (0x418, "I"), (0x419, "J"), (0x41A, "K"),
    (0x41B, "L"), (0x41C, "M"), (0x41D, "N"), (0x41E, "O"), (0x41F, "P"), (0x420, "R"),
    (0x421, "S"), (0x422, "T"), (0x423, "U"), (0x424, "F"), (0x425, "KH"), (0x426, "TS"),
    (0x427, "CH"), (0x428, "SH"), (0x429, "SHCH"), (0x42A, '"'), (0x42B, "Y"), (0x42C, "'"),
    (0x42D, "E"), (0x42E, "YU"), (0x42F, "YA"),
]

WIN1252 = [
    (0x20AC, "EUR"), (0x201A, ","), (0x201E, ",,"), (0x2026, "..."), (0x2020, "+"),
    (0x2021, "++"), (0x02C6, "^"), (0x2030, "0/00"), (0x2039, "<"), (0x2018, "'"),
    (0x2019, "'"), (0x201C, '"'), (0x201D, '"'), (0x2022, "*"), (0x2013, "--"),
    (0x2014, "---"), (0x02DC, "~"), (0x2122, "(TM)"), (0x203A, ">"), (0x201B, "'"),
    (0x201F, '"'), (0x00A0, " "), (0x00A1, "!"), (0x00A2, "c"), (0x00A3, "GBP"),
    (0x00A4, "$"), (0x00A5, "JPY"), (0x00A6, "|"), (0x00A7, "S"), (0x00A8, '"'),
    (0x00A9, "(C)"), (0x00AA, "^(a)"), (0x00AB, "<<"), (0x00AC, "-"), (0x00AD, "-"),
    (0x00AE, "(R)"), (0x00AF, "-"), (0x00B0, "o"), (0x00B1, "+-"), (0x00B2, "^(2)"),
    (0x00B3, "^(3)"), (0x00B4, "'"), (0x00B5, "u"), (0x00B6, "P"), (0x00B7, "."),
    (0x00B8, ","), (0x00B9, "^(1)"), (0x00BA, "^(o)"), (0x00BB, ">>"), (0x00BC, "1/4"),
    (0x00BD, "1/2"), (0x00BE, "3/4"), (0x00BF, "?"), (0x00D7, "x"), (0x00F7, "/"),
]

# One ASCII sign per combining mark; marks below the letter carry a leading "_".
MARKS = {
    0x300: "`", 0x301: "'", 0x302: "^", 0x303: "~", 0x304: "-", 0x306: "(", 0x307: ".",
    0x308: '"', 0x309: "?", 0x30A: "*", 0x30B: ":", 0x30C: "<", 0x30F: "``", 0x311: ")",
    0x31B: "+", 0x323: "_.", 0x324: '_"', 0x325: "_*", 0x326: "_,", 0x327: ",", 0x328: ";",
    0x32D: "_^", 0x32E: "_(", 0x330: "_~", 0x331: "_-",
}

# Signs of the "WITH ..." parts of letter names, for letters without decomposition.
NAME_MARKS = {
    "STROKE": "/", "DIAGONAL STROKE": "/", "BAR": "/", "HOOK": "?", "HOOK TAIL": "?",
    "TAIL": "?", "RETROFLEX HOOK": "?", "PALATAL HOOK": "?", "CURL": "?",
    "MIDDLE TILDE": "~", "MIDDLE DOT": ".", "TOPBAR": "-", "CEDILLA": ",", "BELT": "~",
    "LONG LEG": "?", "SMALL LETTER Z": "z", "ACUTE": "'", "DOT ABOVE": ".",
    "CARON": "<", "DOT BELOW": "_.", "DIAERESIS": '"', "MACRON": "-",
    "LOOP": "?", "DESCENDER": "?", "HIGH STROKE": "/", "NOTCH": "?", "RIGHT HALF": "?",
}

# Named letters whose base is not one letter.
BASES = {
    "AE": "AE", "ETH": "DH", "THORN": "TH", "SHARP S": "SS", "DOTLESS I": "I", "KRA": "Q",
    "ENG": "NG", "LONG S": "S", "OI": "OI", "OU": "OU", "DB DIGRAPH": "DB",
    "QP DIGRAPH": "QP", "HV": "HV", "LJ": "LJ", "NJ": "NJ", "DZ": "DZ", "TS DIGRAPH": "TS",
    "MIDDLE-WELSH LL": "LL", "MIDDLE-WELSH V": "V", "AO": "AO", "AU": "AU", "AV": "AV",
    "AY": "AY", "OO": "OO", "VY": "VY", "ALPHA": "A", "GAMMA": "G", "IOTA": "I",
    "UPSILON": "U", "WYNN": "W", "YOGH": "Y", "EZH": "ZH",
}

LATIN_RANGES = [(0xC0, 0xFF), (0x100, 0x17F), (0x180, 0x24F), (0x1E00, 0x1EFF)]
MODIFIER_RANGES = [(0x2B0, 0x2FF), (0x1D2C, 0x1DBF), (0x2070, 0x209F)]
DIGIT_BLOCKS = [(0x600, 0x6FF), (0x900, 0xD7F), (0xE00, 0xEFF), (0xF00, 0xFFF), (0x1000, 0x109F),
                (0x1200, 0x137F), (0x1780, 0x17FF), (0x1800, 0x18AF), (0x1900, 0x194F),
                (0x1980, 0x19DF)]
COMPAT_RANGES = [(0x2150, 0x218F),            # Roman numerals and fractions
                 (0x2460, 0x24FF),            # enclosed alphanumerics
                 (0x2776, 0x2793),            # dingbat circled digits
                 (0x3251, 0x325F), (0x32B1, 0x32BF),  # circled numbers 21 to 50
                 (0x2100, 0x214F),            # letter-like symbols
                 (0xFB00, 0xFB06),            # Latin ligatures
                 (0xFE50, 0xFE6B),            # small forms
                 (0xFF01, 0xFFEE)]            # fullwidth forms
SPACES_DASHES = [(c, " ") for c in list(range(0x2000, 0x200B)) + [0x202F, 0x205F, 0x3000]] + [
    (0x2010, "-"), (0x2011, "-"), (0x2012, "-"), (0x2015, "---")]


def is_ascii_text(t):
    return t is not None and 1 <= len(t) <= 6 and all(32 <= ord(x) < 127 for x in t)


def parse_decomp(c):
    d = CHARS[c].decomp if c in CHARS else ""
    if not d:
        return None, []
    parts = d.split()
    tag = parts[0] if parts[0].startswith("<") else None
    if tag:
        parts = parts[1:]
    return tag, [int(x, 16) for x in parts]


def canonical_full(c):
    tag, parts = parse_decomp(c)
    if tag is not None or not parts:
        return [c]
    out = []
    for p in parts:
        out.extend(canonical_full(p))
    return out


class Builder:
    def __init__(self):
        self.records = []  # [upper, lower, text]
        self.text_of = {}  # unit -> text in its own case

    def has(self, c):
        return c in self.text_of

    def add_single(self, c, text):
        if self.has(c) or not assigned(c) or not is_ascii_text(text):
            return
        self.records.append([c, 0, text])
        self.text_of[c] = text

    def add_pair(self, up, lo, text):
        if self.has(up) or self.has(lo) or not is_ascii_text(text):
            return
        self.records.append([up, lo, text])
        self.text_of[up] = text
        self.text_of[lo] = text.lower()

    def part_text(self, c):
        """ASCII form of one unit of a decomposition, or None."""
        if 0x20 <= c < 0x7F:
            return chr(c)
        if c == 0x2044:
            return "/"
        if c == 0x2BC:
            return "'"
        if c in MARKS:
            return MARKS[c]
        if c in self.text_of:
            return self.text_of[c]
        return None


def latin_text(b, c):
    """Text of a Latin letter in its own case, or None."""
    seq = canonical_full(c)
    if len(seq) > 1 or seq[0] != c:
        base = seq[0]
        if not (0x41 <= base <= 0x5A or 0x61 <= base <= 0x7A):
            # a decomposition onto a non-ASCII letter (ǣ = æ + macron)
            t = latin_text(b, base) if base in CHARS else None
            if t is None:
                return None
            marks = [MARKS.get(m) for m in seq[1:]]
            return None if None in marks else t + "".join(marks)
        marks = [MARKS.get(m) for m in seq[1:]]
        if None in marks:
            return None
        return chr(base) + "".join(marks)
    tag, parts = parse_decomp(c)
    if tag == "<compat>":
        pieces = []
        for p in parts:
            t = b.part_text(p)
            if t is None and p in CHARS:
                t = latin_text(b, p)
            if t is None:
                return None
            pieces.append(t)
        return "".join(pieces)
    name = CHARS[c].name
    for lead, lower in (("LATIN CAPITAL LETTER ", False), ("LATIN SMALL LETTER ", True),
                        ("LATIN LETTER SMALL CAPITAL ", True)):
        if name.startswith(lead):
            rest = name[len(lead):]
            base, _, marks = rest.partition(" WITH ")
            if len(base) == 1:
                text = base
            elif base in BASES:
                text = BASES[base]
            else:
                return None
            for m in marks.split(" AND ") if marks else []:
                if m not in NAME_MARKS:
                    return None
                text += NAME_MARKS[m]
            if lower:
                text = text.lower()
            if name.startswith("LATIN CAPITAL LETTER ") and CHARS[c].cat == "Lu" and len(text) > 1:
                # A capital letter whose base has more letters (Æ) keeps them all capital.
                text = text.upper()
            return text
    return None


def translit_records():
    b = Builder()
    for up, text in RUSSIAN:
        b.add_pair(up, lower_of(up), text)
    for c, text in WIN1252:
        b.add_single(c, text)
    # Latin letters: İ and ı, Œ and œ as the older table had them.
    b.add_pair(0x130, 0x131, "I.")
    b.add_single(0x152, "OE")
    b.add_single(0x153, "oe")
    for first, last in LATIN_RANGES:
        for c in range(first, last + 1):
            ch = CHARS.get(c)
            if ch is None or b.has(c) or ch.cat not in ("Lu", "Ll", "Lt", "Lo"):
                continue
            text = latin_text(b, c)
            if not is_ascii_text(text):
                continue
            lo = lower_of(c)
            if ch.cat == "Lu" and lo != c and upper_of(lo) == c and not b.has(lo):
                lo_text = latin_text(b, lo)
                if lo_text is not None and lo_text.upper() == text.upper():
                    b.add_pair(c, lo, text.upper())
                    continue
            b.add_single(c, text)
    for first, last in MODIFIER_RANGES:
        for c in range(first, last + 1):
            if c not in CHARS or b.has(c):
                continue
            tag, parts = parse_decomp(c)
            if tag in ("<super>", "<sub>") and parts:
                inner = [b.part_text(p) for p in parts]
                if None in inner:
                    continue
                b.add_single(c, ("^(" if tag == "<super>" else "v(") + "".join(inner) + ")")
            elif tag == "<compat>" and len(parts) == 2 and parts[0] == 0x20 and parts[1] in MARKS:
                b.add_single(c, MARKS[parts[1]].lstrip("_"))
    for first, last in DIGIT_BLOCKS:
        for c in range(first, last + 1):
            ch = CHARS.get(c)
            if ch is None:
                continue
            if ch.cat == "Nd" or (ch.cat == "No" and ch.digit):
                b.add_single(c, ch.digit)
            elif 0xF2A <= c <= 0xF33:
                b.add_single(c, "[" + ch.numeric + "]")
    for first, last in COMPAT_RANGES:
        for c in range(first, last + 1):
            ch = CHARS.get(c)
            if ch is None or b.has(c):
                continue
            tag, parts = parse_decomp(c)
            if not parts:
                if ch.cat == "No" and ch.numeric and "CIRCLED" in ch.name:
                    b.add_single(c, "(" + ch.numeric + ")")
                continue
            inner = [b.part_text(p) for p in parts]
            if None in inner:
                continue
            text = "".join(inner)
            if tag == "<circle>":
                text = "(" + text + ")"
            elif tag == "<super>":
                text = "^(" + text + ")"
            lo = lower_of(c)
            if tag == "<wide>" and ch.cat == "Lu" and lo != c:
                b.add_pair(c, lo, text.upper())
            else:
                b.add_single(c, text)
    for c, text in SPACES_DASHES:
        b.add_single(c, text)
    return b.records


# ---------------------------------------------------------------- output

def cstr(t):
    return '"' + t.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    up_runs = case_runs(UPPER)
    lo_runs = case_runs(LOWER)
    runs = class_runs(class_values())
    recs = translit_records()
    pairs = sum(1 for r in recs if r[1])
    out = sys.stdout
    out.write("// Generated by tools/gen_unicode/gen_unicode.py from the Unicode Character\n")
    out.write("// Database (code points assigned in 5.1.0). Do not edit; rerun the generator.\n")
    out.write(f"// {len(UPPER)} upper-case and {len(LOWER)} lower-case mappings, {len(runs)} class runs,\n")
    out.write(f"// {len(recs)} transliteration records ({pairs} case pairs).\n\n")
    for name, rr in (("kUpperRuns", up_runs), ("kLowerRuns", lo_runs)):
        out.write(f"static const std::uint16_t {name}[{len(rr)}][3] = {{\n")
        for i in range(0, len(rr), 4):
            out.write("    " + " ".join("{0x%04X, 0x%04X, 0x%04X}," % r for r in rr[i:i + 4]) + "\n")
        out.write("};\n\n")
    out.write(f"static const std::uint8_t kClassRuns[{len(runs)}][4] = {{\n")
    for i in range(0, len(runs), 6):
        out.write("    " + " ".join("{%d, %d, 0x%02X, 0x%02X}," % r for r in runs[i:i + 6]) + "\n")
    out.write("};\n\n")
    out.write(f"const XELTranslitRecord XELTranslitTable[{len(recs) + 1}] = {{\n")
    for i in range(0, len(recs), 3):
        out.write("    " + " ".join("{0x%04X, 0x%04X, %s}," % (r[0], r[1], cstr(r[2])) for r in recs[i:i + 3]) + "\n")
    out.write("    {0, 0, \"\"},\n};\n")


if __name__ == "__main__":
    main()
