#!/usr/bin/env python3
"""Mastering benchmark: sorvan master against xorriso and genisoimage.

Builds source trees and masters each into an image file with
  sorvan master --joliet -o OUT TREE (and with --rock)
  xorriso -as mkisofs -J -joliet-long --norock -o OUT TREE
  genisoimage -J -joliet-long -o OUT TREE
and compares, in the same run:
  - wall time, beside the bound of the work: every file read once
    (tar -cf - TREE | cat > /dev/null) plus an image of the same size
    written with dd;
  - system calls per file (strace -f -c), beside tar | cat;
  - peak memory (max RSS) on a tree of SORVAN_BENCH_MEMORY_FILES files,
    beside genisoimage and xorriso.

Trees:
  small   50,000 small files in 2,000 directories, long names among them
          (every path within 129 characters of the tree's parent)
  large   a few large files totalling SORVAN_BENCH_LARGE_GIB GiB (default 2);
          besides the wall time, the CPU time (user + system) of
          sorvan master beside cat of the files into an image, flushed
  memory  SORVAN_BENCH_MEMORY_FILES (default 200,000) files of a few bytes
          in directories of 100
  scale   for each count of SORVAN_BENCH_SCALE_FILES (default
          20000,200000,1000000): files of a few bytes, a fifth of them in
          large directories of 5,000, the rest in directories of 100 at
          the bottom of a hierarchy five levels deep; the cost per file of
          sorvan master --joliet beside the bound that flushes its image
          (tar | cat, then dd conv=fdatasync), in alternating runs, and
          the peak memory beside genisoimage and xorriso (one run each;
          SORVAN_BENCH_SCALE_PEERS=0 leaves them out). A tree of a million
          files takes about 4 GiB and a million inodes; each scale tree is
          removed once measured unless SORVAN_BENCH_KEEP=1.

Environment:
  SORVAN_BENCH_DIR        where trees and images go (default /tmp/sorvan-bench)
  SORVAN_BENCH_LARGE_GIB  size of the large tree in GiB (default 2; 0 skips it)
  SORVAN_BENCH_SMALL_FILES, SORVAN_BENCH_SMALL_DIRS  shape of the small tree
                          (0 files skips it)
  SORVAN_BENCH_MEMORY_FILES  files of the memory tree (0 skips it)
  SORVAN_BENCH_SCALE_FILES   file counts of the scale trees ("" skips them)
  SORVAN                  the sorvan binary (default: build/tools/sorvan)

Every command runs once to warm the page cache and is then timed; the best
of SORVAN_BENCH_RUNS (default 3) runs counts. Not run in CI.
Goals: within 1.3x of the bound on the small tree; no more system calls per
file than tar | cat; at most 0.62x genisoimage's peak memory on the memory
tree; on the scale trees at most 1.1x the flushing bound and the same cost
per file at every size; on the large tree at most 1.2x the CPU time of cat.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WORK = os.environ.get("SORVAN_BENCH_DIR", "/tmp/sorvan-bench")
LARGE_GIB = float(os.environ.get("SORVAN_BENCH_LARGE_GIB", "2"))
SMALL_FILES = int(os.environ.get("SORVAN_BENCH_SMALL_FILES", "50000"))
SMALL_DIRS = int(os.environ.get("SORVAN_BENCH_SMALL_DIRS", "2000"))
RUNS = int(os.environ.get("SORVAN_BENCH_RUNS", "3"))
MEMORY_FILES = int(os.environ.get("SORVAN_BENCH_MEMORY_FILES", "200000"))
SORVAN = os.environ.get("SORVAN", os.path.join(ROOT, "build", "tools", "sorvan"))
SCALE_FILES = [int(n) for n in os.environ.get("SORVAN_BENCH_SCALE_FILES", "20000,200000,1000000").split(",") if n.strip()]
SCALE_PEERS = os.environ.get("SORVAN_BENCH_SCALE_PEERS", "1") != "0"
KEEP = os.environ.get("SORVAN_BENCH_KEEP", "0") == "1"


def tree_is_made(path, shape):
    """Whether path holds a tree made with this shape: the mark beside the
    tree (not in it, where it would be mastered too) names the shape."""
    mark = path + ".shape"
    try:
        with open(mark) as f:
            return f.read() == shape
    except OSError:
        return False


def forget_tree(path):
    if os.path.exists(path + ".shape"):
        os.unlink(path + ".shape")
    shutil.rmtree(path, ignore_errors=True)


def mark_tree_made(path, shape):
    with open(path + ".shape", "w") as f:
        f.write(shape)


def make_small(path):
    shape = "small %d %d" % (SMALL_FILES, SMALL_DIRS)
    if tree_is_made(path, shape):
        return
    forget_tree(path)
    per_dir = SMALL_FILES // SMALL_DIRS
    for d in range(SMALL_DIRS):
        group = "group-%02d" % (d % 40)
        directory = os.path.join(path, group, "directory number %04d" % d)
        os.makedirs(directory, exist_ok=True)
        for f in range(per_dir):
            if f % 10 == 0:
                name = "a rather long file name for entry %d of directory %d.text" % (f, d)
            else:
                name = "f%03d.dat" % f
            size = (f * 997 + d * 31) % 8192
            with open(os.path.join(directory, name), "wb") as out:
                out.write(os.urandom(size) if f % 7 == 0 else bytes([f % 256]) * size)
    mark_tree_made(path, shape)


def make_large(path):
    total = int(LARGE_GIB * (1 << 30))
    shape = "large %d" % total
    if tree_is_made(path, shape):
        return
    forget_tree(path)
    os.makedirs(path)
    files = 4
    block = os.urandom(1 << 20)
    for i in range(files):
        left = total // files
        with open(os.path.join(path, "large-%d.bin" % i), "wb") as out:
            while left > 0:
                n = min(left, len(block))
                out.write(block[:n])
                left -= n
    mark_tree_made(path, shape)


def make_memory(path):
    shape = "memory %d" % MEMORY_FILES
    if tree_is_made(path, shape):
        return
    forget_tree(path)
    for f in range(MEMORY_FILES):
        directory = os.path.join(path, "d%04d" % (f // 100))
        if f % 100 == 0:
            os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "file number %06d.txt" % f), "wb") as out:
            out.write(b"x" * (f % 50))
    mark_tree_made(path, shape)


def make_scale(path, files):
    """files of a few bytes: a fifth in large directories of 5,000 (at least
    four), the rest in directories of 100 at the bottom of a hierarchy five
    levels deep (within what ISO 9660 and every peer take)."""
    shape = "scale %d" % files
    if tree_is_made(path, shape):
        return
    forget_tree(path)
    large = files // 5
    directories = max(4, large // 5000)
    for f in range(large):
        directory = os.path.join(path, "large directory %02d" % (f % directories))
        if f < directories:
            os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "entry number %07d.txt" % f), "wb") as out:
            out.write(b"x" * (f % 50))
    for f in range(large, files):
        leaf = (f - large) // 100
        parts = ["level%d-%02d" % (depth, (leaf >> (4 * (2 - depth))) & 15) for depth in range(3)]
        directory = os.path.join(path, "deep", *parts, "leaf %06d" % leaf)
        if (f - large) % 100 == 0:
            os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "file %07d.dat" % f), "wb") as out:
            out.write(b"y" * (f % 50))
    mark_tree_made(path, shape)


def count_files(tree):
    return sum(len(files) for _, _, files in os.walk(tree))


def syscalls(command, shell=False):
    """Total system calls of a command and its children (strace -f -c)."""
    report = os.path.join(WORK, "strace-%d.out" % os.getpid())
    argv = ["sh", "-c", command] if shell else command
    child = subprocess.run(["strace", "-f", "-c", "-o", report] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if child.returncode != 0:
        raise SystemExit("failed under strace: %s" % command)
    with open(report) as f:
        lines = f.readlines()
    os.unlink(report)
    for line in lines:
        if line.strip().endswith("total"):
            # % time, seconds, usecs/call, calls[, errors], "total"
            return int(line.split()[3])
    return 0


def run_once(command, shell=False):
    """One run: wall seconds, CPU seconds (user + system of the command and
    its children) and the peak RSS in KiB (GNU time's %M: the largest
    resident set of the command's processes)."""
    stats = os.path.join(WORK, "time-%d.out" % os.getpid())
    argv = ["sh", "-c", command] if shell else command
    start = time.monotonic()
    child = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", stats] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if child.returncode != 0:
        raise SystemExit("failed (%d): %s\n%s" % (child.returncode, command,
                                                   child.stderr.decode(errors="replace")[-2000:]))
    with open(stats) as f:
        peak, user, system = f.read().split()[-3:]
    os.unlink(stats)
    return elapsed, float(user) + float(system), int(peak)


def measure(command, shell=False):
    """Best wall time of RUNS runs after one warm-up, and the peak RSS in KiB."""
    best, peak = None, 0
    for run in range(RUNS + 1):
        elapsed, _, rss = run_once(command, shell)
        if run == 0:
            continue
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, rss)
    return best, peak


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def alternate(commands):
    """Each (name, command, shell) run once to warm up, then RUNS times in
    turn, so that a change of load touches all of them alike; the median
    wall and CPU seconds and the largest peak RSS of each."""
    for _, command, shell in commands:
        run_once(command, shell)
    samples = {name: [] for name, _, _ in commands}
    for _ in range(RUNS):
        for name, command, shell in commands:
            samples[name].append(run_once(command, shell))
    return {name: (median([s[0] for s in runs]), median([s[1] for s in runs]), max(s[2] for s in runs))
            for name, runs in samples.items()}


