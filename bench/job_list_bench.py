#!/usr/bin/python3
"""`zembu job list --all` over 10,000 jobs in pages of 1,000 from the fake platform, on each road,
side by side with a peer that fetches the same pages in one process: curl for REST, a python3-grpcio
client for gRPC. Whole-process times come from hyperfine; then the goals:

- each road at most 1.5 times its peer (the gRPC road cannot go below the floor that the channel's
  5 calls a second set: 10 pages take at least one full second);
- the first table printed before the last page has arrived (that page is held back for the check);
- peak resident memory under 40 MB.

    bench/job_list_bench.py [path to zembu]     (default: build/zembu-cli/zembu)
    ZEMBU_BENCH_RUNS=20                          hyperfine runs per command
"""
import json
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = 10
PER_PAGE = 1000
GOAL_RATIO = 1.5
GOAL_RSS_MB = 40
CALLS_PER_SECOND = 5  # the gRPC channel's fixed window
HELD_BACK_S = 1.5  # how long the last page waits in the first-table check


def grpc_peer(address, pb_dir):
    """The gRPC peer: every page of JobGetAll in one process, each job's id printed."""
    import grpc
    sys.path.insert(0, pb_dir)
    from ai.v1 import job_pb2
    channel = grpc.insecure_channel(address)
    get_all = channel.unary_unary("/ai.v1.JobService/JobGetAll",
                                  request_serializer=job_pb2.JobGetAllRequest.SerializeToString,
                                  response_deserializer=job_pb2.JobList.FromString)
    page, out = 1, []
    while True:
        answer = get_all(job_pb2.JobGetAllRequest(page=page), metadata=[("authorization", "Bearer tok")])
        out.extend(job.id for job in answer.items)
        if page >= answer.metadata.page_count:
            break
        page += 1
    sys.stdout.write("\n".join(out) + "\n")


def job(n):
    return {"id": f"job-{n:05d}", "createdAt": "2024-03-05T14:07:09Z",
            "spec": {"name": f"train-{n}", "image": "registry.example/train:1", "command": ["python", "train.py"]},
            "status": {"state": "RUNNING" if n % 3 else "DONE"}}


def page(number):
    first = (number - 1) * PER_PAGE
    return {"items": [job(n) for n in range(first, first + PER_PAGE)],
            "metadata": {"currentPage": number, "pageCount": PAGES, "total": PAGES * PER_PAGE, "links": {}}}


class Platform:
    """The fake platform, started for the run and scripted through its control side."""

    def __init__(self, folder):
        port_file = os.path.join(folder, "ports.json")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tests/fake_platform/server.py"), "--port-file", port_file,
             "--exit-with-stdin"], stdin=subprocess.PIPE)
        for _ in range(300):
            if os.path.exists(port_file):
                break
            time.sleep(0.05)
        with open(port_file) as f:
            self.ports = json.load(f)

    def url(self, side):
        return f"http://127.0.0.1:{self.ports[side]}"

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url("control") + path, data=data,
                                         method="GET" if data is None else "POST",
                                         headers={"content-type": "application/json"})
        with urllib.request.urlopen(request) as answer:
            return json.load(answer)

    def script_pages(self, held_back=0.0):
        """Every page on both roads, any number of times; the last one `held_back` seconds late."""
        self.control("/reset", {})
        for number in range(1, PAGES + 1):
            delay = {"delay_ms": int(held_back * 1000)} if number == PAGES and held_back else {}
            self.control("/script", {"kind": "grpc", "times": 0,
                                     "match": {"method": "/ai.v1.JobService/JobGetAll", "request": {"page": number}},
                                     "answer": {"message": page(number), **delay}})
            self.control("/script", {"kind": "rest", "times": 0,
                                     "match": {"method": "GET", "path": "/job", "query": {"page": str(number)}},
                                     "answer": {"json": page(number), **delay}})

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


