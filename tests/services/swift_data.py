#!/usr/bin/python3
"""Uploads the objects the data-store tests compare against into a fresh container of the running
object store (scripts/test-services/swift/start.sh), with the store's own clients, and writes what
the store then lists into a folder the tests read.

    /usr/bin/python3 tests/services/swift_data.py --env SWIFT_RUN/env --out FOLDER

The container holds:
  plain.txt         a plain object
  dlo.bin           a dynamic large object: `swift upload -S` in 1 MiB segments (3 of them)
  slo-100.bin       a static large object: `swift upload --use-slo` in 100 MiB segments
  slo-50.bin        the same local file as a static large object in 50 MiB segments
  s3-multipart.bin  the same local file uploaded by Debian's aws through the S3 API in 100 MiB parts

FOLDER then holds:
  fixture.json                 the service's addresses and credentials, the container, the local
                               files (path, size) and, for each object, its local file and how it
                               was uploaded; the listings' file names
  files/                       the local files
  swift-listing.json           GET <container>?format=json, the body as the store sent it
  swift-segments-listing.json  the same for <container>_segments
  swift-heads.json             the headers of a HEAD of each object
  s3-list-objects-v2.xml       ListObjectsV2 of the bucket (the same container), as sent
"""

import argparse
import datetime
import hashlib
import hmac
import json
import os
import random
import secrets
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

MIB = 1 << 20
# Not a multiple of either segment size, so each large object ends with a short segment.
BIG_SIZE = 151 * MIB + 17
DLO_SIZE = 2 * MIB + 4321
DLO_SEGMENT = MIB
SERVICE_KEYS = ("SWIFT_AUTH_URL", "SWIFT_USER", "SWIFT_KEY", "SWIFT_STORAGE_URL", "S3_ENDPOINT_URL",
                "S3_ACCESS_KEY", "S3_SECRET_KEY", "S3_REGION")
SWIFT = "/usr/bin/swift"
AWS = "/usr/bin/aws"  # Debian's; another aws may come first on PATH

# 127.0.0.1 through a proxy set for the machine would never reach the store.
NO_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def read_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                env[key] = value
    return env


def write_pseudo_random(path, size, seed):
    """Fixed bytes for a fixed seed, so every run stores the same digests; no two segments alike."""
    rng = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 8 * MIB)
            f.write(rng.randbytes(n))
            left -= n


def auth_token(env):
    headers = {"X-Auth-User": env["SWIFT_USER"], "X-Auth-Key": env["SWIFT_KEY"]}
    request = urllib.request.Request(env["SWIFT_AUTH_URL"], headers=headers)
    with NO_PROXY.open(request, timeout=30) as answer:
        return answer.headers["X-Auth-Token"]


def swift_request(env, token, method, path, query=""):
    url = env["SWIFT_STORAGE_URL"] + "/" + urllib.parse.quote(path) + ("?" + query if query else "")
    request = urllib.request.Request(url, method=method,
                                     headers={"X-Auth-Token": token})
    with NO_PROXY.open(request, timeout=30) as answer:
        return answer.read(), dict(answer.headers.items())