def bench(name, tree):
    parent = os.path.dirname(tree)
    images = os.path.join(WORK, "images")
    os.makedirs(images, exist_ok=True)
    out = {
        "sorvan": os.path.join(images, name + "-sorvan.iso"),
        "xorriso": os.path.join(images, name + "-xorriso.iso"),
        "genisoimage": os.path.join(images, name + "-genisoimage.iso"),
    }
    results = {}
    results["sorvan"] = measure([SORVAN, "master", "--joliet", "-o", out["sorvan"], tree])
    size = os.path.getsize(out["sorvan"])
    # The same with Rock Ridge: its records cost one stat of each entry
    # and a few dozen bytes of each node.
    results["sorvan -R"] = measure([SORVAN, "master", "--rock", "--joliet", "-o", out["sorvan"], tree])
    if shutil.which("xorriso"):
        results["xorriso"] = measure(["xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "--norock",
                                      "-o", out["xorriso"], tree])
    if shutil.which("genisoimage"):
        results["genisoimage"] = measure(["genisoimage", "-quiet", "-J", "-joliet-long", "-o", out["genisoimage"], tree])
    bound_image = os.path.join(images, name + "-bound.img")
    bound_command = ("tar -cf - -C '%s' '%s' | cat > /dev/null && dd if=/dev/zero of='%s' bs=1M count=%d conv=fdatasync status=none"
                     % (parent, os.path.basename(tree), bound_image, (size + (1 << 20) - 1) >> 20))
    results["bound"] = measure(bound_command, shell=True)
    files = count_files(tree)
    calls = {}
    if shutil.which("strace"):
        calls["sorvan"] = syscalls([SORVAN, "master", "--joliet", "-o", out["sorvan"], tree])
        calls["tar | cat"] = syscalls("tar -cf - -C '%s' '%s' | cat > /dev/null" % (parent, os.path.basename(tree)), shell=True)
        if shutil.which("genisoimage"):
            calls["genisoimage"] = syscalls(["genisoimage", "-quiet", "-J", "-joliet-long", "-o", out["genisoimage"], tree])
    for image in list(out.values()) + [bound_image]:
        if os.path.exists(image):
            os.unlink(image)

    ours, our_peak = results["sorvan"]
    print("\n%s tree (%s, %d files, image %.1f MiB)" % (name, tree, files, size / (1 << 20)))
    print("  %-12s %9s %10s %12s" % ("tool", "seconds", "peak MiB", "time ratio"))
    for tool, (seconds, peak) in results.items():
        ratio = seconds / ours if ours else float("nan")
        print("  %-12s %9.3f %10.1f %12s" % (tool, seconds, peak / 1024.0,
                                              "1.00" if tool == "sorvan" else "%.2fx ours" % ratio))
    bound = results["bound"][0]
    print("  sorvan / bound (tar | cat + dd) = %.2f   (goal <= 1.3 on the small tree)" % (ours / bound if bound else float("nan")))
    rock, rock_peak = results["sorvan -R"]
    print("  sorvan -R / sorvan = %.2f   (goal <= 1.10)" % (rock / ours if ours else float("nan")))
    print("  peak memory sorvan -R - sorvan = %.0f bytes per file" % ((rock_peak - our_peak) * 1024.0 / max(1, files)))
    for peer in ("xorriso", "genisoimage"):
        if peer in results:
            print("  sorvan / %s = %.2f" % (peer, ours / results[peer][0]))
            print("  peak memory sorvan / %s = %.2f" % (peer, our_peak / max(1, results[peer][1])))
    for tool, n in calls.items():
        print("  system calls %-12s %9d  %.2f per file" % (tool, n, n / max(1, files)))


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def bench_scale(files):
    tree = os.path.join(WORK, "scale-%d" % files, "tree")
    make_scale(tree, files)
    parent = os.path.dirname(tree)
    images = os.path.join(WORK, "images")
    os.makedirs(images, exist_ok=True)
    ours_image = os.path.join(images, "scale-sorvan.iso")
    bound_image = os.path.join(images, "scale-bound.img")
    ours = [SORVAN, "master", "--joliet", "-o", ours_image, tree]
    run_once(ours)
    size = os.path.getsize(ours_image)
    bound = ("tar -cf - -C '%s' '%s' | cat > /dev/null && dd if=/dev/zero of='%s' bs=1M count=%d conv=fdatasync status=none"
             % (parent, os.path.basename(tree), bound_image, (size + (1 << 20) - 1) >> 20))
    before = load()
    results = alternate([("sorvan", ours, False), ("bound", bound, True)])
    peers = {}
    if SCALE_PEERS:
        peer_image = os.path.join(images, "scale-peer.iso")
        commands = {"genisoimage": ["genisoimage", "-quiet", "-J", "-joliet-long", "-o", peer_image, tree],
                    "xorriso": ["xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "--norock", "-o", peer_image, tree]}
        for peer, command in commands.items():
            if shutil.which(peer):
                # A peer that gives up on a tree is reported, not fatal.
                try:
                    peers[peer] = run_once(command)
                except SystemExit as failure:
                    print("  %s failed on %d files: %s" % (peer, files, str(failure).strip().splitlines()[-1][:200]))
        if os.path.exists(peer_image):
            os.unlink(peer_image)
    for image in (ours_image, bound_image):
        if os.path.exists(image):
            os.unlink(image)
    if not KEEP:
        forget_tree(tree)
        shutil.rmtree(parent, ignore_errors=True)
    row = {"files": files, "size": size, "results": results, "peers": peers, "load": (before, load())}
    print_scale_row(row)
    return row


def print_scale_header():
    print("\nscale trees (sorvan master --joliet beside tar | cat + dd conv=fdatasync; medians of %d alternating runs)" % RUNS)
    print("  %9s %9s %9s %9s %9s %9s %7s %10s %10s %10s %11s" % ("files", "image MiB", "sorvan s", "bound s", "us/file",
                                                                  "bound us", "ratio", "peak MiB", "geniso MiB", "xorriso MiB",
                                                                  "load"))
    sys.stdout.flush()


def print_scale_row(row):
    ours, bound = row["results"]["sorvan"], row["results"]["bound"]
    peers = row["peers"]
    print("  %9d %9.1f %9.3f %9.3f %9.2f %9.2f %7.2f %10.1f %10s %10s %11s" % (
        row["files"], row["size"] / (1 << 20), ours[0], bound[0], ours[0] * 1e6 / row["files"], bound[0] * 1e6 / row["files"],
        ours[0] / bound[0], ours[2] / 1024.0,
        "%.1f" % (peers["genisoimage"][2] / 1024.0) if "genisoimage" in peers else "-",
        "%.1f" % (peers["xorriso"][2] / 1024.0) if "xorriso" in peers else "-",
        "%s-%s" % row["load"]))
    sys.stdout.flush()


def report_scale(rows):
    for row in rows:
        for peer in ("genisoimage", "xorriso"):
            if peer in row["peers"]:
                print("  %d files: peak memory sorvan / %s = %.2f, time %.3f s beside its %.3f s" % (
                    row["files"], peer, row["results"]["sorvan"][2] / max(1, row["peers"][peer][2]),
                    row["results"]["sorvan"][0], row["peers"][peer][0]))
    if len(rows) > 1:
        first, last = rows[0], rows[-1]
        print("  cost per file at %d files / at %d files = %.2f   (goal: flat, about 1.0)" % (
            last["files"], first["files"], (last["results"]["sorvan"][0] / last["files"]) / (first["results"]["sorvan"][0] / first["files"])))
    print("  goal: sorvan / bound <= 1.1 at every size")


def bench_large_cpu(tree):
    """CPU time of sorvan master beside cat of the files into an image, both
    flushed, in alternating runs."""
    images = os.path.join(WORK, "images")
    os.makedirs(images, exist_ok=True)
    ours_image = os.path.join(images, "large-cpu-sorvan.iso")
    cat_image = os.path.join(images, "large-cpu-cat.img")
    cat = "cat '%s'/* > '%s' && dd if=/dev/null of='%s' conv=notrunc,fdatasync status=none" % (tree, cat_image, cat_image)
    before = load()
    results = alternate([("sorvan", [SORVAN, "master", "-o", ours_image, tree], False), ("cat", cat, True)])
    for image in (ours_image, cat_image):
        if os.path.exists(image):
            os.unlink(image)
    ours, theirs = results["sorvan"], results["cat"]
    print("\nlarge tree, CPU (medians of %d alternating runs, load %s-%s)" % (RUNS, before, load()))
    print("  %-8s %9s %9s" % ("", "wall s", "CPU s"))
    for name, (wall, cpu, _) in results.items():
        print("  %-8s %9.3f %9.3f" % (name, wall, cpu))
    print("  sorvan / cat: wall %.2f, CPU %.2f   (goal: CPU <= 1.2)" % (ours[0] / theirs[0], ours[1] / theirs[1]))


def main():
    if not os.access(SORVAN, os.X_OK):
        raise SystemExit("sorvan binary not found at %s (set SORVAN)" % SORVAN)
    os.makedirs(WORK, exist_ok=True)
    if SMALL_FILES:
        small = os.path.join(WORK, "small", "tree")
        make_small(small)
        bench("small", small)
    if MEMORY_FILES:
        memory = os.path.join(WORK, "memory", "tree")
        make_memory(memory)
        bench("memory", memory)
    if LARGE_GIB:
        large = os.path.join(WORK, "large", "tree")
        make_large(large)
        bench("large", large)
        bench_large_cpu(large)
    if SCALE_FILES:
        print_scale_header()
        report_scale([bench_scale(files) for files in SCALE_FILES])


if __name__ == "__main__":
    sys.exit(main())
