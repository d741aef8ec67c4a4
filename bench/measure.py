#!/usr/bin/env python3
"""Measures troxu against gzip and lhasa (-lh1-) on the corpus; prints one table.

Also the sizes zopfli, libdeflate-gzip -12 and xz -9 reach on the same files
(the strongest coders of the 32 KiB window class, and a large-window one for
scale), and, when the packer has threads, packing and testing the many-file
set and one large file with -j1 against the default, beside gzip -9 and pigz.

Every figure is a whole process, the median of --runs runs taken round-robin
(so drift of the machine hits all programs alike), output to /dev/null or to
the tmpfs work directory. Each program's output is checked against the input
once before it is timed: a fast wrong answer shows as FAIL, not as a figure.
MB is 10^6 bytes; MB/s counts the uncompressed bytes.
"""
import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

CATEGORIES = [  # (corpus file, label, whether the decode/ratio goals apply)
    ("text.txt", "English text", True),
    ("headers.h", "C headers", True),
    ("binaries.bin", "x86-64 binaries", True),
    ("compress.gz", "already compressed", False),
    ("large.bin", "large mixed (25 MiB)", False),
]
RATIO_GOAL = {"text.txt", "headers.h"}
DEVNULL = subprocess.DEVNULL


class Run:
    """One process: its wall time, and with peak=True its peak resident memory.

    The peak is taken by GNU time: a child forked from this Python process
    would carry Python's own high-water mark through exec into ru_maxrss.
    """

    def __init__(self, argv, stdin_bytes=None, cwd=None, stdout=DEVNULL, timeout=None, peak=False):
        report = None
        if peak:
            report = os.path.join("/dev/shm", f"troxu-bench-rss.{os.getpid()}")
            argv = ["/usr/bin/time", "-f", "%M", "-o", report] + list(argv)
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                                 stdin=subprocess.PIPE if stdin_bytes is not None else DEVNULL)
        if stdin_bytes is not None:
            try:
                child.stdin.write(stdin_bytes)
                child.stdin.close()
            except BrokenPipeError:
                pass
        deadline = None if timeout is None else start + timeout
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG if deadline else 0)
            if pid:
                break
            if time.perf_counter() > deadline:
                child.kill()
                pid, status, usage = os.wait4(child.pid, 0)
                break
            time.sleep(0.005)
        self.seconds = time.perf_counter() - start
        self.status = os.waitstatus_to_exitcode(status)
        self.cpu = usage.ru_utime + usage.ru_stime
        self.peak_kib = None
        if report:
            try:
                with open(report) as f:
                    self.peak_kib = int(f.read().split()[-1])
                os.remove(report)
            except (OSError, ValueError, IndexError):
                pass
        child.returncode = self.status
        self.stderr = child.stderr.read().decode(errors="replace")
        child.stderr.close()
        if child.stdout:
            child.stdout.close()

    def check(self, what):
        if self.status != 0:
            raise RuntimeError(f"{what}: exit {self.status}: {self.stderr.strip()[:300]}")
        return self


