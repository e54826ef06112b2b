"""The plug-in's call rate through the module against the C call, on one
thread: 10^7 calls through Plugin.scatter (arrays in, arrays out) and 10^7
through a plain C loop (tqln7316_c_call_rate: one block, its ray and seed
written before each call, the direction read after), round after round,
the ratio taken within each round and the median reported. Target: the
module at 80 % of the C rate or more.

    /usr/bin/python3 tools/python/bench/call_rate.py BUILD_DIR [CALLS] [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

TARGET = 0.8


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/ci")
    calls = int(float(sys.argv[2])) if len(sys.argv) > 2 else 10_000_000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sys.path.insert(0, os.path.join(build, "tools/python"))
    import tqln7316 as tq

    baseline = os.path.join(build, "tools/python/tqln7316_c_call_rate")
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tables")
        tq.make_tables("gaussian", root, sigma=3, max_angle=40)
        rng = np.random.default_rng(1)
        theta = np.radians(rng.uniform(0, 20, calls))
        phi = np.radians(rng.uniform(0, 360, calls))
        k = np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)], axis=1)
        seeds = rng.integers(0, 2 ** 32, calls).astype(np.float64)
        plugin = tq.Plugin(root)
        plugin.scatter(k[:1], seeds[:1])  # the set loads on the first call, not timed
        ratios = []
        for r in range(rounds):
            c_rate = float(subprocess.run([baseline, tq.default_plugin_path(), root, str(calls)], check=True,
                                          capture_output=True, text=True).stdout)
            start = time.perf_counter()
            _, codes = plugin.scatter(k, seeds, threads=1)
            module_rate = calls / (time.perf_counter() - start)
            assert np.all(codes == 0)
            ratios.append(module_rate / c_rate)
            print("round {}: C {:.4g} calls/s, module {:.4g} calls/s, ratio {:.3f}".format(r + 1, c_rate, module_rate,
                                                                                           ratios[-1]))
    ratio = statistics.median(ratios)
    print("median ratio {:.3f} (target {:.2f}): {}".format(ratio, TARGET, "met" if ratio >= TARGET else "NOT met"))
    return 0 if ratio >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
