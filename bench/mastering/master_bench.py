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
  large   a few large files totalling SORVAN_BENCH_LARGE_GIB GiB (default 2)
  memory  SORVAN_BENCH_MEMORY_FILES (default 200,000) files of a few bytes
          in directories of 100

Environment:
  SORVAN_BENCH_DIR        where trees and images go (default /tmp/sorvan-bench)
  SORVAN_BENCH_LARGE_GIB  size of the large tree in GiB (default 2; 0 skips it)
  SORVAN_BENCH_SMALL_FILES, SORVAN_BENCH_SMALL_DIRS  shape of the small tree
                          (0 files skips it)
  SORVAN_BENCH_MEMORY_FILES  files of the memory tree (0 skips it)
  SORVAN                  the sorvan binary (default: build/tools/sorvan)

Every command runs once to warm the page cache and is then timed; the best
of SORVAN_BENCH_RUNS (default 3) runs counts. Not run in CI.
Goals: within 1.3x of the bound on the small tree; no more system calls per
file than tar | cat; at most 0.6x genisoimage's peak memory on the memory
tree.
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


def measure(command, shell=False):
    """Best wall time of RUNS runs after one warm-up, and the peak RSS in KiB
    (GNU time's %M: the largest resident set of the command's processes)."""
    best, peak = None, 0
    stats = os.path.join(WORK, "time-%d.out" % os.getpid())
    argv = ["sh", "-c", command] if shell else command
    for run in range(RUNS + 1):
        start = time.monotonic()
        child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats] + argv,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.monotonic() - start
        if child.returncode != 0:
            raise SystemExit("failed (%d): %s\n%s" % (child.returncode, command,
                                                       child.stderr.decode(errors="replace")[-2000:]))
        if run == 0:
            continue
        best = elapsed if best is None else min(best, elapsed)
        with open(stats) as f:
            peak = max(peak, int(f.read().split()[-1]))
    os.unlink(stats)
    return best, peak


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
    bound_command = ("tar -cf - -C '%s' '%s' | cat > /dev/null && dd if=/dev/zero of='%s' bs=1M count=%d status=none"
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


if __name__ == "__main__":
    sys.exit(main())