def s3_list_objects_v2(env, bucket):
    """GET ?list-type=2 (path-style), signed with SigV4 here, the digest of the empty payload included."""
    endpoint = urllib.parse.urlsplit(env["S3_ENDPOINT_URL"])
    region, service = env["S3_REGION"], "s3"
    now = datetime.datetime.now(datetime.timezone.utc)
    amz_date, day = now.strftime("%Y%m%dT%H%M%SZ"), now.strftime("%Y%m%d")
    path = "/" + urllib.parse.quote(bucket)
    query = "list-type=2"
    payload_hash = hashlib.sha256(b"").hexdigest()
    headers = {"host": endpoint.netloc, "x-amz-content-sha256": payload_hash, "x-amz-date": amz_date}
    signed = ";".join(sorted(headers))
    canonical = "\n".join(["GET", path, query] + ["%s:%s" % (k, headers[k]) for k in sorted(headers)] +
                          ["", signed, payload_hash])
    scope = "%s/%s/%s/aws4_request" % (day, region, service)
    canonical_hash = hashlib.sha256(canonical.encode()).hexdigest()
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, canonical_hash])
    key = ("AWS4" + env["S3_SECRET_KEY"]).encode()
    for part in (day, region, service, "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    signature = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
    headers["Authorization"] = "AWS4-HMAC-SHA256 Credential=%s/%s, SignedHeaders=%s, Signature=%s" % (
        env["S3_ACCESS_KEY"], scope, signed, signature)
    request = urllib.request.Request(env["S3_ENDPOINT_URL"] + path + "?" + query, headers=headers)
    with NO_PROXY.open(request, timeout=30) as answer:
        return answer.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--env", required=True, help="the env file that start.sh wrote")
    parser.add_argument("--out", required=True, help="the folder to (re)write")
    args = parser.parse_args()
    started = time.monotonic()

    env = read_env(args.env)
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    files = os.path.join(out, "files")
    os.makedirs(files)

    local = {
        "plain": os.path.join(files, "plain.txt"),
        "dlo": os.path.join(files, "dlo.bin"),
        "big": os.path.join(files, "big.bin"),
    }
    with open(local["plain"], "wb") as f:
        f.write(b"a plain object, stored in one piece\n")
    write_pseudo_random(local["dlo"], DLO_SIZE, 1)
    write_pseudo_random(local["big"], BIG_SIZE, 2)

    container = "fixture-" + secrets.token_hex(4)  # also a valid S3 bucket name
    aws_config = os.path.join(out, "aws-config")
    with open(aws_config, "w") as f:
        f.write("[default]\ns3 =\n  multipart_threshold = 100MB\n  multipart_chunksize = 100MB\n")
    client_env = dict(os.environ)
    client_env.update(env)
    client_env["AWS_CONFIG_FILE"] = aws_config
    client_env["AWS_SHARED_CREDENTIALS_FILE"] = os.devnull
    client_env["AWS_EC2_METADATA_DISABLED"] = "true"
    client_env.pop("AWS_CA_BUNDLE", None)
    client_env.pop("AWS_PROFILE", None)

    objects = {
        "plain.txt": {"file": "plain", "upload": "swift"},
        "dlo.bin": {"file": "dlo", "upload": "swift dlo", "segment_size": DLO_SEGMENT},
        "slo-100.bin": {"file": "big", "upload": "swift slo", "segment_size": 100 * MIB},
        "slo-50.bin": {"file": "big", "upload": "swift slo", "segment_size": 50 * MIB},
        "s3-multipart.bin": {"file": "big", "upload": "s3 multipart", "part_size": 100 * MIB},
    }
    commands = {
        "plain.txt": [SWIFT, "upload", "--object-name", "plain.txt", container, local["plain"]],
        "dlo.bin": [SWIFT, "upload", "-S", str(DLO_SEGMENT), "--object-name", "dlo.bin", container,
                    local["dlo"]],
        "slo-100.bin": [SWIFT, "upload", "--use-slo", "-S", str(100 * MIB), "--object-name", "slo-100.bin",
                        container, local["big"]],
        "slo-50.bin": [SWIFT, "upload", "--use-slo", "-S", str(50 * MIB), "--object-name", "slo-50.bin",
                       container, local["big"]],
        "s3-multipart.bin": [AWS, "--endpoint-url", env["S3_ENDPOINT_URL"], "s3", "cp", "--no-progress",
                             local["big"], "s3://%s/s3-multipart.bin" % container],
    }
    # The container first (the S3 upload needs its bucket), then every upload at once: each client
    # spends most of its time starting up or waiting for the store's fsync.
    subprocess.run(commands["plain.txt"], env=client_env, check=True, stdout=subprocess.DEVNULL)
    running = {
        name: subprocess.Popen(command, env=client_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for name, command in commands.items() if name != "plain.txt"
    }
    failed = []
    for name, process in running.items():
        _, err = process.communicate()
        if process.returncode != 0:
            failed.append("%s: exit code %d\n%s" % (name, process.returncode, err.decode(errors="replace")))
    if failed:
        sys.exit("uploading failed:\n" + "\n".join(failed))

    token = auth_token(env)
    listings = {
        "swift": "swift-listing.json",
        "swift_segments": "swift-segments-listing.json",
        "swift_heads": "swift-heads.json",
        "s3": "s3-list-objects-v2.xml",
    }
    for key, name in (("swift", container), ("swift_segments", container + "_segments")):
        body, _ = swift_request(env, token, "GET", name, "format=json")
        with open(os.path.join(out, listings[key]), "wb") as f:
            f.write(body)
    heads = {name: swift_request(env, token, "HEAD", container + "/" + name)[1] for name in objects}
    with open(os.path.join(out, listings["swift_heads"]), "w") as f:
        json.dump(heads, f, indent=1)
    with open(os.path.join(out, listings["s3"]), "wb") as f:
        f.write(s3_list_objects_v2(env, container))

    fixture = {
        "service": {key.lower(): env[key] for key in SERVICE_KEYS},
        "container": container,
        "segments_container": container + "_segments",
        "files": {key: {"path": path, "size": os.path.getsize(path)} for key, path in local.items()},
        "objects": objects,
        "listings": listings,
        "seconds": round(time.monotonic() - started, 2),
    }
    path = os.path.join(out, "fixture.json")
    with open(path + ".tmp", "w") as f:
        json.dump(fixture, f, indent=1)
    os.chmod(path + ".tmp", 0o600)  # it holds the store's key
    os.replace(path + ".tmp", path)
    print("uploaded %d objects into %s in %.1f s; %s" % (len(objects), container, fixture["seconds"], path))


if __name__ == "__main__":
    main()
