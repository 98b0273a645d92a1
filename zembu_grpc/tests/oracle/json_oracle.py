#!/usr/bin/python3
"""Differential test of zembu's JSON mapping against json_format of Python's protobuf runtime.

Random messages of every type (oracle.py's generator, over the .proto files
beside this script) are checked in two directions:

  ours -> json_format: our compact JSON of the message (the tool's `tojson`,
  from the message's wire form) must be the document json_format's
  MessageToDict makes of it (same keys, so the lowerCamelCase spelling and the
  omission of defaults are checked too, which Parse alone would not notice),
  and json_format's parser (ignore_unknown_fields=False) must read it back to
  the original message.

  json_format -> ours: MessageToJson of the message, with snake_case and with
  lowerCamelCase keys, enumerations by name and by number, ASCII-escaped or
  not, read by our reader (the tool's `fromjson`) must give back the message
  (compared through our wire encoding, which must also be canonical).

Where our rules legitimately differ from json_format's, the case is normalised
or expected precisely, never skipped wholesale:

  - An enumeration number outside its table: json_format writes the number;
    our writer fails with "Invalid variant N" and our reader refuses the number
    with the invalid-value error. Both answers are required, with N one of the
    message's unknown numbers, and nothing else is compared for that message.
  - A float infinity (the only non-finite value generated; NaN never compares
    equal): we write null, which json_format's parser reads as "field unset",
    so the expected message has such a float cleared. json_format writes
    "Infinity" / "-Infinity", which our reader must read back exactly.
  - A float holding -0.0 in a field without presence: json_format writes it,
    we leave it out as a zero (our wire encoding does the same), so the
    expected document leaves it out too.
  - Floats as text: each side writes its own shortest decimal, so numbers are
    compared as single-precision values. And json_format range-checks the
    decimal before rounding it to single precision, so it refuses the shortest
    text of the largest float ("3.4028235e38", slightly above the exact value
    it rounds to); our text is therefore loaded with every fractional number
    rounded to single precision, then handed to json_format.ParseDict (the
    loading otherwise as json_format.Parse does it: duplicate keys refused).

Where the rules agree, nothing is normalised and the agreement is checked: an
optional field set to its default is written by both, a field without
presence at its default by neither; 64-bit integers are decimal strings on
both sides, 32-bit ones numbers; escapes (control characters, surrogate pairs from
ensure_ascii) and both key spellings are read alike.

Types whose text form departs on purpose from the generic rules go into
EXCLUDED below with the reason (none yet).

Usage: json_oracle.py --tool PATH --pb-dir DIR [--seed N] [--count N]
"""

import json
import math
import random
import re
import sys

from google.protobuf import json_format
from google.protobuf.descriptor import FieldDescriptor as FD
from google.protobuf.message import DecodeError

import oracle
from oracle import f32, is_map

# Full name of a type or field whose text form departs on purpose from the
# generic rules that json_format shares with us -> the reason. Such a field is
# cleared before any check (for a type: every field of that type, and the
# type's own cases are dropped).
EXCLUDED = {
}

# Our reader's refusal of an enumeration number; its expected part is the
# enumeration's expecting text, which itself begins with "expected one of: ".
INVALID_VALUE = r"ERR invalid value: integer `(-?\d+)`, expected expected one of: \[.*\]"
ERROR_PLACE = r" at line \d+ column \d+$"


# ---------------------------------------------------------------- message walks

def sub_messages(f, value):
    """The messages held by a present message-typed field (map values included)."""
    if is_map(f):
        return list(value.values()) if f.message_type.fields_by_name["value"].message_type else []
    if f.type != FD.TYPE_MESSAGE:
        return []
    return list(value) if f.label == FD.LABEL_REPEATED else [value]


