#!/usr/bin/python3
"""Differential test of zembu's C++ wire codec against Python's protobuf runtime.

The .proto files beside this script describe the ai.v1 messages independently
of the C++ field tables. Two directions are checked, generically over the
descriptors:

  Python -> ours -> Python: random messages built here are serialised by
  Python (sometimes with unknown fields at any depth, sometimes restated with
  fields reordered and sent twice, see restate), decoded and re-encoded by
  our codec, parsed back by Python and compared field by field with the
  original.

  ours -> Python -> ours: random messages encoded by our codec are parsed and
  re-serialised by Python, and our own decoder must find both equal.

Every encoding our codec produces must also be canonical (see check_wire):
known tags only, ascending tag order, the right wire type per field (so no
packed repeated enumerations), implicit-presence fields left out at their
default, sign-extended int32 and enumeration values, shortest varints.

Usage: oracle.py --tool PATH --pb-dir DIR [--seed N] [--count N]
(--pb-dir is where protoc --python_out wrote ai/v1/*_pb2.py and ai/v1Admin/*_pb2.py)
"""

import argparse
import collections
import functools
import glob
import importlib
import os
import random
import struct
import subprocess
import sys

from google.protobuf import descriptor_pb2, empty_pb2
from google.protobuf.descriptor import FieldDescriptor as FD
from google.protobuf.message import DecodeError

MAX_DEPTH = 5          # nesting bound of generated messages
SHOWN_FAILURES = 20
HEX_PREVIEW = 400      # hex characters shown of one encoding

INT_RANGES = {
    FD.TYPE_INT32: (-2**31, 2**31 - 1),
    FD.TYPE_INT64: (-2**63, 2**63 - 1),
    FD.TYPE_UINT32: (0, 2**32 - 1),
    FD.TYPE_UINT64: (0, 2**64 - 1),
}
VARINT_TYPES = set(INT_RANGES) | {FD.TYPE_BOOL, FD.TYPE_ENUM}

STRINGS = [
    "", "", "a", "job-1", " ", '"', "\\", "\0", "\t", "\n", "\r\n",
    'say "hi"\\n', "a\0b", "\x7f\x1b", "é", "ß", "日本語", "\u2028",
    "😀", "𝄞 clef", "x" * 130, "ü" * 70,
]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


FLOATS = [0.0, -0.0, 1.0, -1.0, 0.5, float("inf"), float("-inf"),
          f32(1e-45), f32(1.17549435e-38), f32(3.4028234e38), f32(-3.4028234e38),
          f32(1e16), f32(2.5e-5)]


# ---------------------------------------------------------------- loading

def load_types(pb_dir):
    """Full name -> message class for every top-level message of the set,
    plus the well-known empty message that some calls carry."""
    sys.path.insert(0, pb_dir)
    types = {"google.protobuf.Empty": empty_pb2.Empty}
    for package in PACKAGES:
        paths = sorted(glob.glob(os.path.join(pb_dir, "ai", package, "*_pb2.py")))
        if not paths:
            sys.exit(f"no ai/{package}/*_pb2.py under {pb_dir}")
        for path in paths:
            module = importlib.import_module(f"ai.{package}." + os.path.basename(path)[:-3])
            for name, desc in module.DESCRIPTOR.message_types_by_name.items():
                types[our_name(desc.full_name)] = getattr(module, name)
    return types


# The protocol's packages; our codec names the administration package by its
# module path, as its JSON readers do ("ai.v1_admin.Project").
PACKAGES = ("v1", "v1Admin")


def our_name(full_name):
    """The name our codec lists a message under."""
    return "ai.v1_admin." + full_name[len("ai.v1Admin."):] if full_name.startswith("ai.v1Admin.") \
        else full_name


@functools.lru_cache(maxsize=None)
def real_oneofs(desc):
    """The declared oneofs, without the synthetic ones of `optional` fields."""
    proto = descriptor_pb2.DescriptorProto()
    desc.CopyToProto(proto)
    synthetic = {f.oneof_index for f in proto.field if f.proto3_optional}
    return tuple(o for i, o in enumerate(desc.oneofs) if i not in synthetic)


def is_map(f):
    return f.type == FD.TYPE_MESSAGE and f.message_type.GetOptions().map_entry


# ---------------------------------------------------------------- generation

