"""What the end-to-end tests know of the app's recording files: their columns, and reading them back."""
import csv
import glob
import os

# The main model's raw columns with LSL and interpolation on, as the device dialog saves a headset by default.
MAIN_MODEL_RAW_HEADER = (["BluetoothTimestamp", "EpochTimestamp", "CSVCumulativeCounter", "LSLCumulativeCounter",
                          "HWCounter", "Ref", "DRL"] + [f"Ch{n}RawEEG" for n in range(1, 13)] + ["Interpolated"])
# The metric attach sends no interpolation setting, so the native default (on) adds the CSV writer's
# "Interpolated" column to the focus packets' header; focus packets are never interpolated.
METRIC_HEADER = ["BluetoothTimestamp", "EpochTimestamp", "Focus", "Interpolated"]


def csv_files(folder):
    return set(glob.glob(os.path.join(folder, "*.csv")))


def read_rows(path):
    """Every row of a recording, its header first."""
    with open(path, newline="") as table:
        return list(csv.reader(table))


def counter_steps(samples, header=MAIN_MODEL_RAW_HEADER):
    """The differences between successive cumulative counters of raw rows: {1} when none repeats or is missing."""
    counter = header.index("CSVCumulativeCounter")
    counts = [int(row[counter]) for row in samples]
    return {later - earlier for earlier, later in zip(counts, counts[1:])}
