#!/usr/bin/env python3
"""The app under load, timed: the scene of tests/app/load_test.py (eight
batteries of 10^5 draws at once on one server of two workers, a ninth
session's difference test of 20,000 draws meanwhile) against each run
alone, and the server's memory. A benchmark, not a test.

    python3 bench/app_load.py [--rounds N]      (R_LIBS must find kestrium)

Each round opens a new server and browser: first each run alone (the
difference test, then one battery), then the scene, twice. Reports per round and
the median over rounds: the ninth's difference test from its input to its
result, alone and under load; each battery from its page's opening to its
result, alone and under load (the median and the longest of the seven
that are not stopped), each alone timed after a first run that loads the
package in the workers; and the server's resident memory (its R process,
not the workers') when it starts listening, after the runs alone, with
the nine sessions open after their runs, and once they are closed (when it
stops falling), with the goal that it grows by at most 50 MB: from its
start, and from the first scene to the second (what a scene leaves).
"""
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))
import load_test  # noqa: E402

GOAL_MB = 50


def settled_kb(sc):
    """The server's memory once it stops falling (its sessions closed)."""
    kb = sc.memory_kb()
    for _ in range(20):
        time.sleep(0.5)
        previous, kb = kb, sc.memory_kb()
        if previous - kb < 256:
            break
    return kb


def one_round(out, text):
    """One server: each run alone, then the scene twice."""
    with load_test.Scene(out) as sc:
        start_kb = sc.memory_kb()
        load_test.alone(sc, text)  # (the workers' first runs load the package there)
        alone = load_test.alone(sc, text)
        warm_kb = sc.memory_kb()
        scenes = []
        for _ in range(2):
            states, times, answers = load_test.scene(sc, text)
            scenes.append((times, answers["memory_kb_open"], settled_kb(sc)))
    mb = lambda kb: kb / 1024
    out = {"difference alone": alone["difference"], "battery alone": alone["battery"]}
    for k, (times, open_kb, closed_kb) in enumerate(scenes, 1):
        batteries = [times[i] for i in range(load_test.SESSIONS)
                     if i != load_test.STOPPED and i in times]
        out["scene %d: difference under load" % k] = times.get("ninth")
        out["scene %d: battery under load (median)" % k] = statistics.median(batteries)
        out["scene %d: battery under load (longest)" % k] = max(batteries)
        out["scene %d: memory, 9 sessions open (MB)" % k] = mb(open_kb)
        out["scene %d: memory, sessions closed (MB)" % k] = mb(closed_kb)
    out["memory at start (MB)"] = mb(start_kb)
    out["memory after the runs alone (MB)"] = mb(warm_kb)
    out["memory growth, start to scene 2 closed (MB)"] = mb(scenes[1][2] - start_kb)
    out["memory growth, scene 1 to scene 2 closed (MB)"] = mb(scenes[1][2] - scenes[0][2])
    return out


def main():
    rounds = 2
    if "--rounds" in sys.argv:
        rounds = int(sys.argv[sys.argv.index("--rounds") + 1])
    out = os.path.join(ROOT, "build", "bench")
    os.makedirs(out, exist_ok=True)
    text = load_test.battery_text()
    results = []
    for r in range(rounds):
        results.append(one_round(out, text))
        print("round %d: %s" % (r + 1, ", ".join("%s %.2f" % kv for kv in results[-1].items())),
              flush=True)
    print("\nThe app under load (%d rounds; seconds, or MB; 2 workers; medians over rounds)\n"
          % rounds)
    for key in results[0]:
        values = [res[key] for res in results]
        print("%-32s %10.2f   (rounds: %s)" % (key, statistics.median(values),
                                              ", ".join("%.2f" % v for v in values)))
    med = lambda k: statistics.median(res[k] for res in results)
    under = [res["scene %d: difference under load" % k] for res in results for k in (1, 2)]
    battery = [res["scene %d: battery under load (median)" % k] for res in results for k in (1, 2)]
    print("\ndifference test under load / alone: %.1f" % (statistics.median(under)
                                                         / med("difference alone")))
    print("battery under load (median) / alone: %.1f" % (statistics.median(battery)
                                                       / med("battery alone")))
    for key in ("memory growth, start to scene 2 closed (MB)",
                "memory growth, scene 1 to scene 2 closed (MB)"):
        growth = max(res[key] for res in results)
        print("%s, the largest of the rounds: %.1f MB (goal: at most %d MB): %s"
              % (key, growth, GOAL_MB, "met" if growth <= GOAL_MB else "NOT met"))

if __name__ == "__main__":
    main()