def rand_string(rng):
    return "".join(rng.choice(STRINGS) for _ in range(rng.choice((1, 1, 2, 3))))


def rand_int(rng, lo, hi):
    if rng.random() < 0.4:
        return rng.choice([v for v in (0, 1, -1, lo, hi, 127, 128, 2**31 - 1, 2**32 - 1)
                           if lo <= v <= hi])
    v = rng.getrandbits(rng.randint(1, 64))
    if lo < 0 and rng.random() < 0.5:
        v = -v
    return v if lo <= v <= hi else lo + v % (hi - lo + 1)


def rand_float(rng):
    if rng.random() < 0.5:
        return rng.choice(FLOATS)
    while True:
        v = struct.unpack("<f", rng.getrandbits(32).to_bytes(4, "little"))[0]
        if v == v:   # no NaN: it never compares equal
            return v


def rand_scalar(f, rng):
    if f.type == FD.TYPE_STRING:
        return rand_string(rng)
    if f.type == FD.TYPE_BOOL:
        return rng.random() < 0.5
    if f.type == FD.TYPE_FLOAT:
        return rand_float(rng)
    if f.type == FD.TYPE_ENUM:
        known = [v.number for v in f.enum_type.values]
        odd = [max(known) + 1, 99, -1, -2**31, 2**31 - 1]
        return rng.choice(known + odd if rng.random() < 0.3 else known)
    return rand_int(rng, *INT_RANGES[f.type])


def fill(msg, rng, depth=0):
    """Sets a random selection of msg's fields, recursing to MAX_DEPTH."""
    desc = msg.DESCRIPTOR
    nested_p = 0.6 if depth < 2 else 0.3
    many = 3 if depth < 2 else 1
    oneofs = real_oneofs(desc)
    for oneof in oneofs:
        member = rng.choice((None,) + tuple(oneof.fields))
        if member is None:
            continue
        if member.type == FD.TYPE_MESSAGE:   # a member is set even when empty
            getattr(msg, member.name).SetInParent()
            if depth < MAX_DEPTH and rng.random() < 0.7:
                fill(getattr(msg, member.name), rng, depth + 1)
        else:
            setattr(msg, member.name, rand_scalar(member, rng))
    for f in desc.fields:
        if f.containing_oneof in oneofs:
            continue
        value = getattr(msg, f.name)
        if is_map(f):
            vf = f.message_type.fields_by_name["value"]
            for _ in range(rng.randint(0, many)):
                key = rand_string(rng)
                if vf.type == FD.TYPE_MESSAGE:
                    entry = value[key]   # creates the entry
                    if depth < MAX_DEPTH and rng.random() < 0.7:
                        fill(entry, rng, depth + 1)
                else:
                    value[key] = rand_scalar(vf, rng)
        elif f.label == FD.LABEL_REPEATED:
            for _ in range(rng.randint(0, many)):
                if f.type == FD.TYPE_MESSAGE:
                    element = value.add()
                    if depth < MAX_DEPTH and rng.random() < 0.7:
                        fill(element, rng, depth + 1)
                else:
                    value.append(rand_scalar(f, rng))
        elif f.type == FD.TYPE_MESSAGE:
            if depth < MAX_DEPTH and rng.random() < nested_p:
                value.SetInParent()
                if rng.random() < 0.8:
                    fill(value, rng, depth + 1)
        elif f.has_presence:
            if rng.random() < 0.5:
                setattr(msg, f.name, (rand_scalar(f, rng) if rng.random() < 0.7
                                      else f.default_value))
        elif rng.random() < 0.6:
            setattr(msg, f.name, rand_scalar(f, rng))


# ---------------------------------------------------------------- raw wire form

def varint(n):
    n &= 2**64 - 1
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def key(tag, wire_type):
    return varint(tag << 3 | wire_type)


def read_varint(data, pos):
    """(value, next position); rejects truncated, over-long and padded varints."""
    value = 0
    for i in range(10):
        if pos + i >= len(data):
            raise ValueError("truncated varint")
        b = data[pos + i]
        value |= (b & 0x7F) << (7 * i)
        if not b & 0x80:
            if i and not b:
                raise ValueError("varint not in its shortest form")
            if value >= 2**64:
                raise ValueError("varint above 64 bits")
            return value, pos + i + 1
    raise ValueError("varint longer than 10 bytes")


