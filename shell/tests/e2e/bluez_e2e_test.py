"""The BlueZ backend end to end: the real app with the page it embeds, OSTRELLE_BLUETOOTH=bluez, talking to a
mocked bluetoothd on a private system bus, in front of an `ostrelle-headset-sim` process of the test's own;
its RFCOMM sockets reach the simulator through the LD_PRELOAD shim.

A user's path: the welcome screen shows nothing wrong and the add dialog lists the headsets BlueZ has paired;
the main model is added, attached in raw mode (RFCOMM), its channels move, a few seconds are recorded, it is
detached; then it is attached in metric mode (Bluetooth LE through BlueZ's GATT objects), its focus shows, a
few seconds are recorded, it is detached; both recordings are read back. The main model's addresses come from
the simulator's list: one dual-mode headset, or one headset over RFCOMM and another of the same name over
Bluetooth LE. Screenshots bluez-1-welcome.png ... bluez-9-metric-detached.png; the app's output in
bluez-app.log and the mocked bluetoothd's in bluez-bluetoothd.log, among the artifacts.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app, --artifacts, --sim and --shim, with
sdk/platform/tests/bluez_mock on the Python path; CTest does.
"""
import glob
import os
import time
import unittest

from bluez_mock import BluezMockBus, device_path
from e2e_support import AppSession, parse_options
from headset_simulator import HeadsetSimulator
from page_driver import (add_from_device_menu, attach_in_metric_mode, attach_in_raw_mode, confirm_detach,
                         open_detach_dialog, open_device_menu_of_add_dialog, scroll_to_text,
                         wait_for_changing_channels, wait_for_focus, wait_for_toasts_to_close)
from recording_files import MAIN_MODEL_RAW_HEADER, METRIC_HEADER, counter_steps, csv_files, read_rows

OPTIONS = None
MAIN_MODEL = "Strova Tessel"
RECORDING_SECONDS = 3
RAW_ROWS_PER_SECOND = 500
# What the backend prints when BlueZ cannot serve it (no bus, no bluetoothd, no adapter).
BLUETOOTH_UNAVAILABLE = "ostrelle: Bluetooth:"


def main_model_addresses(headsets):
    """(address over RFCOMM, address over Bluetooth LE) of the main model in the simulator's list: the same
    address twice for a dual-mode headset."""
    main = [headset for headset in headsets if headset["name"] == MAIN_MODEL and headset["family"] == "strova"]
    rfcomm = next(headset["address"] for headset in main if headset["rfcomm"])
    ble = next(headset["address"] for headset in main if headset["ble"])
    return rfcomm, ble


