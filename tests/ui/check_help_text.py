#!/usr/bin/env python3
"""check_help_text.py FILE: the help text the dialog opens is plain ASCII with Windows line endings."""
import sys

data = open(sys.argv[1], "rb").read()
problems = []
if not data.endswith(b"\r\n"):
    problems.append("does not end with CRLF")
for number, line in enumerate(data.split(b"\r\n"), 1):
    if b"\n" in line or b"\r" in line:
        problems.append(f"line {number}: a bare LF or CR")
    if any(c > 126 or (c < 32 and c not in (9, 10, 13)) for c in line):
        problems.append(f"line {number}: not plain ASCII")
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
