#!/usr/bin/python3
"""Pools the figures of alternating benchmark runs of two libraries and
prints one table: per case the median of every pooled round's library /
floor ratio, for each library.

Usage: compare.py DIR LABEL...

DIR holds, per label and sitting, the files that run_end_to_end.sh wrote:
  LABEL-SITTING-run.json       end_to_end_bench --json (every round)
  LABEL-SITTING-memory-I.json  end_to_end_bench --memory I --json
  LABEL-SITTING-json.json      json_benchmark --benchmark_out (optional)
"""

import glob
import json
import os
import statistics
import sys

# Per timed case, the floors its library time is set against.
FLOORS = {
    "ItemsListAll": [("tight", "tight floor"), ("narrow", "narrow floor"),
                     ("wide", "wide floor")],
    "SecretsResolve": [("floor", "floor")],
    "ItemsGet": [("floor", "item-read floor")],
    "ItemsPut": [("floor", "item-read floor")],
    "init_client": [("constant_time", "constant-time SRP floor"), ("plain", "plain SRP floor")],
}


def pooled_runs(directory, label):
    """Every round of every run of `label`, by case name."""
    rounds = {}
    for path in sorted(glob.glob(os.path.join(directory, f"{label}-*-run.json"))):
        for case in json.load(open(path)):
            pooled = rounds.setdefault(case["case"], {})
            for key, values in case.items():
                if key != "case":
                    pooled.setdefault(key, []).extend(values)
    return rounds


def ratio_text(figures, floor):
    ratios = [lib / low for lib, low in zip(figures["library"], figures[floor])]
    return f"{statistics.median(ratios):.2f}x"


def memory_rows(directory, label):
    rows = {}
    for path in sorted(glob.glob(os.path.join(directory, f"{label}-*-memory-*.json"))):
        figures = json.load(open(path))
        row = rows.setdefault(figures["case"], {"first": [], "later": [], "text": figures["text"]})
        row["first"].append(figures["first"] / figures["text"])
        row["later"].append(figures["later"] / figures["text"])
    return rows


def parse_ratio(directory, label):
    ratios = []
    for path in sorted(glob.glob(os.path.join(directory, f"{label}-*-json.json"))):
        runs = json.load(open(path))["benchmarks"]
        medians = {r["run_name"]: r["cpu_time"] for r in runs if r.get("aggregate_name") == "median"}
        ratios.append(medians["BM_OursParseIntoValue"] / medians["BM_NlohmannParse"])
    return f"{statistics.median(ratios):.2f}x" if ratios else "-"


def main(directory, labels):
    runs = {label: pooled_runs(directory, label) for label in labels}
    memory = {label: memory_rows(directory, label) for label in labels}
    print("| case | " + " | ".join(labels) + " |")
    print("|---|" + "---|" * len(labels))
    for case in runs[labels[0]]:
        kind = case.split(" ")[0]
        for floor, floor_name in FLOORS[kind]:
            cells = []
            for label in labels:
                figures = runs[label].get(case)
                if figures is None:
                    cells.append("-")
                    continue
                library_ms = statistics.median(figures["library"])
                cells.append(f"{ratio_text(figures, floor)} ({library_ms:.2f} ms)")
            print(f"| {case} / {floor_name} | " + " | ".join(cells) + " |")
        if kind == "ItemsListAll":
            items = int(case.split(" ")[1])
            cells = [f"{statistics.median(runs[label][case]['library']) * 1e3 / items:.1f} us"
                     for label in labels if case in runs[label]]
            print(f"| {case} / library CPU per item | " + " | ".join(cells) + " |")
    for case in memory[labels[0]]:
        for moment in ("first", "later"):
            cells = []
            for label in labels:
                row = memory[label].get(case)
                if row is None:
                    cells.append("-")
                    continue
                rise = statistics.median(row[moment])
                cells.append(f"{rise:.2f}x (+{rise * row['text'] / 1e6:.1f} MB)")
            print(f"| peak memory, {case.split(' ')[1]} items, {moment} listing / result text | "
                  + " | ".join(cells) + " |")
    print("| value-tree parse / nlohmann DOM parse | "
          + " | ".join(parse_ratio(directory, label) for label in labels) + " |")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