def skip_field(data, pos, tag, wire_type):
    """Position after the value of a field whose key ends at pos."""
    if wire_type == 0:
        return read_varint(data, pos)[1]
    if wire_type in (1, 5):
        end = pos + (8 if wire_type == 1 else 4)
    elif wire_type == 2:
        n, pos = read_varint(data, pos)
        end = pos + n
    elif wire_type == 3:
        while True:
            k, pos = read_varint(data, pos)
            if k & 7 == 4:
                if k >> 3 != tag:
                    raise ValueError("mismatched end group")
                return pos
            pos = skip_field(data, pos, k >> 3, k & 7)
    else:
        raise ValueError(f"wire type {wire_type}")
    if end > len(data):
        raise ValueError("truncated field")
    return end


def split_fields(data):
    """[(tag, raw bytes of key and value)] of a serialised message."""
    fields, pos = [], 0
    while pos < len(data):
        k, start = read_varint(data, pos)
        end = skip_field(data, start, k >> 3, k & 7)
        fields.append((k >> 3, data[pos:end]))
        pos = end
    return fields


def encode_scalar(f, value):
    if f.type == FD.TYPE_STRING:
        raw = value.encode("utf-8")
        return varint(len(raw)) + raw
    if f.type == FD.TYPE_FLOAT:
        return struct.pack("<f", value)
    return varint(int(value))   # negative numbers sign-extended to 64 bits


def restate(data, desc, rng):
    """The same message said differently, as a decoder must accept it: fields
    grouped by tag in a random tag order (occurrences of one tag keep their
    order), and some singular fields sent more than once: a sub-message split
    in two parts that merge, or an earlier value, or an earlier member of the
    same oneof, that the last occurrence overrides."""
    rank = collections.defaultdict(rng.random)
    out = []
    for tag, raw in sorted(split_fields(data), key=lambda c: rank[c[0]]):
        f = desc.fields_by_number.get(tag)
        if f is None or f.label == FD.LABEL_REPEATED or rng.random() < 0.5:
            out.append(raw)
            continue
        oneof = f.containing_oneof if f.containing_oneof in real_oneofs(desc) else None
        if oneof and len(oneof.fields) > 1:
            other = rng.choice([g for g in oneof.fields if g is not f])
            out.append(key(other.number, expected_wire_type(other))
                       + (b"\0" if other.type == FD.TYPE_MESSAGE
                          else encode_scalar(other, rand_scalar(other, rng))))
        if f.type == FD.TYPE_MESSAGE:
            _, start = read_varint(raw, read_varint(raw, 0)[1])
            parts = [r for _, r in split_fields(raw[start:])]
            cut = rng.randint(0, len(parts))
            for half in (parts[:cut], parts[cut:]):
                body = b"".join(half)
                out.append(key(tag, 2) + varint(len(body)) + body)
        else:
            out.append(key(tag, expected_wire_type(f)) + encode_scalar(f, rand_scalar(f, rng)))
            out.append(raw)
    return b"".join(out)


def unknown_fields(rng, desc=None, depth=0):
    """One to three fields that desc does not define, of every wire type,
    groups with nested fields included."""
    if desc is not None:
        used = {f.number for f in desc.fields}
        top = max(used, default=0)
        tags = [t for t in range(1, top) if t not in used]   # holes in the numbering
        tags += [top + 1, top + 2, top + 9, 2047, 2048, 2**29 - 1]
    else:
        tags = [1, 2, 15, 16, 2**29 - 1]   # inside a group any tag goes
    out = bytearray()
    for _ in range(rng.randint(1, 3)):
        tag = rng.choice(tags)
        wire_type = rng.choice((0, 1, 2, 5, 3 if depth < 3 else 0))
        out += key(tag, wire_type)
        if wire_type == 0:
            out += varint(rng.choice((0, 1, 300, 2**64 - 1, rng.getrandbits(64))))
        elif wire_type == 1:
            out += rng.getrandbits(64).to_bytes(8, "little")
        elif wire_type == 5:
            out += rng.getrandbits(32).to_bytes(4, "little")
        elif wire_type == 2:
            payload = bytes(rng.getrandbits(8) for _ in range(rng.choice((0, 1, 5, 200))))
            out += varint(len(payload)) + payload
        else:
            out += unknown_fields(rng, None, depth + 1) + key(tag, 4)
    return bytes(out)