def same_file(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        os.makedirs(self.work, exist_ok=True)
        self.notes = []

    # ---- the programs -------------------------------------------------------
    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def gzip_pack(self, src, dst):
        with open(dst, "wb") as out:
            return Run(["gzip", "-9", "-n", "-c", src], stdout=out).check("gzip -9")

    def lh1_pack(self, src, dst):
        if os.path.exists(dst):
            os.remove(dst)
        # The archive stores the bare name; run where the file is.
        return Run(["java", "-cp", self.args.lh1_classpath, "Lh1Pack", dst, os.path.basename(src)],
                   cwd=os.path.dirname(src)).check("-lh1- packer")

    def ours_pack(self, src, dst, best=False, one_thread=False):
        if os.path.exists(dst):
            os.remove(dst)
        flags = self.args.best_flag.split() if best else []
        if one_thread:
            flags.append("-j1")
        argv = [self.args.troxu, "-q"] + flags + [os.path.basename(src), os.path.abspath(dst)]
        return Run(argv, cwd=os.path.dirname(src)).check("troxu pack " + " ".join(flags))

    def gzip_decode(self, packed):
        return Run(["gzip", "-dc", packed])

    def lhasa_decode(self, packed):
        return Run(["lhasa", "pq", packed])

    def ours_test(self, packed, timeout=None, peak=False):
        return Run([self.args.troxu, "-t", packed], timeout=timeout, peak=peak)

    def stub_extract(self, packed, name, timeout=None, peak=False):
        """Extraction by the self-extractor into a fresh tmpfs directory."""
        where = self.path("x")
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(where)
        run = Run([os.path.abspath(packed)], stdin_bytes=b"Yx", cwd=where, timeout=timeout, peak=peak)
        run.output = os.path.join(where, name)
        return run

    # ---- measurement --------------------------------------------------------
    def median_of(self, jobs):
        """jobs: {key: callable returning a Run}; round-robin. Median wall
        seconds, and as key + "_cpu" median CPU seconds (user + system), which
        a busy machine disturbs less."""
        times = {k: [] for k in jobs}
        cpu = {k: [] for k in jobs}
        for _ in range(self.args.runs):
            for key, job in jobs.items():
                run = job()
                if run.status != 0:
                    raise RuntimeError(f"{key}: exit {run.status}: {run.stderr.strip()[:300]}")
                times[key].append(run.seconds)
                cpu[key].append(max(run.cpu, 1e-6))
        result = {k: statistics.median(v) for k, v in times.items()}
        result.update({k + "_cpu": statistics.median(v) for k, v in cpu.items()})
        return result

    def category(self, name, label):
        src = os.path.join(self.args.corpus, name)
        size = os.path.getsize(src)
        row = {"name": name, "label": label, "size": size}
        gz, lzh = self.path(name + ".gz9"), self.path(name + ".lzh")
        tx, txb = self.path(name + ".tx"), self.path(name + ".best.tx")

        self.gzip_pack(src, gz)
        self.lh1_pack(src, lzh)
        row.update(self.peer_ratios(src, size))
        row["gzip_ratio"] = size / os.path.getsize(gz)
        row["lh1_ratio"] = size / os.path.getsize(lzh)
        for key, run in (("gzip_decode", self.gzip_decode(gz)), ("lhasa_decode", self.lhasa_decode(lzh))):
            out = self.path("check.out")
            with open(out, "wb") as f:
                argv = ["gzip", "-dc", gz] if key == "gzip_decode" else ["lhasa", "pq", lzh]
                Run(argv, stdout=f).check(key)
            if not same_file(out, src):
                raise RuntimeError(f"{key} gave other bytes than {name}")
            os.remove(out)

        pack_jobs = {"gzip_pack": lambda: self.gzip_pack(src, gz)}
        decode_jobs = {"gzip_decode": lambda: self.gzip_decode(gz),
                       "lhasa_decode": lambda: self.lhasa_decode(lzh)}
        if self.args.troxu:
            try:
                self.ours_pack(src, tx)
                row["ours_ratio"] = size / self.archive_bytes(tx)
                pack_jobs["ours_pack"] = lambda: self.ours_pack(src, tx)
                if self.args.threads:
                    # One core: the whole work on one thread (the same bytes).
                    pack_jobs["ours_pack_j1"] = lambda: self.ours_pack(src, tx, one_thread=True)
                decode_jobs["ours_test"] = lambda: self.ours_test(tx)
                if self.args.best_flag:
                    self.ours_pack(src, txb, best=True)
                    row["best_ratio"] = size / self.archive_bytes(txb)
                    pack_jobs["best_pack"] = lambda: self.ours_pack(src, txb, best=True)
                self.ours_test(tx).check("troxu -t")
                if not self.args.no_stub:
                    run = self.stub_extract(tx, name)
                    if run.status != 0 or not os.path.exists(run.output) or not same_file(run.output, src):
                        raise RuntimeError(f"stub extraction of {name} failed (exit {run.status}) "
                                           f"{run.stderr.strip()[:200]}")
                    decode_jobs["stub_extract"] = lambda: self.stub_extract(tx, name)
            except (RuntimeError, OSError) as error:
                self.notes.append(f"{name}: {error}")
                for key in ("ours_pack", "best_pack", "ours_test", "stub_extract"):
                    pack_jobs.pop(key, None)
                    decode_jobs.pop(key, None)

        for key, seconds in {**self.median_of(decode_jobs), **self.median_of(pack_jobs)}.items():
            row[key] = size / seconds / 1e6
        shutil.rmtree(self.path("x"), ignore_errors=True)
        return row

    PEERS = [  # (key, argv before the file); each writes its stream to standard output
        ("zopfli", ["zopfli", "-c"]),
        ("libdeflate", ["libdeflate-gzip", "-12", "-c"]),
        ("xz", ["xz", "-9", "-c"]),
    ]

    def peer_ratios(self, src, size):
        """Ratios of the peers that are installed; a missing one is noted."""
        ratios = {}
        for key, argv in self.PEERS:
            if shutil.which(argv[0]) is None:
                self.notes.append(f"{argv[0]} not installed: no {key} column")
                continue
            out = self.path("peer.out")
            with open(out, "wb") as f:
                Run(argv + [src], stdout=f).check(key)
            ratios[key + "_ratio"] = size / os.path.getsize(out)
            os.remove(out)
        return ratios

    def threads(self):
        """The many-file set and one large file, -j1 against the default."""
        if not self.args.troxu or not self.args.threads:
            return {}
        many = os.path.join(self.args.corpus, "many")
        names = sorted(os.listdir(many))
        large = os.path.join(self.args.corpus, "large.bin")
        result = {"files": len(names), "many_bytes": sum(os.path.getsize(os.path.join(many, n)) for n in names),
                  "large_bytes": os.path.getsize(large), "cores": len(os.sched_getaffinity(0))}
        one, default = self.path("many-j1.tx"), self.path("many.tx")
        lone, ldefault = self.path("large-j1.tx"), self.path("large.tx")

        def pack(sources, cwd, dst, flags):
            if os.path.exists(dst):
                os.remove(dst)
            return Run([self.args.troxu, "-q"] + flags + sources + [os.path.abspath(dst)], cwd=cwd).check("troxu pack")

        jobs = {
            "pack_j1": lambda: pack(names, many, one, ["-j1"]),
            "pack": lambda: pack(names, many, default, []),
            "gzip": lambda: Run(["gzip", "-9", "-n", "-c"] + names, cwd=many).check("gzip -9"),
        }
        if shutil.which("pigz"):
            jobs["pigz"] = lambda: Run(["pigz", "-9", "-n", "-c"] + names, cwd=many).check("pigz -9")
        for job in jobs.values():
            job()
        result["many_identical"] = same_file(one, default)
        jobs["test_j1"] = lambda: Run([self.args.troxu, "-j1", "-t", default]).check("troxu -t -j1")
        jobs["test"] = lambda: Run([self.args.troxu, "-t", default]).check("troxu -t")
        for key, seconds in self.median_of(jobs).items():
            result["many_" + key] = seconds
        large_jobs = {
            "pack_j1": lambda: pack(["large.bin"], self.args.corpus, lone, ["-j1"]),
            "pack": lambda: pack(["large.bin"], self.args.corpus, ldefault, []),
            "gzip": lambda: Run(["gzip", "-9", "-n", "-c", large]).check("gzip -9"),
        }
        if shutil.which("pigz"):
            large_jobs["pigz"] = lambda: Run(["pigz", "-9", "-n", "-c", large]).check("pigz -9")
        for job in large_jobs.values():
            job()
        result["large_identical"] = same_file(lone, ldefault)
        for key, seconds in self.median_of(large_jobs).items():
            result["large_" + key] = seconds
        for path in (one, default, lone, ldefault):
            if os.path.exists(path):
                os.remove(path)
        return result

    def archive_bytes(self, packed):
        """Bytes of the archive alone: from its marker on, past the self-extractor's image."""
        with open(packed, "rb") as f:
            data = f.read()
        start = data.find(b"elitnavrouQ\0")
        if start < 0:
            raise RuntimeError(f"{packed}: no archive marker")
        return len(data) - start

    def memory(self):
        """Peak resident memory of troxu -t and of the stub on a 1 GiB entry."""
        if not self.args.troxu:
            return {}
        src_dir = self.path("mem")
        os.makedirs(src_dir, exist_ok=True)
        src = os.path.join(src_dir, "pattern.bin")
        line = b"All work and no play makes a dull archive; 0123456789 ABCDEF.\n"
        block = line * (65536 // len(line) + 1)
        block = block[:65536]
        with open(src, "wb") as f:
            for _ in range(1 << 14):
                f.write(block)
        tx = self.path("pattern.tx")
        result = {}
        try:
            start = time.perf_counter()
            self.ours_pack(src, tx)
            result["pack_seconds"] = time.perf_counter() - start
            result["packed_bytes"] = os.path.getsize(tx)
            result["baseline_kib"] = Run(["true"], peak=True).peak_kib
            run = self.ours_test(tx, timeout=600, peak=True)
            result["test_kib"], result["test_status"] = run.peak_kib, run.status
            result["test_mbs"] = (1 << 30) / run.seconds / 1e6
            if run.status != 0:
                self.notes.append(f"1 GiB entry: troxu -t exit {run.status}: {run.stderr.strip()[:200]}")
            if not self.args.no_stub:
                run = self.stub_extract(tx, "pattern.bin", timeout=600, peak=True)
                ok = run.status == 0 and os.path.exists(run.output) and same_file(run.output, src)
                result["stub_kib"], result["stub_ok"] = run.peak_kib, ok
                result["stub_mbs"] = (1 << 30) / run.seconds / 1e6
        except (RuntimeError, OSError) as error:
            self.notes.append(f"1 GiB entry: {error}")
        finally:
            shutil.rmtree(src_dir, ignore_errors=True)
            shutil.rmtree(self.path("x"), ignore_errors=True)
            if os.path.exists(tx):
                os.remove(tx)
        return result


# ---- the table --------------------------------------------------------------
def fmt(value, digits=1):
    return "-" if value is None else f"{value:.{digits}f}"


def quotient(a, b):
    return None if a is None or b is None or b == 0 else a / b


def render_threads(th):
    if not th:
        return []
    lines = ["", f"Threads ({th['cores']} cores available): the many-file set ({th['files']} headers, "
             f"{th['many_bytes'] / 1e6:.1f} MB) and one large file ({th['large_bytes'] / 1e6:.1f} MB), seconds "
             "(median), default level; gzip -9 and pigz -9 compress the same files to one stream.", "",
             "| input | pack -j1 | pack (default) | speed-up | -t -j1 | -t (default) | speed-up | gzip -9 | pigz -9 "
             "| pack / gzip -9 | same archive |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for key, label in (("many", "many files"), ("large", "one large file")):
        g = lambda k: th.get(f"{key}_{k}")
        lines.append("| " + " | ".join([
            label, fmt(g("pack_j1"), 2), fmt(g("pack"), 2), fmt(quotient(g("pack_j1"), g("pack")), 2) + "x",
            fmt(g("test_j1"), 2), fmt(g("test"), 2), fmt(quotient(g("test_j1"), g("test")), 2) + "x",
            fmt(g("gzip"), 2), fmt(g("pigz"), 2), fmt(quotient(g("pack"), g("gzip")), 2) + "x",
            "yes" if th.get(f"{key}_identical") else "NO"]).replace("-x", "-") + " |")
    return lines


def render(rows, memory, args, notes, th=None):
    lines = []
    cpu = cpu_model()
    load = " / ".join(f"{a:.1f}" for a in (args.load_before, os.getloadavg()[0]))
    lines.append(f"Machine: {os.cpu_count()} cores, {cpu}; {platform.system()} {platform.release()}; "
                 f"load average {load} (start / end). Code: {args.revision or 'unknown'}, "
                 f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}. "
                 f"Median of {args.runs} runs, whole processes, MB = 10^6 bytes of uncompressed data.")
    lines.append("")
    head = ["category", "MB",
            "ours -t MB/s", "stub MB/s", "gzip -dc MB/s", "lhasa lh1 MB/s",
            "-t / lhasa", "-t / gzip", "stub time / -t time",
            "ratio ours", "ratio best", "ratio gzip -9", "ratio lh1",
            "ratio zopfli", "ratio libdeflate -12", "ratio xz -9",
            "pack MB/s", "best MB/s", "gzip -9 MB/s", "pack time / gzip -9 time", "-j1 CPU / gzip -9 CPU"]
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|" + "|".join(["---"] + ["---:"] * (len(head) - 1)) + "|")
    for r in rows:
        g = r.get
        cells = [r["label"], fmt(r["size"] / 1e6),
                 fmt(g("ours_test")), fmt(g("stub_extract")), fmt(g("gzip_decode")), fmt(g("lhasa_decode")),
                 fmt(quotient(g("ours_test"), g("lhasa_decode")), 2) + "x",
                 fmt(quotient(g("ours_test"), g("gzip_decode")), 2) + "x",
                 fmt(quotient(g("ours_test"), g("stub_extract")), 2) + "x",
                 fmt(g("ours_ratio"), 2), fmt(g("best_ratio"), 2), fmt(g("gzip_ratio"), 2), fmt(g("lh1_ratio"), 2),
                 fmt(g("zopfli_ratio"), 3), fmt(g("libdeflate_ratio"), 3), fmt(g("xz_ratio"), 2),
                 fmt(g("ours_pack")), fmt(g("best_pack")), fmt(g("gzip_pack")),
                 fmt(quotient(g("gzip_pack"), g("ours_pack")), 2) + "x",
                 fmt(quotient(g("gzip_pack_cpu"), g("ours_pack_j1_cpu")), 2) + "x"]
        lines.append("| " + " | ".join(c.replace("-x", "-") for c in cells) + " |")
    lines.append("")
    lines.append("Ratios are uncompressed / compressed bytes; for ours the archive without the "
                 "self-extractor's image. \"-t / peer\" divides our decoding speed by the "
                 "peer's; the time columns divide our time by the other's (lower is better); "
                 "\"-j1 CPU\" is packing on one thread, by CPU time. "
                 f"Packing at the default level; best: `troxu {args.best_flag or '(none)'}`.")
    if memory:
        m = memory
        lines.append("")
        lines.append("Peak resident memory on a 1 GiB entry of a repetitive pattern: "
                     f"`troxu -t` {fmt_kib(m.get('test_kib'))} ({fmt(m.get('test_mbs'))} MB/s), "
                     f"stub {fmt_kib(m.get('stub_kib'))} ({fmt(m.get('stub_mbs'))} MB/s"
                     f"{'' if m.get('stub_ok', True) else ', OUTPUT WRONG'}); "
                     f"packed to {m.get('packed_bytes', '-')} bytes in {fmt(m.get('pack_seconds'))} s "
                     f"(GNU time's peak for `true`, the floor of this measure: {fmt_kib(m.get('baseline_kib'))}).")
    lines += render_threads(th)
    lines.append("")
    lines += goals(rows, memory, th)
    for note in notes:
        lines.append(f"- note: {note}")
    return "\n".join(lines)


def fmt_kib(kib):
    return "-" if kib is None else f"{kib / 1024:.2f} MiB"


def verdict(value, goal, higher_is_better=True, unit="x", cpu=None):
    if value is None:
        return "not measured"
    met = value >= goal if higher_is_better else value <= goal
    by_cpu = "" if cpu is None else f"; by CPU time {cpu:.2f}{unit}"
    if met:
        return f"met ({value:.2f}{unit}{by_cpu})"
    if higher_is_better:
        return (f"SHORT ({value:.2f}{unit} of {goal:g}{unit}: needs {goal / value if value else float('inf'):.2f}x more"
                f"{by_cpu})")
    return f"SHORT ({value:.2f}{unit}, limit {goal:g}{unit}: over by {value / goal:.2f}x{by_cpu})"


def size_verdict(ours_ratio, peer_ratio, limit, strict=False):
    """Ours against a peer by bytes (bytes are size / ratio): met when ours is
    at most (strict: below) limit times the peer's; shown with the difference
    in percent."""
    q = quotient(peer_ratio, ours_ratio)
    if q is None:
        return "not measured"
    text = f"{q:.4f}x, {100 * (q - 1):+.2f} %"
    met = q < limit if strict else q <= limit
    return f"met ({text})" if met else f"SHORT ({text}; limit {'below ' if strict else ''}{limit:g}x)"


def goals(rows, memory, th=None):
    out = ["Goals:"]
    by_name = {r["name"]: r for r in rows}
    for name in ("text.txt", "headers.h", "binaries.bin"):
        r = by_name.get(name)
        if not r:
            continue
        g = r.get
        # Sizes: bytes are size / ratio, so "ours at most 0.97x gzip's bytes" is gzip_ratio / ours_ratio <= 0.97;
        # "-9 smaller than zopfli" is strictly below 1.
        out.append(f"- {r['label']}: default level's output <= 0.97x gzip -9's: "
                   f"{size_verdict(g('ours_ratio'), g('gzip_ratio'), 0.97)}; "
                   f"-9 smaller than zopfli: {size_verdict(g('best_ratio'), g('zopfli_ratio'), 1.0, strict=True)}"
                   + (f"; default level's time on one core (-j1) <= 2x gzip -9: "
                      f"{verdict(quotient(g('gzip_pack'), g('ours_pack_j1')), 2.0, False, cpu=quotient(g('gzip_pack_cpu'), g('ours_pack_j1_cpu')))}"
                      if name == "text.txt" and g("ours_pack_j1") else ""))
    if th:
        want = min(6.0, th["cores"] / 2)
        out.append(f"- many files: pack >= {want:g}x faster than -j1: "
                   f"{verdict(quotient(th.get('many_pack_j1'), th.get('many_pack')), want)}; "
                   f"-t: {verdict(quotient(th.get('many_test_j1'), th.get('many_test')), want)}")
        out.append(f"- one large file at the default level in no more time than gzip -9: "
                   f"{verdict(quotient(th.get('large_pack'), th.get('large_gzip')), 1.0, False)}")
    for r in rows:
        if r["name"] not in {c[0] for c in CATEGORIES if c[2]}:
            continue
        g = r.get
        out.append(f"- {r['label']}: decode >= 2x lhasa: "
                   f"{verdict(quotient(g('ours_test'), g('lhasa_decode')), 2.0, cpu=quotient(g('ours_test_cpu'), g('lhasa_decode_cpu')))}; "
                   f">= 0.5x gzip -dc: {verdict(quotient(g('ours_test'), g('gzip_decode')), 0.5, cpu=quotient(g('ours_test_cpu'), g('gzip_decode_cpu')))}; "
                   f"stub within 1.2x of -t (time): "
                   f"{verdict(quotient(g('ours_test'), g('stub_extract')), 1.2, False, cpu=quotient(g('ours_test_cpu'), g('stub_extract_cpu')))}")
    for r in rows:
        if r["name"] in RATIO_GOAL:
            g = r.get
            out.append(f"- {r['label']}: ratio >= gzip -9: "
                       f"{verdict(quotient(g('ours_ratio'), g('gzip_ratio')), 1.0)}; packing time <= 3x gzip -9: "
                       f"{verdict(quotient(g('gzip_pack'), g('ours_pack')), 3.0, False, cpu=quotient(g('gzip_pack_cpu'), g('ours_pack_cpu')))}")
    if memory:
        peak = max([memory.get(k) or 0 for k in ("test_kib", "stub_kib")])
        out.append(f"- memory < 4 MiB on a 1 GiB entry: {verdict(peak / 1024 if peak else None, 4.0, False, ' MiB')}")
    return out


def cpu_model():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("Model name:"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--troxu", default="")
    parser.add_argument("--best-flag", default="", help="the packer's strongest level, e.g. --best")
    parser.add_argument("--no-stub", action="store_true", help="skip extraction by the self-extractor")
    parser.add_argument("--lh1-classpath", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="", help="comma-separated corpus files")
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--no-threads", action="store_true", help="skip the many-file and large-file columns")
    parser.add_argument("--threads", action="store_true", help="the packer takes -j (set by run.sh)")
    parser.add_argument("--json", default="")
    parser.add_argument("--revision", default="", help="what was built, for the record")
    args = parser.parse_args()
    if args.troxu:
        args.troxu = os.path.abspath(args.troxu)

    args.load_before = os.getloadavg()[0]
    bench = Bench(args)
    only = set(filter(None, args.only.split(",")))
    rows = []
    for name, label, _ in CATEGORIES:
        if only and name not in only:
            continue
        print(f"measuring {label} ...", file=sys.stderr, flush=True)
        rows.append(bench.category(name, label))
    memory = {} if args.no_memory else bench.memory()
    th = {}
    if args.threads and not args.no_threads:
        print("measuring threads ...", file=sys.stderr, flush=True)
        th = bench.threads()
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"rows": rows, "memory": memory, "threads": th, "notes": bench.notes}, f, indent=1)
    print(render(rows, memory, args, bench.notes, th))


if __name__ == "__main__":
    main()
