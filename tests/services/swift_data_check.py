#!/usr/bin/python3
"""Checks what swift_data.py left: that the store lists every uploaded object with the size and
entity tag that its local file and its way of upload give, through the Swift and the S3 API.

    /usr/bin/python3 tests/services/swift_data_check.py FOLDER/fixture.json
"""

import hashlib
import json
import os
import sys
import unittest
import xml.etree.ElementTree as ET

S3_NS = "{http://s3.amazonaws.com/doc/2006-03-01/}"
FIXTURE = None  # set from the command line


def piece_digests(path, size):
    """MD5 digests of the consecutive pieces of `size` bytes of a file."""
    digests = []
    with open(path, "rb") as f:
        while piece := f.read(size):
            digests.append(hashlib.md5(piece).digest())
    return digests


def file_md5(path, offset=0, length=None):
    with open(path, "rb") as f:
        f.seek(offset)
        return hashlib.md5(f.read() if length is None else f.read(length)).hexdigest()


class Listings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FIXTURE) as f:
            cls.fixture = json.load(f)
        folder = os.path.dirname(os.path.abspath(FIXTURE))
        listings = cls.fixture["listings"]

        def load(key):
            with open(os.path.join(folder, listings[key]), "rb") as f:
                return f.read()

        cls.swift = {entry["name"]: entry for entry in json.loads(load("swift"))}
        cls.segments = json.loads(load("swift_segments"))
        cls.heads = json.loads(load("swift_heads"))
        root = ET.fromstring(load("s3"))
        cls.s3 = {c.findtext(S3_NS + "Key"): c for c in root.iter(S3_NS + "Contents")}
        cls.bucket = root.findtext(S3_NS + "Name")

    def local(self, name):
        return self.fixture["files"][self.fixture["objects"][name]["file"]]

    def test_both_apis_list_every_uploaded_object_of_the_one_container(self):
        names = set(self.fixture["objects"])
        self.assertEqual(set(self.swift), names)
        self.assertEqual(set(self.s3), names)
        self.assertEqual(self.bucket, self.fixture["container"])
        for name, entry in self.swift.items():
            with self.subTest(name):
                kind = self.fixture["objects"][name]["upload"]
                # A DLO is listed as its manifest, an empty object.
                expected = 0 if kind == "swift dlo" else self.local(name)["size"]
                self.assertEqual(entry["bytes"], expected)
                self.assertEqual(int(self.s3[name].findtext(S3_NS + "Size")), expected)
                self.assertEqual(os.path.getsize(self.local(name)["path"]), self.local(name)["size"])

    def test_plain_object_is_listed_with_the_md5_of_its_file(self):
        entry = self.swift["plain.txt"]
        digest = file_md5(self.local("plain.txt")["path"])
        self.assertEqual(entry["hash"], digest)
        self.assertNotIn("slo_etag", entry)
        self.assertEqual(self.s3["plain.txt"].findtext(S3_NS + "ETag"), '"%s"' % digest)

    def test_dlo_segments_hold_the_consecutive_ranges_of_its_file(self):
        meta, local = self.fixture["objects"]["dlo.bin"], self.local("dlo.bin")
        manifest = self.heads["dlo.bin"]["X-Object-Manifest"]
        segments_container, _, prefix = manifest.partition("/")
        self.assertEqual(segments_container, self.fixture["segments_container"])
        segments = [s for s in self.segments if s["name"].startswith(prefix)]
        self.assertEqual(len(segments), 3)
        offset = 0
        for segment in segments:
            self.assertLessEqual(segment["bytes"], meta["segment_size"])
            digest = file_md5(local["path"], offset, segment["bytes"])
            self.assertEqual(segment["hash"], digest, segment["name"])
            offset += segment["bytes"]
        self.assertEqual(offset, local["size"])

    def test_slo_tag_is_the_md5_of_its_segments_digest_texts(self):
        tags = {}
        for name in ("slo-100.bin", "slo-50.bin"):
            with self.subTest(name):
                meta, entry = self.fixture["objects"][name], self.swift[name]
                digests = piece_digests(self.local(name)["path"], meta["segment_size"])
                expected = hashlib.md5("".join(d.hex() for d in digests).encode()).hexdigest()
                self.assertEqual(entry["slo_etag"], '"%s"' % expected)
                self.assertEqual(self.heads[name]["X-Static-Large-Object"], "True")
                tags[name] = expected
        self.assertNotEqual(tags["slo-100.bin"], tags["slo-50.bin"])

    def test_s3_multipart_tag_is_the_md5_of_its_parts_digests_and_their_count(self):
        meta = self.fixture["objects"]["s3-multipart.bin"]
        digests = piece_digests(self.local("s3-multipart.bin")["path"], meta["part_size"])
        self.assertEqual(len(digests), 2)
        expected = '"%s-%d"' % (hashlib.md5(b"".join(digests)).hexdigest(), len(digests))
        self.assertEqual(self.s3["s3-multipart.bin"].findtext(S3_NS + "ETag"), expected)
        self.assertEqual(self.swift["s3-multipart.bin"]["s3_etag"], expected)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    FIXTURE = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