def add_unknown_fields(msg, rng):
    """Adds unknown fields to msg and to some of its present sub-messages."""
    if rng.random() < 0.6:
        msg.MergeFromString(unknown_fields(rng, msg.DESCRIPTOR))
    for f, value in msg.ListFields():
        if f.type != FD.TYPE_MESSAGE:
            continue
        if is_map(f):
            subs = list(value.values()) if f.message_type.fields_by_name["value"].message_type else []
        else:
            subs = list(value) if f.label == FD.LABEL_REPEATED else [value]
        for sub in subs:
            if rng.random() < 0.5:
                add_unknown_fields(sub, rng)


# ---------------------------------------------------------------- checks

def expected_wire_type(f):
    if f.type in VARINT_TYPES:
        return 0
    return 5 if f.type == FD.TYPE_FLOAT else 2


def varint_fits(f, v):
    if f.type in (FD.TYPE_INT32, FD.TYPE_ENUM):   # sign-extended to 64 bits
        return v < 2**31 or v >= 2**64 - 2**31
    if f.type == FD.TYPE_UINT32:
        return v < 2**32
    if f.type == FD.TYPE_BOOL:
        return v in (0, 1)
    return True


def check_wire(data, desc, path=""):
    """First departure of an encoding by our codec from the canonical form,
    or None. Also catches any tag the schema does not know (a wrong tag)."""
    try:
        return _check_wire(data, desc, path or desc.name)
    except ValueError as e:
        return f"{path or desc.name}: {e}"


def _check_wire(data, desc, path):
    in_entry = desc.GetOptions().map_entry
    pos, last = 0, 0
    while pos < len(data):
        k, pos = read_varint(data, pos)
        tag, wire_type = k >> 3, k & 7
        f = desc.fields_by_number.get(tag)
        if f is None:
            return f"{path}: unknown tag {tag}"
        where = f"{path}.{f.name}"
        repeated = f.label == FD.LABEL_REPEATED
        if tag < last or (tag == last and not repeated):
            return f"{where}: tag {tag} written after tag {last}"
        last = tag
        if wire_type != expected_wire_type(f):
            return f"{where}: wire type {wire_type}, expected {expected_wire_type(f)}"
        # Map entries leave out an empty string key or value; other entry
        # values have no fixed rule, so only strings are held to it there.
        implicit = (not repeated and not f.has_presence
                    and not (in_entry and f.type != FD.TYPE_STRING))
        if wire_type == 0:
            v, pos = read_varint(data, pos)
            if not varint_fits(f, v):
                return f"{where}: varint {v:#x} out of range for its type"
            if implicit and v == 0:
                return f"{where}: default 0/false written"
        elif wire_type == 5:
            if pos + 4 > len(data):
                return f"{where}: truncated float"
            v = struct.unpack_from("<f", data, pos)[0]
            pos += 4
            if implicit and v == 0:
                return f"{where}: zero float {v} written"
        else:
            n, pos = read_varint(data, pos)
            chunk = data[pos:pos + n]
            pos += n
            if len(chunk) < n:
                return f"{where}: length {n} runs past the end"
            if f.type == FD.TYPE_STRING:
                try:
                    chunk.decode("utf-8")
                except UnicodeDecodeError:
                    return f"{where}: string is not UTF-8"
                if implicit and not chunk:
                    return f"{where}: empty string written"
            else:
                problem = _check_wire(chunk, f.message_type, where)
                if problem:
                    return problem
    return None


def diff(a, b, path=""):
    """First difference between two messages of one type, or None.
    Implicit-presence scalars compare by value (so -0.0 equals 0.0, which
    is not written); everything with presence compares presence too."""
    for f in a.DESCRIPTOR.fields:
        p = f"{path}.{f.name}" if path else f.name
        va, vb = getattr(a, f.name), getattr(b, f.name)
        if is_map(f):
            if set(va) != set(vb):
                return f"{p}: keys {sorted(va)!r} != {sorted(vb)!r}"
            pairs = [(f"{p}[{k!r}]", va[k], vb[k]) for k in va]
            nested = f.message_type.fields_by_name["value"].message_type is not None
        elif f.label == FD.LABEL_REPEATED:
            if len(va) != len(vb):
                return f"{p}: {len(va)} elements != {len(vb)}"
            pairs = [(f"{p}[{i}]", x, y) for i, (x, y) in enumerate(zip(va, vb))]
            nested = f.type == FD.TYPE_MESSAGE
        else:
            if f.has_presence and a.HasField(f.name) != b.HasField(f.name):
                return f"{p}: present {a.HasField(f.name)} != {b.HasField(f.name)}"
            if f.has_presence and not a.HasField(f.name):
                continue
            pairs = [(p, va, vb)]
            nested = f.type == FD.TYPE_MESSAGE
        for q, x, y in pairs:
            problem = diff(x, y, q) if nested else (None if x == y else f"{q}: {x!r} != {y!r}")
            if problem:
                return problem
    return None