def home(folder, name, platform, grpc):
    """A home folder whose current configuration is the fake platform, with or without gRPC."""
    path = os.path.join(folder, name)
    os.makedirs(os.path.join(path, ".config/zembu"))
    os.makedirs(os.path.join(path, "tmp"))
    http = platform.url("http")
    config = {"cli_url": http + "/cli", "api_http_url": http, "api_ws_url": f"ws://127.0.0.1:{platform.ports['http']}",
              "shared_registry": "registry.fake.invalid",
              "oauth2": {"client_id": "zembu-cli", "client_secret": "cli-secret", "scope": "openid",
                         "auth_url": http + "/oauth/authorize", "token_url": http + "/oauth/token",
                         "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}}
    if grpc:
        config["grpc_url"] = platform.url("grpc")
    with open(os.path.join(path, ".config/zembu/config.json"), "w") as f:
        json.dump({"current_config_name": "FAKE", "configs": {"FAKE": config}}, f)
    return {"HOME": path, "TMPDIR": os.path.join(path, "tmp"), "PATH": os.environ.get("PATH", "/usr/bin"),
            "no_proxy": "*", "LANG": "C.UTF-8"}


def env_command(env, argv):
    return ["/usr/bin/env", "-i", *(f"{k}={v}" for k, v in env.items()), *argv]


def first_output_and_rss(argv):
    """Seconds to the first byte of output, seconds to the end, peak resident MB and exit status."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = None
    while chunk := child.stdout.read1(65536):
        if first is None:
            first = time.monotonic() - start
    _, status, usage = os.wait4(child.pid, 0)
    return first, time.monotonic() - start, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def check_commands(commands):
    """Runs each of `commands` (name: argv) once: every one must work before it is timed."""
    for name, argv in commands.items():
        done = subprocess.run(argv, capture_output=True)
        if done.returncode != 0:
            sys.exit(f"{name} failed: {done.stderr.decode(errors='replace')}")


def hyperfine_means(commands, runs, folder, warmup=2):
    """The mean seconds of each of `commands` (name: argv), timed side by side in one hyperfine run."""
    results = os.path.join(folder, "hyperfine.json")
    subprocess.run(["hyperfine", "-N", "--warmup", str(warmup), "--runs", runs, "--export-json", results,
                    *(f"-n={name}" for name in commands), *(shlex.join(argv) for argv in commands.values())],
                   check=True)
    with open(results) as f:
        return {r["command"]: r["mean"] for r in json.load(f)["results"]}


def main():
    zembu = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/zembu-cli/zembu"))
    runs = os.environ.get("ZEMBU_BENCH_RUNS", "20")
    folder = tempfile.mkdtemp(prefix="zembu-job-list-bench-")
    platform = Platform(folder)
    try:
        pb_dir = os.path.join(folder, "pb")
        os.makedirs(pb_dir)
        oracle = os.path.join(ROOT, "zembu_grpc/tests/oracle")
        protos = [os.path.join(oracle, "ai/v1", p) for p in sorted(os.listdir(os.path.join(oracle, "ai/v1")))
                  if p.endswith(".proto")]
        subprocess.run(["/usr/bin/protoc", "-I", oracle, f"--python_out={pb_dir}", *protos], check=True)

        roads = {"grpc": home(folder, "grpc", platform, True), "rest": home(folder, "rest", platform, False)}
        listing = ["--token", "tok", "job", "list", "--all"]

        # The first table, with the last page held back.
        platform.script_pages(HELD_BACK_S)
        checks = {}
        for road, env in roads.items():
            checks[road] = first_output_and_rss(env_command(env, [zembu, *listing]))

        platform.script_pages()
        urls = [f"{platform.url('http')}/job?page={n}" for n in range(1, PAGES + 1)]
        commands = {
            "zembu grpc": env_command(roads["grpc"], [zembu, *listing]),
            "python3-grpcio": env_command(roads["grpc"], ["/usr/bin/python3", os.path.abspath(__file__),
                                                          "--grpc-peer", f"127.0.0.1:{platform.ports['grpc']}",
                                                          pb_dir]),
            "zembu rest": env_command(roads["rest"], [zembu, *listing]),
            "curl": env_command(roads["rest"], [shutil.which("curl"), "-sS", "--fail", "-H",
                                                "Authorization: Bearer tok", "-H", "X-Project-Id: p1", *urls]),
        }
        check_commands(commands)
        mean = hyperfine_means(commands, runs, folder)
    finally:
        platform.stop()
        shutil.rmtree(folder, ignore_errors=True)

    floor = (PAGES - 1) // CALLS_PER_SECOND  # whole windows waited before the last call may go
    print("\nSummary")
    for road, peer in (("grpc", "python3-grpcio"), ("rest", "curl")):
        ours, theirs = mean[f"zembu {road}"], mean[peer]
        ratio = ours / theirs
        print(f"  {road:5} {ours * 1000:8.1f} ms   {peer} {theirs * 1000:8.1f} ms   ratio {ratio:5.2f} "
              f"(goal <= {GOAL_RATIO}) {'ok' if ratio <= GOAL_RATIO else 'MISSED'}")
        first, total, rss, code = checks[road]
        before = first is not None and first < total - HELD_BACK_S / 2
        print(f"        first table after {first or 0:.3f} s of {total:.3f} s (last page held back "
              f"{HELD_BACK_S} s): {'before the last page' if before else 'MISSED'}; exit {code}")
        print(f"        peak RSS {rss:.1f} MB (goal < {GOAL_RSS_MB} MB) {'ok' if rss < GOAL_RSS_MB else 'MISSED'}")
    grpc_over_floor = mean["zembu grpc"] - floor
    print(f"  gRPC floor: {PAGES} calls at {CALLS_PER_SECOND} a second wait {floor} s in all; zembu grpc spends "
          f"{grpc_over_floor * 1000:.1f} ms beyond it, {grpc_over_floor / mean['python3-grpcio']:.2f} times the "
          f"peer's whole run")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--grpc-peer":
        grpc_peer(sys.argv[2], sys.argv[3])
    else:
        main()
