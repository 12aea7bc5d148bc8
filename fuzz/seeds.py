#!/usr/bin/env python3
"""Writes the seed corpus: a few meaningful inputs for each harness.

The layout of an input follows the harness: ints as 4 little-endian bytes,
doubles as 8, in the order the harness reads them; the variates the
scripted host returns come last.
"""
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, fmt, *values):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(struct.pack("<" + fmt, *values))


inf, nan = math.inf, math.nan
for op in ("inverse", "transpose", "product", "choleski"):
    write(op, "plain", "8d", 1, 2, 3, 4, 5, 6, 7, 8)
    write(op, "singular", "8d", 1, 2, 2, 4, 0, 0, 0, 0)
    write(op, "indefinite", "8d", 1, 2, 2, 1, -1, 0, 0, -1)
    write(op, "nan_inf_subnormal", "8d", nan, inf, -0.0, 5e-324, -inf, 0.0, 1e308, -1e-310)

write("rinvwish", "unit", "i4d3d", 7, 1, 0, 0, 1, 4, 1, 9)
write("rinvwish", "negative_variate", "i4d3d", 3, 1, 0, 0, 1, -1, 0, 1)
write("rinvwish", "int_min", "i4d3d", -2**31, 0.5, 0, 0, 0.5, nan, inf, 0)

worked = (4, 0, 1, 2, -1)
for target in ("DiffBayes", "DiffBayesBatch", "DiffBayesCalibrated"):
    write(target, "raw", "3i8d5d", 4, 1, 0, 4, 1, 0, 0, 4, 0, 0, 4, *worked)
    write(target, "zscores", "3i8d5d", 4, 3, 1, 4, 1, 0, 0, 4, 0, 0, 4, *worked)
    write(target, "singular", "3i8d5d", 4, 2, 0, 4, 1, 0, 0, 1, 1, 1, 1, *worked)
    write(target, "no_draws", "3i8d", 30, -2**31, 1, 1, 2, 0, 0, 29, 10, 10, 29)
    write(target, "extremes", "3i8d5d", -2**31, 2**31 - 1, -1, nan, inf, -inf, 0.0,
          5e-324, -0.0, 1e308, -1e308, 0.0, -1.0, nan, inf, 1e-320)

# The calibrated prior: a rejected proposal, then a kept one.
rejected = (4, 2, 1, 0.9, 4, 0, 1, 0.5, 2, -1)
write("DiffBayesCalibrated", "rejected", "3i8d10d", 4, 1, 0, 4, 1, 0, 0, 4, 0, 0, 4, *rejected)
# DiffBayesDraws reads the prior first.
for prior in (0, 1):
    write("DiffBayesDraws", "prior%d" % prior, "4i8d10d", prior, 4, 3, 1, 4, 1, 0, 0, 4, 0, 0, 4,
          *rejected)
write("DiffBayesDraws", "no_draws", "4i8d", 1, 30, -2**31, 1, 1, 2, 0, 0, 29, 10, 10, 29)
write("DiffBayesDraws", "extremes", "4i8d5d", -7, -2**31, 2**31 - 1, -1, nan, inf, -inf, 0.0,
      5e-324, -0.0, 1e308, -1e308, 0.0, -1.0, nan, inf, 1e-320)

# DiffBayesPosterior reads the prior, the degrees of freedom and the divisor
# first, then the arguments the other two-task entries share; so does
# DiffBayesPosteriorTails, which takes the same seeds.
head = "i2d2i8d"


def posterior(name, fmt, *values):
    for target in ("DiffBayesPosterior", "DiffBayesPosteriorTails"):
        write(target, name, fmt, *values)
    # DiffBayesPosteriorSums reads whether to store both tails after the
    # divisor, and takes each seed both ways.
    for tails in (0, 1):
        write("DiffBayesPosteriorSums", "%s_tails%d" % (name, tails), fmt[:3] + "i" + fmt[3:],
              *values[:3], tails, *values[3:])
    # PosteriorP reads k, the alternative, error and tails before them: each
    # seed for each alternative, with its error, both ways for the tails.
    for alternative in (0, 1, 2):
        for tails in (0, 1):
            write("PosteriorP", "two_%s_alt%d_tails%d" % (name, alternative, tails),
                  "4i" + fmt, 1, alternative, 1, tails, *values)