# ---------------------------------------------------------------- the tool

class ToolError(Exception):
    pass


def run_tool(tool, args, lines=None):
    text = None if lines is None else "".join(line + "\n" for line in lines)
    try:
        p = subprocess.run([tool, *map(str, args)], input=text, capture_output=True,
                           text=True, encoding="utf-8", errors="replace", timeout=600)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise ToolError(f"`{args[0]}`: {e}")
    if p.returncode != 0:
        raise ToolError(f"`{args[0]}` exited with {p.returncode}: {p.stderr.strip()[-500:]}")
    # Lines end at "\n" only: JSON answers hold U+2028 and the like unescaped.
    out = p.stdout.split("\n")[:-1]
    if lines is not None and len(out) != len(lines):
        raise ToolError(f"`{args[0]}` answered {len(out)} lines to {len(lines)}")
    return out


class Failures:
    def __init__(self):
        self.by_check = collections.Counter()

    def add(self, check, name, what, data=None):
        self.by_check[check] += 1
        if sum(self.by_check.values()) <= SHOWN_FAILURES:
            shown = "" if data is None else f"; input {preview(data)}"
            print(f"FAIL [{check}] {name}: {what}{shown}")


def preview(data):
    shown = data.hex()
    if len(shown) > HEX_PREVIEW:
        return f"{shown[:HEX_PREVIEW]}... ({len(data)} bytes)"
    return shown or "(empty)"


def parse_hex(text):
    if text != text.lower():
        raise ValueError("hex not in lower case")
    return bytes.fromhex(text)


def python_to_ours(tool, types, names, seed, count, fails):
    """Python's encodings, decoded and re-encoded by our codec."""
    rng = random.Random(seed)
    cases = []
    for name in names:
        cls = types[name]
        for i in range(count):
            msg = cls()
            if i:   # the first case of every type is the default message
                fill(msg, rng)
            noisy = cls()
            noisy.CopyFrom(msg)
            if rng.random() < 0.5:
                add_unknown_fields(noisy, rng)
            data = noisy.SerializeToString()
            if rng.random() < 0.3:
                data = restate(data, msg.DESCRIPTOR, rng)
            cases.append((name, msg, data))
    answers = run_tool(tool, ["roundtrip"], [f"{n} {d.hex()}" for n, _, d in cases])
    for (name, msg, data), answer in zip(cases, answers):
        status, _, rest = answer.partition(" ")
        if status != "OK":
            fails.add("py>ours>py", name, f"our codec answered {answer!r}", data)
            continue
        try:
            ours = parse_hex(rest)
            back = type(msg).FromString(ours)
        except (ValueError, DecodeError) as e:
            fails.add("py>ours>py", name, f"re-encoding unreadable: {e}", data)
            continue
        problem = check_wire(ours, msg.DESCRIPTOR) or diff(msg, back)
        if problem:
            fails.add("py>ours>py", name, f"{problem}; re-encoded {preview(ours)}", data)
    return len(cases)