class BluezBackendThroughThePage(AppSession):
    LOG_NAME = "bluez-app.log"
    FAILURE_SCREENSHOT = "bluez-failure.png"

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = OPTIONS.app, [], OPTIONS.artifacts
        for old_picture in glob.glob(os.path.join(cls.ARTIFACTS, "bluez-*.png")):
            os.remove(old_picture)  # a run's pictures are all of that run
        super().setUpClass()

    @classmethod
    def before_start(cls):
        sockets = os.path.join(cls.top, "sockets")
        os.makedirs(sockets)
        cls.simulator = HeadsetSimulator(OPTIONS.sim, sockets)
        cls.headsets = cls.simulator.headsets()
        cls.rfcomm_address, cls.ble_address = main_model_addresses(cls.headsets)
        cls.bluez = BluezMockBus(sockets)
        # One headset BlueZ has not paired: the app lists only paired ones, which the simulator alone cannot tell.
        others = [headset for headset in cls.headsets if headset["name"] != MAIN_MODEL]
        cls.unpaired = others[0] if others else None
        if cls.unpaired:
            cls.bluez.set_paired(cls.unpaired["address"], False)
        cls.env = cls.bluez.app_environment(cls.env, shim=OPTIONS.shim)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if getattr(cls, "bluez", None):
            with open(os.path.join(cls.ARTIFACTS, "bluez-bluetoothd.log"), "w") as log:
                log.write(cls.bluez.bluetoothd_log())
            cls.bluez.close()
        if getattr(cls, "simulator", None):
            cls.simulator.stop()

    def test_add_attach_raw_then_metric_record_and_detach_through_bluez(self):
        self.welcome_screen_shows_nothing_wrong()
        self.add_the_main_model()
        folder = self.recordings_folder()
        raw_recording = self.raw_mode_over_rfcomm(folder)
        metric_recording = self.metric_mode_over_bluetooth_le(folder)
        self.check_raw_recording(raw_recording)
        self.check_metric_recording(metric_recording)
        self.close_and_wait_for_exit()

    def welcome_screen_shows_nothing_wrong(self):
        page = self.page
        page.wait_for_text("Add New Device", timeout=30)
        page.wait_until(lambda: {self.rfcomm_address, self.ble_address} <= self.listed_addresses(),
                        "the main model in the native device list", timeout=15)
        self.assertIsNone(self.session.execute("return document.querySelector('[role=dialog], [role=alert]')"),
                          "a dialog or a toast on the welcome screen")
        self.assertEqual(self.session.execute("return document.querySelectorAll('article').length"), 0,
                         "a saved headset in fresh folders")
        page.wait_for_enabled_control("Add New Device", timeout=5)
        self.assertNotIn(BLUETOOTH_UNAVAILABLE, self.app_log())
        self.save_screenshot("bluez-1-welcome.png")

    def add_the_main_model(self):
        """Through the add dialog: its menu lists BlueZ's paired headsets, each main model address is added."""
        page = self.page
        main_addresses = list(dict.fromkeys([self.rfcomm_address, self.ble_address]))
        expected = {f"{headset['name']} ({headset['address']})" for headset in self.headsets
                    if headset is not self.unpaired}
        for count, address in enumerate(main_addresses):
            entries = open_device_menu_of_add_dialog(page)
            self.assertEqual(set(entries), expected, "the add dialog lists the headsets BlueZ has paired")
            if count == 0:
                self.save_screenshot("bluez-2-add-dialog.png")
            add_from_device_menu(page, MAIN_MODEL, address)
            expected.discard(f"{MAIN_MODEL} ({address})")
            wait_for_toasts_to_close(page, timeout=15)
        self.assertEqual(self.session.execute("return document.querySelectorAll('article').length"),
                         len(main_addresses))
        self.save_screenshot("bluez-3-device-list.png")

    def raw_mode_over_rfcomm(self, folder):
        """Attach, stream, record, detach; returns the new recording's path."""
        page = self.page
        files_before = csv_files(folder)
        attach_in_raw_mode(page, MAIN_MODEL, self.rfcomm_address)
        page.wait_for_text("Mode: RAW", timeout=10)
        page.wait_for_text("Attached", timeout=30)
        self.assertEqual(self.native_status(self.rfcomm_address), "connected")
        wait_for_changing_channels(page, timeout=30)
        wait_for_toasts_to_close(page, timeout=15)
        self.save_screenshot("bluez-4-raw-streaming.png", live=True)

        page.click_control("Start Recording")
        page.wait_for_control("Stop Recording", timeout=10)
        page.wait_for_text("Recording", timeout=10)
        self.assertEqual(self.native_status(self.rfcomm_address), "recording")
        time.sleep(RECORDING_SECONDS)
        self.save_screenshot("bluez-5-raw-recording.png", live=True)
        page.click_control("Stop Recording")
        page.wait_for_control("Start Recording", timeout=10)

        open_detach_dialog(page, MAIN_MODEL)
        confirm_detach(page)
        self.assertEqual(self.native_status(self.rfcomm_address), "disconnected")
        self.save_screenshot("bluez-6-raw-detached.png")
        return self.the_new_recording(folder, files_before)

    def metric_mode_over_bluetooth_le(self, folder):
        """Attach, see the focus, record, detach; returns the new recording's path. BlueZ's view of the
        headset shows the services the app used, and the user's link to it left up after the detach."""
        page = self.page
        files_before = csv_files(folder)
        wait_for_toasts_to_close(page, timeout=15)
        attach_in_metric_mode(page, MAIN_MODEL, self.ble_address)
        page.wait_for_text("Mode: METRIC", timeout=10)
        page.wait_for_text("Attached", timeout=30)
        self.assertEqual(self.native_status(self.ble_address), "connected")
        wait_for_focus(page, timeout=30)
        self.assertEqual(self.bluez_device_property(self.ble_address, "ServicesResolved"), True,
                         "the app attached without BlueZ resolving the headset's services")
        page.wait_for_absence("Waiting...", timeout=10)  # the first contact ratings
        wait_for_toasts_to_close(page, timeout=15)
        scroll_to_text(page, "/ 100")
        self.save_screenshot("bluez-7-metric-focus.png", live=True)
        scroll_to_text(page, MAIN_MODEL)

        page.click_control("Start Recording")
        page.wait_for_control("Stop Recording", timeout=10)
        self.assertEqual(self.native_status(self.ble_address), "recording")
        time.sleep(RECORDING_SECONDS)
        wait_for_focus(page)
        self.save_screenshot("bluez-8-metric-recording.png", live=True)
        page.click_control("Stop Recording")
        page.wait_for_control("Start Recording", timeout=10)

        open_detach_dialog(page, MAIN_MODEL)
        confirm_detach(page)
        self.assertEqual(self.native_status(self.ble_address), "disconnected")
        # The headset was connected before the app attached it (that is what let its card attach): the
        # detach leaves that link up, so the card stays attachable once the list is read again.
        time.sleep(6)
        self.assertIs(self.bluez_device_property(self.ble_address, "Connected"), True,
                      "the detach took down a link the app had not brought up")
        listed = {device["id"]: device for device in self.invoke("get_devices")["value"]}
        self.assertEqual(listed[self.ble_address]["os_status"], "Connected")
        self.save_screenshot("bluez-9-metric-detached.png")
        return self.the_new_recording(folder, files_before)

    def check_raw_recording(self, path):
        rows = read_rows(path)
        self.assertEqual(rows[0], MAIN_MODEL_RAW_HEADER)
        samples = rows[1:]
        self.assertGreaterEqual(len(samples), RAW_ROWS_PER_SECOND * (RECORDING_SECONDS - 1),
                                f"{len(samples)} rows for {RECORDING_SECONDS} s at 500 Hz")
        self.assertTrue(all(len(row) == len(MAIN_MODEL_RAW_HEADER) for row in samples), "every row complete")
        self.assertEqual(counter_steps(samples), {1}, "the cumulative counter has no repeats and no gaps")

    def check_metric_recording(self, path):
        rows = read_rows(path)
        self.assertEqual(rows[0], METRIC_HEADER)
        samples = rows[1:]
        self.assertGreaterEqual(len(samples), RECORDING_SECONDS, "a few seconds of focus values")
        self.assertTrue(all(len(row) == len(METRIC_HEADER) and row[-1] == "no" for row in samples), samples)
        focus = [float(row[METRIC_HEADER.index("Focus")]) for row in samples]
        self.assertTrue(all(0 <= value <= 1 for value in focus), focus)

    def the_new_recording(self, folder, files_before):
        new_files = csv_files(folder) - files_before
        self.assertEqual(len(new_files), 1, f"one new CSV file in {folder}: {sorted(new_files)}")
        return new_files.pop()

    def listed_addresses(self):
        answer = self.invoke("get_devices")
        self.assertTrue(answer["ok"], answer)
        return {device["id"] for device in answer["value"]}

    def bluez_device_property(self, address, name):
        """A boolean property of the headset's Device1 object on the mocked bluetoothd."""
        reply = self.bluez.call(device_path(address), "org.freedesktop.DBus.Properties", "Get",
                                "string:org.bluez.Device1", f"string:{name}")
        return "boolean true" in reply


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=False, extra=("--sim", "--shim"))
    unittest.main(argv=argv)