posterior("standard", head + "5d", 0, 4.0, 2.0, 1, 0, 4, 1, 0, 0, 4, 0, 0, 4,
      *worked)
posterior("calibrated", head + "10d", 1, 3.0, 2.0, 3, 0, 4, 1, 0, 0, 4, 0, 0,
      4, *rejected)
posterior("matching", head + "10d", 2, 2.5, 2.0, 3, 1, 4, 1, 0, 0, 4, 0, 0, 4,
      *rejected)
posterior("covariates", head + "6d", 2, 16.0, 1 / math.sqrt(0.09), 5, 1, 4, 1,
      1, 2, 4, 0, 0, 4, 4, 0, 1, 0.5, 2, -1)
posterior("singular", head + "6d", 2, 2.5, 2.0, 2, 1, 4, 1, 0, 0, 1, 1, 1, 1,
      4, 0, 1, 1.0, 2, -1)
posterior("no_draws", head, 1, 29.0, math.sqrt(30), -2**31, 1, 1, 2, 0, 0, 29,
      10, 10, 29)
posterior("extremes", head + "5d", -7, nan, -0.0, 2**31 - 1, -1, nan, inf, -inf,
      0.0, 5e-324, -0.0, 1e308, -1e308, 0.0, -1.0, nan, inf, 1e-320)

# DeficitBayes: df, nsim, score, centre, scale, divisor, then the variates
# chi2(df), N(0, 1) of each draw; DeficitBayesSums takes the same seeds.


def deficit(name, fmt, *values):
    for target in ("DeficitBayes", "DeficitBayesSums"):
        write(target, name, fmt, *values)
    # PosteriorP: k 1, the alternative, error, tails and prior, df, divisor,
    # nsim, standardized, the score, centre and scale first of their kind.
    df, nsim, score, centre, scale, divisor = values[:6]
    for alternative in (0, 1, 2):
        write("PosteriorP", "one_%s_alt%d" % (name, alternative), "5i2d2i8d" + fmt[4:], 0,
              alternative, alternative % 2, 0, 0, df, divisor, nsim, 0, score, 0, centre, 0,
              scale, 0, 0, 0, *values[6:])


deficit("worked", "di4d2d", 4.0, 1, 8, 10, 16, 2, 4, 2)
deficit("covariates", "di4d4d", 17.5, 2, 13, 10, 36, 1 / math.sqrt(0.09), 9, -1.5,
      16.25, 0.3)
deficit("no_draws", "di4d", 19.0, -2**31, 1.9, 0.3, 22.8, math.sqrt(20))
deficit("nonpositive", "di4d4d", -3.0, 3, 1, 0, -16, 0, 0, -1, -0.0, 2)
deficit("extremes", "di4d3d", nan, 2**31 - 1, inf, -inf, -0.0, 5e-324, 1e-320, nan,
      inf)

# ProfileBayes: k, df, nsim, predictive, divisor, then the k scores, the k
# centres and the k x k scale, then the variates: Bartlett's factor column by
# column, z and (predictive) w of each draw.
head = "idiid"
write("ProfileBayes", "one_task", head + "3d3d", 1, 4.0, 1, 1, 2.0, 8, 10, 16, 4, 2, 0.5)
write("ProfileBayes", "two_tasks", head + "8d7d", 2, 7.0, 1, 1, 2.0, 5, 4, 1, -1, 4, 2, 2, 5,
      4, 1, 9, 2, -4, 1, 0.5)
write("ProfileBayes", "three_tasks", head + "15d12d", 3, 11.5, 2, 0, 2.0, 2, -2, -1, 0, 0, 0,
      4, 2, -2, 2, 10, 5, -2, 5, 6, 1, 2, -1, 4, 0.5, 9, 1, 2, -3, 0.5, 0, 4.5)
write("ProfileBayes", "indefinite", head + "8d4d", 2, 4.0, 3, 1, 2.0, 1, 1, 0, 0, 1, 2, 2, 1,
      4, 1, 9, 2)
write("ProfileBayes", "thirty_tasks", head + "%dd2d" % (2 * 30 + 900), 30, 58.0, 2, 1, 1.0,
      *([0.5] * 60), *[1.0 if i % 31 == 0 else 0.0 for i in range(900)], 1.0, -0.5)