def ours_to_python(tool, types, names, seed, count, fails):
    """Our codec's random encodings, parsed and re-serialised by Python."""
    per_type = collections.Counter()
    non_empty = set()
    pairs = []
    for line in run_tool(tool, ["random", seed, count]):
        name, _, text = line.partition(" ")
        per_type[name] += 1
        try:
            ours = parse_hex(text)
        except ValueError as e:
            fails.add("ours>py>ours", name, f"bad line {line[:80]!r}: {e}")
            continue
        if name not in names:
            fails.add("ours>py>ours", name, "type not listed by `list`", ours)
            continue
        if ours:
            non_empty.add(name)
        problem = check_wire(ours, types[name].DESCRIPTOR)
        if problem:
            fails.add("ours>py>ours", name, problem, ours)
        try:
            py = types[name].FromString(ours).SerializeToString()
        except DecodeError as e:
            fails.add("ours>py>ours", name, f"Python cannot parse it: {e}", ours)
            continue
        pairs.append((name, ours, py))
    for name in names:
        if per_type[name] != count:
            fails.add("ours>py>ours", name, f"`random` gave {per_type[name]} messages, not {count}")
        elif name not in non_empty and types[name].DESCRIPTOR.fields and count >= 10:
            fails.add("ours>py>ours", name, "`random` gave only empty messages")
    if pairs:
        answers = run_tool(tool, ["same"], [f"{n} {a.hex()} {b.hex()}" for n, a, b in pairs])
        for (name, ours, py), answer in zip(pairs, answers):
            if answer != "SAME":
                fails.add("ours>py>ours", name,
                          f"our decoder: {answer!r} against Python's {preview(py)}", ours)
    return len(pairs)


DEVIATIONS = "deviations.txt"


def load_deviations():
    """Full name -> reason, for the listed messages the oracles leave unchecked."""
    reasons = {}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), DEVIATIONS), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, reason = line.partition(" ")
            if not reason.strip():
                sys.exit(f"{DEVIATIONS}: {name} gives no reason")
            reasons[name] = reason.strip()
    return reasons


def start(doc, seed):
    """The command line (described by a script's doc string), the .proto types and
    the sorted names of the types our tool lists too, and the failures so far
    (types on one side only); exits when the tool cannot list its types."""
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument("--tool", required=True, help="the C++ codec test tool")
    ap.add_argument("--pb-dir", required=True, help="protoc --python_out directory")
    ap.add_argument("--seed", type=int, default=seed)
    ap.add_argument("--count", type=int, default=30, help="messages per type")
    args = ap.parse_args()

    types = load_types(args.pb_dir)
    fails = Failures()
    try:
        listed = run_tool(args.tool, ["list"])
    except ToolError as e:
        print(f"FAIL {e}")
        sys.exit(1)
    names = sorted({n for n in listed if n in types})
    if not names:
        fails.add("schema", "-", "`list` named no type of the .proto files")
    try:
        unchecked = set(run_tool(args.tool, ["unchecked"]))
    except ToolError as e:
        print(f"FAIL {e}")
        sys.exit(1)
    deviations = load_deviations()
    for stranger in sorted(set(listed) - set(types)):
        if stranger not in deviations:
            fails.add("schema", stranger, "listed by our codec but absent from the .proto files")
    for missing in sorted(set(types) - set(listed) - {"google.protobuf.Empty"}):
        if missing not in deviations:
            fails.add("schema", missing, "in the .proto files but in none of our lists")
    for name in sorted(unchecked - deviations.keys()):
        fails.add("schema", name, f"not checked (no wire form) and no reason in {DEVIATIONS}")
    known = set(listed) | unchecked | set(types)
    for name in sorted(deviations.keys() - known):
        fails.add("schema", name, f"named in {DEVIATIONS} but listed nowhere")
    return args, types, names, fails


def run_checks(checks, fails, head, unit):
    """Runs each (name, function) check, a tool failure counting as a failure of
    it, prints the summary after `head`; the exit status."""
    counts = {}
    for check, run in checks:
        try:
            counts[check] = run()
        except ToolError as e:
            fails.add(check, "-", str(e))
            counts[check] = 0

    total = sum(fails.by_check.values())
    if total > SHOWN_FAILURES:
        print(f"... {total - SHOWN_FAILURES} more failures not shown")
    print(f"{head}; "
          + ", ".join(f"{c}: {n} {unit}, {fails.by_check[c]} failures" for c, n in counts.items())
          + (f"; schema: {fails.by_check['schema']} failures" if fails.by_check["schema"] else ""))
    return 1 if total else 0


def main():
    args, types, names, fails = start(__doc__, 20240611)
    given = (args.tool, types, names, args.seed, args.count, fails)
    return run_checks((("py>ours>py", functools.partial(python_to_ours, *given)),
                       ("ours>py>ours", functools.partial(ours_to_python, *given))),
                      fails, f"{len(names)} types checked (seed {args.seed})", "messages")


if __name__ == "__main__":
    sys.exit(main())