def unknown_enum_numbers(msg):
    """Every enumeration number in msg, at any depth, that its table lacks."""
    found = set()
    for f, value in msg.ListFields():
        for sub in sub_messages(f, value):
            found |= unknown_enum_numbers(sub)
        if f.type == FD.TYPE_ENUM:
            values = value if f.label == FD.LABEL_REPEATED else [value]
            found |= {v for v in values if v not in f.enum_type.values_by_number}
    return found


def prune(msg):
    """Clears every field EXCLUDED names, or whose message type it names."""
    for f, value in msg.ListFields():
        if f.full_name in EXCLUDED or (f.message_type and f.message_type.full_name in EXCLUDED):
            msg.ClearField(f.name)
            continue
        for sub in sub_messages(f, value):
            prune(sub)


def clear_floats(msg, drop):
    """Clears every singular float of msg, at any depth, whose (field, value) satisfies drop."""
    for f, value in msg.ListFields():
        for sub in sub_messages(f, value):
            clear_floats(sub, drop)
        if f.type == FD.TYPE_FLOAT and f.label != FD.LABEL_REPEATED and drop(f, value):
            msg.ClearField(f.name)


def zero_without_presence(f, value):
    return value == 0 and not f.has_presence


def zero_or_infinite(f, value):
    return zero_without_presence(f, value) or math.isinf(value)


def single_precision(doc):
    """doc with every float rounded to single precision."""
    if isinstance(doc, dict):
        return {k: single_precision(v) for k, v in doc.items()}
    if isinstance(doc, list):
        return [single_precision(v) for v in doc]
    return f32(doc) if isinstance(doc, float) else doc


def no_duplicates(pairs):
    doc = {}
    for key, value in pairs:
        if key in doc:
            raise ValueError(f"duplicate key {key!r}")
        doc[key] = value
    return doc


def load_ours(text):
    """Our JSON text as a document, every fractional number in single precision."""
    return json.loads(text, object_pairs_hook=no_duplicates, parse_float=lambda s: f32(float(s)))


def first_doc_difference(ours, theirs, path="$"):
    """Where two JSON documents first differ, or None."""
    if isinstance(ours, dict) and isinstance(theirs, dict):
        for k in sorted(set(ours) | set(theirs)):
            if k not in ours or k not in theirs:
                side = "json_format" if k in theirs else "ours"
                return f"{path}.{k}: only {side} has it"
            problem = first_doc_difference(ours[k], theirs[k], f"{path}.{k}")
            if problem:
                return problem
        return None
    if isinstance(ours, list) and isinstance(theirs, list):
        if len(ours) != len(theirs):
            return f"{path}: {len(ours)} elements != {len(theirs)}"
        for i, (x, y) in enumerate(zip(ours, theirs)):
            problem = first_doc_difference(x, y, f"{path}[{i}]")
            if problem:
                return problem
        return None
    if ours is None and theirs in ("Infinity", "-Infinity"):
        return None   # our null for a float infinity
    same_kind = all(isinstance(ours, t) == isinstance(theirs, t) for t in (bool, str))
    return None if same_kind and ours == theirs else f"{path}: ours {ours!r} != json_format's {theirs!r}"


def float_cases(name, cls):
    """Every edge value of oracle.FLOATS in each singular float field of cls, as the
    float rules are where the two mappings differ most and few random messages hold
    a float."""
    cases = []
    for f in cls.DESCRIPTOR.fields:
        if f.type == FD.TYPE_FLOAT and f.label != FD.LABEL_REPEATED:
            for value in oracle.FLOATS:
                msg = cls()
                setattr(msg, f.name, value)
                cases.append((name, msg))
    return cases


def clip(text, n=300):
    return text if len(text) <= n else f"{text[:n]}... ({len(text)} characters)"


# ---------------------------------------------------------------- the two directions