write("ProfileBayes", "no_draws", head + "8d", 2, 18.0, -2**31, 1, math.sqrt(18), 1, 2, 0, 0,
      17, 8, 8, 17)
write("ProfileBayes", "extremes", head + "8d5d", -2**31, nan, 2**31 - 1, -1, -0.0, inf, -inf,
      nan, 5e-324, 1e308, -1e308, 0.0, -1.0, nan, inf, 1e-320, -0.0, 1e300)

# ContrastBayes: k, df, nsim, standardized, divisor, the k sides, then the k
# scores, the k centres, the k x k scale and the k units, then the variates:
# Bartlett's factor column by column and z of each draw.
head = "idiid"
write("ContrastBayes", "three_tasks", head + "3i18d9d", 3, 11.5, 1, 1, 2.0, 1, 0, 1,
      2, -2, -1, 0, 0, 0, 4, 2, -2, 2, 10, 5, -2, 5, 6, 1, 2, 0.5,
      1, 2, -1, 4, 0.5, 9, 1, 2, -3)
write("ContrastBayes", "raw", head + "3i18d9d", 3, 11.5, 1, 0, 2.0, 1, 0, 1,
      2, -2, -1, 0, 0, 0, 4, 2, -2, 2, 10, 5, -2, 5, 6, 1, 2, 0.5,
      1, 2, -1, 4, 0.5, 9, 1, 2, -3)
write("ContrastBayes", "no_draws", head + "2i10d", 2, 18.0, -2**31, 1, 3.0, 1, 1, 1, 2, 0, 0,
      17, 8, 8, 17, 1, 1)
write("ContrastBayes", "extremes", head + "2i10d5d", -2**31, nan, 2**31 - 1, -1, -0.0, 0, -1,
      inf, -inf, nan, 5e-324, 1e308, -1e308, 0.0, -1.0, nan, inf, 1e-320, -0.0, 1e300, 0, 0)

# DrawSummaries: n, what, the number of ranks, a flag (low bits 001: long draws),
# bins, the grid's lowest edge and width, 16 ranks, then the draws' values.
head = "5i2d16i"
ranks = (1, 2, 3, 5, 8, 13, 21, 34, 55, 60, 61, 62, 63, 64, 30, 31)
write("DrawSummaries", "moments", head + "6d", 6, 3, 0, 0, 0, 0.0, 1.0, *ranks, 0.1, 0.9, 0.5,
      -1.0, 2.5, 0.0)
write("DrawSummaries", "ranks_and_bins", head + "8d", 64, 2, 16, 0, 8, -2.0, 0.5, *ranks, 0.25,
      -1.0, 3.0, -0.0, 0.0, inf, -inf, 1.5)
write("DrawSummaries", "long_draws", head + "7d", 40000, 3, 10, 1, 16, -3.0, 0.25, *ranks,
      -1.5, 0.3, 2.0, -0.7, 0.0, 1.1, -2.2)
write("DrawSummaries", "ties_and_nan", head + "5d", 20, 1, 5, 0, 4, 0.0, 1.0, *ranks, 1.0, 1.0,
      nan, 1.0, 5e-324)
write("DrawSummaries", "no_draws", head + "2d", -2**31, 3, 16, 1, 4, 0.0, 1.0, *ranks, 1.0, 2.0)
write("DrawSummaries", "extremes", head + "4d", 2**31 - 1, -1, 2**31 - 1, 9, 2**31 - 1, nan,
      -inf, *ranks, 1e308, -1e308, 5e-324, nan)

# ControlCounts: k, the number of controls, a flag (bit 0 by row, bit 1
# ratios, bit 2 two-sided), alpha, then the forms, centre, shift, g and the
# scores.
write("ControlCounts", "three_tests", "iiid" + "9d3d3d3d12d", 3, 4, 0, 0.05,
      1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1,
      0.01, 0.02, 0.04, 0.01, 0.03, 0.04, 0.02, 0.03, 0.2, 0.5, 0.01, 0.9)
write("ControlCounts", "ratio_rows", "iiid" + "8d2d4d2d6d", 2, 3, 3, 0.05,
      2, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0.5, -1, 0, 0, 3, 1,
      0, 1, 2, 1, 0, -1)
write("ControlCounts", "extremes", "iiid" + "6d", -2**31, 2**31 - 1, 7, nan,
      inf, -inf, nan, 5e-324, -0.0, 1e308)
