#!/usr/bin/env python3
"""Runs the program dg on mutated inputs and flags the runs that end badly.

A tool, not a test: it takes the valid inputs of the project (the meshes of
tests/data and examples, the parameter files, a ".dgrc" from `-check`, a
recovery file written by a short run and the command-line options), mutates
them and runs dg on each in a scratch folder with a timeout. A run is flagged
when it
  - dies from a signal or prints a sanitizer report,
  - does not end within the timeout,
  - ends with status 0 but prints an error, or writes non-finite numbers
    to DG.log,
  - ends with a non-zero status without a word on standard error.

    bench/fuzz/dg_fuzz.py --dg build-asan/dg [--meshgen build-asan/tests/dg_meshgen]
                          [--count 400] [--seed 1] [--kinds mesh,par,dgrc,recov,opt,dvm]
                          [--timeout 5] [--out /tmp/dg_fuzz]

Each flagged case is kept in OUT/flagged/<kind>-<n>/ with its inputs, the
command (cmd.txt) and what it printed; the summary lists them by kind.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

HOSTILE_NUMBERS = ["2147483647", "-1", "0", "-2147483648", "4294967296", "1e400", "-0",
                   "0x10", "nan", "inf", "-inf", "1e-320", "99999999999999999999", "3.5", "", "+"]

ENV = dict(os.environ)
ENV["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:exitcode=99"
ENV["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:exitcode=98"


def run(cmd, cwd, timeout, stdin_text=""):
    try:
        p = subprocess.run(cmd, cwd=cwd, input=stdin_text.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, env=ENV)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except OSError as e:  # the program is being rebuilt, say
        return 127, "", "cannot run %s: %s" % (cmd[0], e)
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        err = (e.stderr or b"").decode("utf-8", "replace")
        return None, out, err


PROGRESS = re.compile(r"^\s*\d+ iter ")


def judge(rc, out, err, cwd):
    """The reason a run is flagged, or None."""
    if rc is None:
        return "timeout"
    if "AddressSanitizer" in err or "LeakSanitizer" in err:
        return "asan: " + (re.search(r"(ERROR: \w+Sanitizer: [^\n]*)", err) or re.search(r"(.*)", err)).group(1)[:120]
    if "runtime error:" in err:
        return "ubsan: " + re.search(r"([^\n]*runtime error:[^\n]*)", err).group(1)[-160:]
    if rc < 0:
        return "signal %d" % -rc
    if rc >= 128:
        return "status %d" % rc
    if rc == 0:
        if re.search(r"\b(error|Error|ERROR)\b", err):
            return "status 0 with an error: " + err.strip().splitlines()[-1][:120]
        log = os.path.join(cwd, "DG.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                for line in f:
                    if re.search(r"\b(nan|inf)\b", line, re.I):
                        return "status 0 with non-finite DG.log: " + line.strip()[:120]
        return None
    said = [l for l in (out + "\n" + err).splitlines() if l.strip() and not PROGRESS.match(l)]
    if not said or not re.search(r"[A-Za-z]{3}", said[-1]):
        return "status %d without a message" % rc
    return None


# ---- mesh mutations -------------------------------------------------------

def mutate_lines(lines, rnd):
    """One random structural or numeric mutation of a line-based file."""
    n = len(lines)
    k = rnd.randrange(14)
    if n == 0:
        return ["$NOD"]
    i = rnd.randrange(n)
    if k == 0:  # truncate
        cut = rnd.randrange(n)
        return lines[:cut] + ([lines[cut][:rnd.randrange(len(lines[cut]) + 1)]] if cut < n else [])
    if k == 1:  # delete a line
        return lines[:i] + lines[i + 1:]
    if k == 2:  # duplicate a line
        return lines[:i + 1] + [lines[i]] + lines[i + 1:]
    if k in (3, 4, 5, 6):  # a hostile number in place of a token
        toks = lines[i].split()
        if not toks:
            return lines
        j = rnd.randrange(len(toks))
        toks[j] = rnd.choice(HOSTILE_NUMBERS)
        return lines[:i] + [" ".join(toks)] + lines[i + 1:]
    if k == 7:  # flip a digit
        s = lines[i]
        pos = [m.start() for m in re.finditer(r"\d", s)]
        if not pos:
            return lines
        p = rnd.choice(pos)
        return lines[:i] + [s[:p] + str(rnd.randrange(10)) + s[p + 1:]] + lines[i + 1:]
    if k == 8:  # swap two lines
        j = rnd.randrange(n)
        out = list(lines)
        out[i], out[j] = out[j], out[i]
        return out
    if k == 9:  # move a section ahead of another
        starts = [m for m, l in enumerate(lines) if l.startswith("$") and not l.startswith("$END")]
        if len(starts) < 2:
            return lines
        a = starts[-1]
        end = next((m for m in range(a, n) if lines[m].startswith("$END")), n - 1)
        sec = lines[a:end + 1]
        rest = lines[:a] + lines[end + 1:]
        return sec + rest
    if k == 10:  # element node ids out of range / repeated
        toks = lines[i].split()
        if len(toks) < 6:
            return lines
        j = rnd.randrange(5, len(toks))
        toks[j] = rnd.choice(["0", "-3", "999999", toks[5], "2147483647"])
        return lines[:i] + [" ".join(toks)] + lines[i + 1:]
    if k == 11:  # duplicate element/node id (copy the id of the previous line)
        if i == 0:
            return lines
        a, b = lines[i - 1].split(), lines[i].split()
        if not a or not b:
            return lines
        b[0] = a[0]
        return lines[:i] + [" ".join(b)] + lines[i + 1:]
    if k == 12:  # degenerate: a node on top of another
        nod = [m for m, l in enumerate(lines) if len(l.split()) == 4]
        if len(nod) < 2:
            return lines
        a, b = rnd.sample(nod, 2)
        ta, tb = lines[a].split(), lines[b].split()
        tb[1:] = ta[1:]
        out = list(lines)
        out[b] = " ".join(tb)
        return out
    # inverted element: swap two node ids of an element record
    toks = lines[i].split()
    if len(toks) < 7:
        return lines
    toks[-1], toks[-2] = toks[-2], toks[-1]
    return lines[:i] + [" ".join(toks)] + lines[i + 1:]


def mesh_seeds(work, meshgen):
    seeds = []
    for name in ["gmsh1_square.msh", "one_triangle.msh", "square_tris.msh", "gmsh1_box.msh",
                 "two_hexes.msh", "unit_cube_tet2.msh", "cube_hexes.msh", "mixed_tree.msh"]:
        p = os.path.join(ROOT, "tests", "data", name)
        if os.path.exists(p):
            seeds.append(p)
    if meshgen:
        for kind in ("tri", "quad"):
            p = os.path.join(work, "seed_%s.msh" % kind)
            subprocess.run([meshgen, kind, "3", "3", "0", "1", "0", "1", p], stdout=subprocess.DEVNULL)
            seeds.append(p)
    return seeds


def is3d(text):
    return any(len(l.split()) > 2 and l.split()[1] in ("4", "5", "6") for l in text.splitlines())


def case_mesh(rnd, work, meshgen, seeds):
    src = rnd.choice(seeds)
    with open(src) as f:
        lines = f.read().splitlines()
    for _ in range(rnd.choice([1, 1, 2, 3])):
        lines = mutate_lines(lines, rnd)
    text = "\n".join(lines) + ("\n" if rnd.random() < 0.9 else "")
    prob = "6" if is3d(text) else rnd.choice(["14", "6", "17"])
    files = {"m.msh": text}
    args = ["m.msh", "-problem", prob, "-order", rnd.choice(["0", "1", "2"]), "-tend", "0.002",
            "-outputdt", "0"]
    if rnd.random() < 0.2:
        args += ["-href", "1", "-errest", "1"]
    return files, args, ""


# ---- parameter files --------------------------------------------------------

def par_seeds():
    seeds = []
    for d in ("tests/data", "examples/shock-tube", "examples/bow-shock"):
        for name in sorted(os.listdir(os.path.join(ROOT, d))):
            if name.endswith(".par") and "error" not in name and "unterminated" not in name \
                    and "wrong" not in name:
                seeds.append(os.path.join(ROOT, d, name))
    return seeds


def mutate_par(text, rnd):
    k = rnd.randrange(6)
    nums = [m for m in re.finditer(r"(?<![\w.])[-+]?\d+(\.\d*)?([eE][-+]?\d+)?", text)]
    if k <= 2 and nums:
        m = rnd.choice(nums)
        return text[:m.start()] + rnd.choice(HOSTILE_NUMBERS + ["1e9", "-5", "1/0", "0/0"]) + text[m.end():]
    lines = text.splitlines()
    return "\n".join(mutate_lines(lines, rnd)) + "\n"


def case_par(rnd, work, meshgen, seeds):
    src = rnd.choice(seeds)
    with open(src) as f:
        text = f.read()
    # short runs: the final time cut to a few steps
    text = re.sub(r"Tend\s*=\s*[^;]*;", "Tend = 0.002;", text)
    for _ in range(rnd.choice([1, 2])):
        text = mutate_par(text, rnd)
    files = {"case.par": text}
    # the meshes the seeds name, beside the file
    for m in re.findall(r'"([\w.-]+\.(?:msh|sms))"', text):
        for d in (os.path.dirname(src), os.path.join(ROOT, "tests", "data")):
            p = os.path.join(d, m)
            if os.path.exists(p):
                files[m] = open(p).read()
                break
        else:
            if meshgen:
                p = os.path.join(work, "gen_" + m)
                subprocess.run([meshgen, "tri", "4", "4", "0", "1", "0", "1", p], stdout=subprocess.DEVNULL)
                if os.path.exists(p):
                    files[m] = open(p).read()
    return files, ["case.par"], ""


# ---- .dgrc ------------------------------------------------------------------

def dgrc_seed(dg, work, meshgen):
    d = os.path.join(work, "dgrc_seed")
    os.makedirs(d, exist_ok=True)
    subprocess.run([meshgen, "tri", "3", "3", "0", "1", "0", "1", os.path.join(d, "m.msh")],
                   stdout=subprocess.DEVNULL)
    rc, out, err = run([dg, "m.msh", "-problem", "14", "-check"], d, 30)
    return out


def case_dgrc(rnd, work, meshgen, seed):
    lines = [l for l in seed.splitlines() if l.strip()]
    for _ in range(rnd.choice([1, 2, 3])):
        i = rnd.randrange(len(lines))
        toks = lines[i].split()
        if len(toks) >= 2 and rnd.random() < 0.8:
            toks[-1] = rnd.choice(HOSTILE_NUMBERS + ["1e9", "-5", "100", "abc"])
            lines[i] = " ".join(toks)
        else:
            lines = mutate_lines(lines, rnd)
    mesh = os.path.join(work, "dgrc_seed", "m.msh")
    files = {".dgrc": "\n".join(lines) + "\n", "m.msh": open(mesh).read()}
    return files, ["m.msh", "-problem", "14", "-tend", "0.002", "-outputdt", "0"], ""


# ---- recovery files -----------------------------------------------------------

def recov_seed(dg, work, meshgen):
    d = os.path.join(work, "recov_seed")
    os.makedirs(d, exist_ok=True)
    subprocess.run([meshgen, "tri", "3", "3", "0", "1", "0", "1", os.path.join(d, "m.msh")],
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(d, ".dgrc"), "w") as f:
        f.write("time.recoverSamplingPeriod 1\n")
    run([dg, "m.msh", "-problem", "14", "-order", "1", "-tend", "0.05", "-outputdt", "0"], d, 60)
    p = os.path.join(d, "dg-recov-1.dat")
    return open(p).read() if os.path.exists(p) else None


def case_recov(rnd, work, meshgen, seed):
    lines = seed.splitlines()
    for _ in range(rnd.choice([1, 2])):
        lines = mutate_lines(lines, rnd)
    d = os.path.join(work, "recov_seed")
    files = {"dg-recov-1.dat": "\n".join(lines) + "\n", "m.msh": open(os.path.join(d, "m.msh")).read(),
             ".dgrc": "time.recoverSamplingPeriod 1\n"}
    return files, ["m.msh", "-problem", "14", "-order", "1", "-tend", "0.06", "-outputdt", "0",
                   "-restart", "1"], ""


# ---- "param.in" of the discrete-velocity problem (11) ----------------------------

def dvm_seed(dg, work, meshgen):
    d = os.path.join(work, "dvm_seed")
    os.makedirs(d, exist_ok=True)
    subprocess.run([meshgen, "quad", "4", "2", "0", "1", "0", "0.5", os.path.join(d, "m.msh"),
                    "1004", "1003", "1004", "1001", "100"], stdout=subprocess.DEVNULL)
    return open(os.path.join(ROOT, "tests", "data", "dvm", "two_species_2d.in")).read()


def case_dvm(rnd, work, meshgen, seed):
    text = seed
    for _ in range(rnd.choice([1, 2])):
        text = mutate_par(text, rnd)
    files = {"param.in": text, "m.msh": open(os.path.join(work, "dvm_seed", "m.msh")).read()}
    return files, ["m.msh", "-problem", "11", "-order", "1", "-tend", "0.01", "-outputdt", "-1"], ""


# ---- options --------------------------------------------------------------------

OPTIONS = {
    "-order": ["99", "-1", "13", "0", "2147483647", "1e3", "nan"],
    "-tend": ["nan", "-1", "0", "1e400", "1e300", "-0", "0x10"],
    "-cfl": ["0", "1e9", "-1", "1e-300", "nan", "inf"],
    "-nbsub": ["0", "-1", "2147483647", "100", "1"],
    "-goaldt": ["-1", "0", "1e-300", "1e300", "nan"],
    "-href": ["100", "-1", "2147483647", "30"],
    "-hrefdt": ["0", "-1", "1e-300", "nan"],
    "-restart": ["-5", "0", "2147483647", "7"],
    "-subproblem": ["-1", "99", "2147483647"],
    "-problem": ["-1", "99", "2147483647", "1", "2", "4", "7", "1111", "11", "16"],
    "-limiter": ["-1", "99", "5", "2", "4", "2147483647"],
    "-errest": ["-1", "99", "2147483647", "3"],
    "-outputdt": ["-1", "1e-300", "nan", "0"],
    "-chunkspace": ["/nonexistent/x", "m.msh", "."],  # not "": the old program wrote to /
    "-detector": ["-1", "nan", "1e300"],
    "-alpha": ["0", "-1", "nan", "1e-300"],
    "-debug": ["-1", "99", "2147483647"],
    "-problemname": ["zz", ""],
}


def case_opt(rnd, work, meshgen, seed):
    mesh = os.path.join(work, "dgrc_seed", "m.msh")
    files = {"m.msh": open(mesh).read()}
    args = ["m.msh", "-problem", "14", "-tend", "0.002", "-outputdt", "0"]
    for _ in range(rnd.choice([1, 1, 2, 3])):
        o = rnd.choice(list(OPTIONS))
        args += [o, rnd.choice(OPTIONS[o])]
    if rnd.random() < 0.15:  # an option without its value at the end
        args.append(rnd.choice(list(OPTIONS)))
    if rnd.random() < 0.1:
        args.append("-zz")
    return files, args, "1\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dg", default=os.path.join(ROOT, "build-asan", "dg"))
    ap.add_argument("--meshgen", default=os.path.join(ROOT, "build-asan", "tests", "dg_meshgen"))
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--kinds", default="mesh,par,dgrc,recov,opt,dvm")
    ap.add_argument("--timeout", type=float, default=5)
    ap.add_argument("--out", default="/tmp/dg_fuzz")
    a = ap.parse_args()
    dg = os.path.abspath(a.dg)
    meshgen = os.path.abspath(a.meshgen) if os.path.exists(a.meshgen) else None
    rnd = random.Random(a.seed)
    work = os.path.abspath(a.out)
    os.makedirs(work, exist_ok=True)
    kinds = a.kinds.split(",")
    seeds = {"mesh": mesh_seeds(work, meshgen), "par": par_seeds(), "dgrc": dgrc_seed(dg, work, meshgen),
             "recov": recov_seed(dg, work, meshgen), "opt": None, "dvm": dvm_seed(dg, work, meshgen)}
    makers = {"mesh": case_mesh, "par": case_par, "dgrc": case_dgrc, "recov": case_recov, "opt": case_opt, "dvm": case_dvm}
    if seeds["recov"] is None and "recov" in kinds:
        print("no recovery file written by the seed run; recovery cases skipped")
        kinds.remove("recov")
    flagged = {}
    ran = 0
    for n in range(a.count):
        kind = kinds[n % len(kinds)]
        files, args, stdin_text = makers[kind](rnd, work, meshgen, seeds[kind])
        d = os.path.join(work, "run")
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for name, text in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        rc, out, err = run([dg] + args, d, a.timeout, stdin_text)
        ran += 1
        why = judge(rc, out, err, d)
        if why:
            keep = os.path.join(work, "flagged", "%s-%d" % (kind, n))
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(d, keep)
            with open(os.path.join(keep, "cmd.txt"), "w") as f:
                f.write(" ".join(["dg"] + args) + "\nstatus %s\n%s\n" % (rc, why))
            with open(os.path.join(keep, "stdout.txt"), "w") as f:
                f.write(out[-20000:])
            with open(os.path.join(keep, "stderr.txt"), "w") as f:
                f.write(err[-20000:])
            flagged.setdefault(why.split(":")[0], []).append((kind, n, why))
            print("%s-%d: %s" % (kind, n, why), flush=True)
    print("ran %d inputs; flagged %d" % (ran, sum(len(v) for v in flagged.values())))
    for k, v in sorted(flagged.items()):
        print("  %s: %d" % (k, len(v)))
    return 1 if flagged else 0


if __name__ == "__main__":
    sys.exit(main())
