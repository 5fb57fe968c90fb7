"""End-to-end tests of the device commands: the real app under Xvfb with simulated headsets, driven
through the page's bridge (the test page in page/): list, attach, live batches, a recording, detach,
and a window closed while a headset records.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app, --page and --artifacts; CTest does.
"""
import csv
import glob
import json
import os
import time
import unittest

from e2e_support import AppSession, parse_options

OPTIONS = None
WRAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_with_exit_status.sh")
PAVIK_OPTIONS = {"protocol": "ProtocolPAVIK", "enableLsl": False}
MAIN_MODEL_OPTIONS = {"protocol": "ProtocolStrova", "enableInterpolation": True, "enableLsl": True}


class DeviceSession(AppSession):
    """The app started through a wrapper that keeps its exit status."""

    @classmethod
    def extra_environment(cls):
        return {"OSTRELLE_APP": OPTIONS.app, "OSTRELLE_EXIT_STATUS_FILE": cls.exit_status_file()}

    @classmethod
    def exit_status_file(cls):
        return os.path.join(OPTIONS.artifacts, f"{cls.__name__}.exit-status")

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = WRAPPER, [f"--assets={OPTIONS.page}"], OPTIONS.artifacts
        cls.LOG_NAME = f"{cls.__name__}.log"
        if os.path.exists(cls.exit_status_file()):
            os.remove(cls.exit_status_file())
        super().setUpClass()
        cls.session.wait_for("return window.__e2e && (window.__e2e.ready || window.__e2e.errors.length)")

    def wait_for_exit_status(self, timeout=20):
        """The app's exit status as the wrapper wrote it, a moment after the app has ended."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self.exit_status_file()) as status:
                    text = status.read()
                if text.endswith("\n"):
                    return text.strip()
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                self.fail("the app's wrapper wrote no exit status")
            time.sleep(0.1)

    def ok(self, cmd, args=None):
        answer = self.invoke(cmd, args)
        self.assertTrue(answer["ok"], f"{cmd}: {answer}")
        return answer["value"]

    def device_id(self, name):
        return next(d["id"] for d in self.ok("get_devices") if d["name"] == name)

    def raw_reply(self, cmd, args=None):
        """The reply's JSON text as the page receives it."""
        return self.session.execute_async("""
            const [cmd, args, done] = arguments;
            window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({cmd, args})).then(done, String);
        """, cmd, args or {})

    def status_of(self, device_id):
        return next(d["status"] for d in self.ok("get_devices") if d["id"] == device_id)

    def wait_for_status(self, device_id, status, timeout=20):
        deadline = time.monotonic() + timeout
        while (current := self.status_of(device_id)) != status:
            if time.monotonic() > deadline:
                self.fail(f"{device_id} is {current}, not {status}")
            time.sleep(0.2)

    def batches_for(self):
        return self.session.execute(
            "return window.__e2e.events.filter((e) => e.event === 'device-data-update').map((e) => e.payload.length)")

    def csv_rows(self, folder):
        files = glob.glob(os.path.join(folder, "**", "*.csv"), recursive=True)
        self.assertEqual(len(files), 1, files)
        with open(files[0], newline="") as table:
            return list(csv.reader(table))


class AttachRecordDetach(DeviceSession):
    def test_a_headset_attached_streams_records_and_detaches_through_the_page(self):
        devices = json.loads(self.raw_reply("get_devices"), object_pairs_hook=list)
        self.assertGreaterEqual(len(devices), 3, "one simulated headset of each family at least")
        for device in devices:
            self.assertEqual([key for key, _ in device],
                             ["id", "name", "status", "protocol", "connection_state", "os_status"])
        main_model = self.device_id("Strova Tessel")
        self.assertEqual(self.ok("connect_device", {"deviceId": main_model, "options": MAIN_MODEL_OPTIONS}), True)
        self.wait_for_status(main_model, "connected")
        self.session.wait_for("return window.__e2e.events.some((e) => e.event === 'device-data-update')")

        folder = os.path.join(self.top, "recordings")
        asked_to_start = time.monotonic()
        self.assertEqual(self.ok("start_recording", {"deviceId": main_model, "path": folder, "sessionName": "e2e"}),
                         True)
        started = time.monotonic()
        self.assertEqual(self.status_of(main_model), "recording")
        watch_started = time.monotonic()
        batches_before = len(self.batches_for())
        time.sleep(5)
        asked_to_stop = time.monotonic()
        self.assertEqual(self.ok("stop_recording", {"deviceId": main_model}), True)
        stopped = time.monotonic()
        batches = self.batches_for()[batches_before:]
        watched = time.monotonic() - watch_started
        seconds = asked_to_stop - started
        self.assertEqual(self.ok("disconnect_device", {"deviceId": main_model}), True)
        self.assertEqual(self.status_of(main_model), "disconnected")

        # 500 packets a second leave in a batch every 300 ms: about 150 each, about 3 a second. Batches
        # keep coming while the stop settles, so the most the page can have seen is what leaves in the
        # time it was watched (one more than its 300 ms steps), the stop's flush, and one batch taken
        # just before the watch began that reached the page in it.
        sizes = sorted(batches)
        self.assertTrue(100 <= sizes[len(sizes) // 2] <= 200, sizes)
        self.assertTrue(2.5 * seconds <= len(batches) <= watched / 0.3 + 3, (len(batches), seconds, watched))
        rows = self.csv_rows(folder)
        shortest, longest = asked_to_stop - started, stopped - asked_to_start
        self.assertTrue(0.9 * 500 * shortest <= len(rows) - 1 <= 1.1 * 500 * longest,
                        f"{len(rows) - 1} rows for {shortest:.2f} to {longest:.2f} s at 500 Hz")
        self.assertTrue(all(len(row) == len(rows[0]) for row in rows), "every row complete")


class ClosedWhileRecording(DeviceSession):
    def test_closing_the_window_ends_the_recording_detaches_and_exits_with_zero(self):
        pavik = self.device_id("Pavik")
        self.ok("connect_device", {"deviceId": pavik, "options": PAVIK_OPTIONS})
        self.wait_for_status(pavik, "connected")
        folder = os.path.join(self.top, "recordings")
        self.ok("start_recording", {"deviceId": pavik, "path": folder, "sessionName": "closing"})
        # Other headsets attached, or still attaching, when the window closes.
        drussel = self.device_id("Drussel")
        self.ok("connect_device", {"deviceId": drussel, "options": PAVIK_OPTIONS})
        time.sleep(2)
        main_model = self.device_id("Strova Tessel")
        self.assertEqual(self.ok("connect_device", {"deviceId": main_model, "options": MAIN_MODEL_OPTIONS}), True)

        self.close_and_wait_for_exit()
        self.assertEqual(self.wait_for_exit_status(), "0")
        for line in ("Window close requested, performing device cleanup...",
                     f"Cleaning up device: {pavik} (status: recording)",
                     f"Stopped recording for device: {pavik}",
                     f"Successfully disconnected device: {pavik}",
                     "Device cleanup completed, allowing window to close"):
            self.wait_for_log(line)
        rows = self.csv_rows(folder)
        self.assertGreater(len(rows) - 1, 200, "two seconds of samples")
        self.assertTrue(all(len(row) == len(rows[0]) for row in rows), "the last row is complete")


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=True)
    unittest.main(argv=argv)
