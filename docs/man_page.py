"""Writes the manual page tarnlow-score.1 from its Markdown manual,
docs/tarnlow-score.md, which stays the one text to edit:

    python3 docs/man_page.py docs/tarnlow-score.md > docs/tarnlow-score.1

It reads the Markdown that manual uses and no more: a title, sections
(``##``), paragraphs, fenced code, two-column tables and inline code,
emphasis and links. The test docs_man_page checks that the committed page
is what this writes.
"""

import re
import sys

SUMMARY = re.compile(r"^`tarnlow-score` (?P<what>[^:.]+)")


def ascii_only(text):
    """Characters beyond ASCII as roff's Unicode escapes, so that the page
    needs no input encoding."""
    return "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in text)


def escaped(text):
    """Text as roff prints it: backslashes doubled, a leading dot or quote
    kept from being read as a request."""
    text = ascii_only(text.replace("\\", "\\e"))
    return "\\&" + text if text.startswith((".", "'")) else text


def inline(text):
    """Inline Markdown as roff fonts: code bold, emphasis italic, links as
    their text."""
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) > 1:
            code = part[1:-1].replace("\\", "\\e").replace("-", "\\-")
            out.append("\\fB" + code + "\\fR")
        else:
            part = part.replace("\\", "\\e")
            out.append(re.sub(r"\*([^*]+)\*", r"\\fI\1\\fR", part))
    line = ascii_only("".join(out))
    return "\\&" + line if line.startswith((".", "'")) else line


def cells(row):
    return [cell.strip() for cell in row.strip().strip("|").split("|")]


def convert(lines):
    out = []
    paragraph = []
    table = []
    started = False

    def flush():
        if paragraph:
            out.extend([".PP", inline(" ".join(paragraph))])
            paragraph.clear()
        if table:
            # The header row and the rule under it name the columns only.
            for row in table[2:]:
                tag, body = cells(row)[:2]
                out.extend([".TP", inline(tag), inline(body)])
            table.clear()

    fenced = False
    for line in lines:
        if fenced:
            if line.startswith("```"):
                out.extend([".fi", ".RE"])
                fenced = False
            else:
                out.append(escaped(line))
            continue
        if line.startswith("```"):
            flush()
            out.extend([".PP", ".RS 4", ".nf"])
            fenced = True
        elif line.startswith("# "):
            name = line[2:].strip()
            out.append(f'.TH {name.upper()} 1 "" "tarnlow" "User Commands"')
        elif line.startswith("## "):
            flush()
            out.append(".SH " + line[3:].strip().upper())
        elif line.startswith("|"):
            if paragraph:
                flush()
            table.append(line)
        elif not line.strip():
            flush()
        else:
            if not started:
                match = SUMMARY.match(line)
                what = match.group("what") if match else "the tarnlow command"
                out.extend([".SH NAME", f"tarnlow-score \\- {what}", ".SH DESCRIPTION"])
                started = True
            paragraph.append(line.strip())
    flush()
    if fenced:
        raise SystemExit("man_page.py: a code fence is not closed")
    return out


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: man_page.py MARKDOWN")
    with open(sys.argv[1], encoding="utf-8") as source:
        lines = source.read().splitlines()
    sys.stdout.write('.\\" Written by docs/man_page.py from docs/tarnlow-score.md: edit that.\n')
    sys.stdout.write("\n".join(convert(lines)) + "\n")


if __name__ == "__main__":
    main()
