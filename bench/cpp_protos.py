#!/usr/bin/env python3
"""Copies .proto files for the C++ generator, which cannot nest an enum in a message of the same
name (`message Code { enum Code {...} }`): such enums become `CodeEnum`. The wire form is unchanged."""
import pathlib
import re
import sys

src, dst = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for proto in sorted(src.glob("ai/v1/*.proto")):
    text = proto.read_text()
    scoped = set(re.findall(r"message\s+(\w+)\s*\{\s*enum\s+\1\s*\{", text))
    scoped |= set(re.findall(r"\b(\w+)\.\1\b", text))
    for name in scoped:
        text = re.sub(rf"(message\s+{name}\s*\{{\s*enum\s+){name}\b", rf"\g<1>{name}Enum", text)
        text = re.sub(rf"\b{name}\.{name}\b", f"{name}.{name}Enum", text)
    out = dst / proto.relative_to(src)
    out.parent.mkdir(parents=True, exist_ok=True)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)
