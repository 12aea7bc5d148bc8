#!/usr/bin/env python3
"""The app under load, timed: the scene of tests/app/load_test.py (eight
batteries of 10^5 draws at once on one server of two workers, a ninth
session's difference test of 20,000 draws meanwhile) against each run
alone, and the server's memory. A benchmark, not a test.

    python3 bench/app_load.py [--rounds N]      (R_LIBS must find kestrium)

Each round opens a new server and browser: first each run alone (the
difference test, then one battery), then the scene. Reports per round and
the median over rounds: the ninth's difference test from its input to its
result, alone and under load; each battery from its page's opening to its
result, alone and under load (the median and the longest of the seven
that are not stopped); and the server's resident memory (its R process,
not the workers') when it starts listening and after the runs, with the
goal that it grows by at most 50 MB.
"""
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))
import load_test  # noqa: E402

GOAL_MB = 50


def one_round(out, text):
    with load_test.Scene(out) as sc:
        start_kb = sc.memory_kb()
        alone = load_test.alone(sc, text)
        states, times, _ = load_test.scene(sc, text)
        end_kb = sc.memory_kb()
    batteries = [times[i] for i in range(load_test.SESSIONS)
                 if i != load_test.STOPPED and i in times]
    return {"difference alone": alone["difference"], "difference under load": times.get("ninth"),
            "battery alone": alone["battery"],
            "battery under load (median)": statistics.median(batteries),
            "battery under load (longest)": max(batteries),
            "memory at start (MB)": start_kb / 1024, "memory after (MB)": end_kb / 1024,
            "memory growth (MB)": (end_kb - start_kb) / 1024}


def main():
    rounds = 3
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
    print("\ndifference test under load / alone: %.1f" % (med("difference under load")
                                                         / med("difference alone")))
    print("battery under load (median) / alone: %.1f" % (med("battery under load (median)")
                                                       / med("battery alone")))
    growth = max(res["memory growth (MB)"] for res in results)
    print("memory growth, the largest of the rounds: %.1f MB (goal: at most %d MB): %s"
          % (growth, GOAL_MB, "met" if growth <= GOAL_MB else "NOT met"))


if __name__ == "__main__":
    main()
