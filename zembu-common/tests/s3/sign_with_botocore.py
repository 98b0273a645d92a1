#!/usr/bin/python3
"""Signs S3 requests with the SigV4 signer bundled in Debian's awscli, as an independent check of
our own signer.

    /usr/bin/python3 sign_with_botocore.py CASES.json

CASES.json is a list of requests: {"endpoint": "http://127.0.0.1:9000", "virtual_host": false,
"method": "GET", "bucket": "b", "key": "k", "query": [[name, value], ...] (unencoded), "headers":
{name: value}, "body": text or null, "unsigned": bool, "access_key", "secret_key", "token" (or
null), "region", "time": "20261214T123456Z"}. The URL is formed here as the bundled client forms
it, independently of ours. Prints one JSON list: for each request {"path", "query", "host",
"authorization"}.
"""

import datetime
import json
import sys
import types
import urllib.parse

import awscli  # noqa: F401  (makes the bundled botocore importable as botocore)
from botocore import auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def sign(case):
    endpoint = urllib.parse.urlsplit(case["endpoint"])
    bucket, key = case["bucket"], case["key"]
    if case["virtual_host"]:
        host = bucket + "." + endpoint.netloc
        path = "/" + urllib.parse.quote(key, safe="/~")
    else:
        host = endpoint.netloc
        path = "/" + urllib.parse.quote(bucket, safe="") if bucket else ""
        path += "/" + urllib.parse.quote(key, safe="/~") if key else ""
        path = path or "/"
    params = dict(case["query"])
    body = case["body"].encode() if case["body"] is not None else b""
    request = AWSRequest(method=case["method"], url="%s://%s%s" % (endpoint.scheme, host, path),
                         headers=dict(case["headers"]), data=body, params=params)
    if case["unsigned"]:
        request.context["client_config"] = types.SimpleNamespace(s3={"payload_signing_enabled": False})

    fixed = datetime.datetime.strptime(case["time"], "%Y%m%dT%H%M%SZ")

    class Clock(datetime.datetime):
        @classmethod
        def utcnow(cls):
            return fixed

    auth.datetime = types.SimpleNamespace(datetime=Clock)
    credentials = Credentials(case["access_key"], case["secret_key"], case["token"])
    signer = auth.S3SigV4Auth(credentials, "s3", case["region"])
    signer.add_auth(request)
    return {"path": path, "query": signer.canonical_query_string(request), "host": host,
            "authorization": request.headers["Authorization"]}


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    json.dump([sign(case) for case in cases], sys.stdout)


if __name__ == "__main__":
    main()