def ours_to_json_format(tool, cases, fails):
    """Our JSON of each message against json_format's document and parser."""
    check = "ours>json_format"
    answers = oracle.run_tool(tool, ["tojson"], [f"{n} {m.SerializeToString().hex()}" for n, m in cases])
    for (name, msg), answer in zip(cases, answers):
        status, _, text = answer.partition(" ")
        unknown = unknown_enum_numbers(msg)
        if unknown:
            m = re.fullmatch(r"ERR Invalid variant (-?\d+)", answer)
            if not m or int(m.group(1)) not in unknown:
                fails.add(check, name, f"expected Invalid variant of {sorted(unknown)}, got {clip(answer)!r}")
            continue
        if status != "OK":
            fails.add(check, name, f"our writer answered {clip(answer)!r}", msg.SerializeToString())
            continue
        written, read = type(msg)(), type(msg)()   # what our text states, what a reader gets
        written.CopyFrom(msg)
        clear_floats(written, zero_without_presence)
        read.CopyFrom(msg)
        clear_floats(read, zero_or_infinite)
        try:
            doc = load_ours(text)
            problem = first_doc_difference(doc, single_precision(json_format.MessageToDict(written)))
            if problem is None:
                back = json_format.ParseDict(doc, type(msg)(), ignore_unknown_fields=False)
                problem = oracle.diff(read, back)
        except (ValueError, json_format.Error) as e:
            problem = f"json_format cannot read it: {e}"
        if problem:
            fails.add(check, name, f"{problem}; our JSON {clip(text)}")
    return len(cases)


def json_format_to_ours(tool, cases, rng, fails):
    """json_format's JSON of each message, with both key spellings, read by ours."""
    check = "json_format>ours"
    lines, jobs = [], []
    for name, msg in cases:
        for snake in (False, True):
            text = json_format.MessageToJson(
                msg, preserving_proto_field_name=snake, indent=None,
                use_integers_for_enums=rng.random() < 0.3, ensure_ascii=rng.random() < 0.5)
            lines.append(f"{name} {text}")
            jobs.append((name, msg, text))
    answers = oracle.run_tool(tool, ["fromjson"], lines)
    for (name, msg, text), answer in zip(jobs, answers):
        status, _, rest = answer.partition(" ")
        unknown = unknown_enum_numbers(msg)
        if unknown:
            m = re.match(INVALID_VALUE + ERROR_PLACE, answer)
            if not m or int(m.group(1)) not in unknown:
                fails.add(check, name, f"expected the invalid-value error for one of {sorted(unknown)}, "
                          f"got {clip(answer)!r}; input {clip(text)}")
            continue
        if status != "OK":
            fails.add(check, name, f"our reader answered {clip(answer)!r}; input {clip(text)}")
            continue
        try:
            ours = oracle.parse_hex(rest)
            back = type(msg).FromString(ours)
        except (ValueError, DecodeError) as e:
            fails.add(check, name, f"our encoding unreadable: {e}; input {clip(text)}")
            continue
        problem = oracle.check_wire(ours, msg.DESCRIPTOR) or oracle.diff(msg, back)
        if problem:
            fails.add(check, name, f"{problem}; input {clip(text)}")
    return len(jobs)


def main():
    args, types, names, fails = oracle.start(__doc__, 20240612)
    rng = random.Random(args.seed)
    names = [n for n in names if n not in EXCLUDED]
    cases = []
    for name in names:
        for i in range(args.count):
            msg = types[name]()
            if i:   # the first case of every type is the default message
                oracle.fill(msg, rng)
            cases.append((name, msg))
        cases += float_cases(name, types[name])
    for _, msg in cases:
        prune(msg)
    return oracle.run_checks(
        (("ours>json_format", lambda: ours_to_json_format(args.tool, cases, fails)),
         ("json_format>ours", lambda: json_format_to_ours(args.tool, cases, rng, fails))),
        fails, f"{len(names)} types checked (seed {args.seed}, {len(EXCLUDED)} exclusions)", "texts")


if __name__ == "__main__":
    sys.exit(main())
