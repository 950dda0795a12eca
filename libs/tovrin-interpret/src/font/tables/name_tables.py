"""Writes tables of names without pointers, for the table makers beside it.

A table of names is one block of characters and each entry's start in it
(name_table.hpp reads them), so a loaded library need not relocate it."""


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def bytes_literal(data):
    return '"' + "".join("\\x%02x" % b for b in data) + '"'


def name_table(name, entries, literal=None):
    """entries: byte strings, b"" for an absent entry. One literal per line
    keeps a hex escape from running into the next entry's characters."""
    literal = literal or (lambda data: c_string(data.decode("ascii")))
    starts = [0]
    for data in entries:
        starts.append(starts[-1] + len(data))
    print(f"constexpr NameTable<{starts[-1] + 1}, {len(entries)}> {name} = {{")
    lines = [literal(data) for data in entries if data]
    print("    " + ("\n    ".join(lines) if lines else '""') + ",")
    print("    {")
    for i in range(0, len(starts), 16):
        print("        " + ", ".join(str(s) for s in starts[i:i + 16]) + ",")
    print("    },")
    print("};")


def code_table(name, table):
    """table: code -> glyph name, for the codes 0 to 255."""
    name_table(name, [table[code].encode() if code in table else b"" for code in range(256)])


def number_table(name, kind, values, form=str):
    print(f"constexpr std::array<{kind}, {len(values)}> {name} = {{{{")
    for i in range(0, len(values), 16):
        print("    " + ", ".join(form(v) for v in values[i:i + 16]) + ",")
    print("}};")
