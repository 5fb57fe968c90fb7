"""End-to-end test of metric mode with the page the app embeds: the simulated main model (dual mode, reached
over Bluetooth LE here), saved as the user's headset, attached from its card's "Metric Mode" button, its focus
shown and its ear cups' contact settled, a recording made from the metric screen and read back (a focus that
drifts smoothly), and the headset detached from the sidebar.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app and --artifacts; CTest does.
"""
import glob
import json
import os
import time
import unittest

from e2e_support import AppSession, parse_options
from page_driver import (attach_in_metric_mode, confirm_detach, device_card, open_detach_dialog, scroll_to_text,
                         wait_for_focus)
from recording_files import METRIC_HEADER, read_rows

OPTIONS = None
HEADSET = "02:0E:57:00:00:01"  # the simulator's main model, dual mode: metric mode reaches it over Bluetooth LE
NAME = "Strova Tessel"
SESSION_NAME = "focus-e2e"
# The two ear cups' contact levels the page shows ("L4/5", "R5/5"), null before the first contact packet.
SHOWN_CONTACT = """
return ['LEFT', 'RIGHT'].map((side) => {
  const oval = document.querySelector(`[data-testid="contact-${side}"] [data-testid="contact-oval"]`);
  const level = oval && /(\\d)\\/5/.exec(oval.innerText);
  return level ? Number(level[1]) : null;
});
"""
# The simulated headset settles within six seconds of the session's start at level 4 (good) or 5 (excellent).
SETTLED_CONTACT = 4
# Its focus drifts by at most about 0.033 between two frames (a quarter of a second apart).
LARGEST_FOCUS_STEP = 0.035


class MetricMode(AppSession):
    LOG_NAME = "metric-mode.log"
    FAILURE_SCREENSHOT = "metric-mode-failure.png"

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = OPTIONS.app, [], OPTIONS.artifacts
        super().setUpClass()

    @classmethod
    def before_start(cls):
        """The headset saved as the user keeps it, LSL and interpolation off, recordings in recordings/."""
        cls.recordings = os.path.join(cls.top, "recordings")
        data = os.path.join(cls.env["XDG_DATA_HOME"], "com.ostrelle")
        os.makedirs(data, exist_ok=True)
        headset = {"id": HEADSET, "name": NAME, "status": "disconnected", "protocol": "ProtocolStrova",
                   "osStatus": "Connected", "connectionState": "", "enableLsl": False, "enableInterpolation": False,
                   "enableDcOffset": False, "savePacketLossForAttachment": False, "savePacketLossPerRecording": False,
                   "lslStreamName": f"{NAME} Quorvane Stream"}
        storage = {"config": {"saveToPath": cls.recordings, "lastSelectedDevice": None, "lastSelectedProtocol": None},
                   "devices": [headset]}
        with open(os.path.join(data, "storage.json"), "w") as stored:
            json.dump(storage, stored, indent=2)

    def test_a_headset_attached_in_metric_mode_shows_its_focus_records_and_detaches(self):
        self.attach_from_the_card()
        self.see_the_metric_screen()
        self.record_and_read_the_csv()
        self.detach_from_the_sidebar()
        self.close_and_wait_for_exit()

    def attach_from_the_card(self):
        device_card(self.page, NAME, address=HEADSET)
        self.save_screenshot("metric-welcome.png")
        attach_in_metric_mode(self.page, NAME, HEADSET)

    def see_the_metric_screen(self):
        self.page.wait_for_text("Mode: METRIC")
        self.page.wait_for_text("Attached", timeout=30)
        self.assertEqual(self.native_status(HEADSET), "connected")
        wait_for_focus(self.page)
        shown = self.session.execute("return document.body.innerText")
        for text in (NAME, "LSL Disabled", "Interpolation Off", "Sensor contact quality", "Data", "Focus",
                     "Start Recording"):
            self.assertIn(text, shown)
        self.assertRegex(shown, r"\d packets")
        self.save_screenshot("metric-attached.png", live=True)
        scroll_to_text(self.page, "/ 100")
        self.save_screenshot("metric-focus.png", live=True)
        scroll_to_text(self.page, NAME)

    def record_and_read_the_csv(self):
        field = self.session.element_of(
            "return document.querySelector('input[placeholder=\"Enter a name for this recording session\"]')")
        self.assertIsNotNone(field, "the session name field")
        self.assertEqual(self.session.execute("return arguments[0].value", {self.session.ELEMENT: field}), NAME,
                         "the field opens with the headset's name")
        self.session.type_into(field, SESSION_NAME)
        self.page.click_control("Start Recording")
        self.page.wait_for_control("Stop Recording")
        self.assertEqual(self.native_status(HEADSET), "recording")
        self.assertTrue(self.session.execute("return arguments[0].disabled", {self.session.ELEMENT: field}),
                        "the name is locked while recording")
        time.sleep(3)
        focus_while_recording = wait_for_focus(self.page)
        self.wait_for_settled_contact()
        self.save_screenshot("metric-recording.png", live=True)
        self.page.click_control("Stop Recording")
        self.page.wait_for_control("Start Recording")
        self.assertEqual(self.native_status(HEADSET), "connected")

        files = glob.glob(os.path.join(self.recordings, "**", "*.csv"), recursive=True)
        self.assertEqual(len(files), 1, files)
        self.assertTrue(os.path.basename(files[0]).startswith(SESSION_NAME), files[0])
        rows = read_rows(files[0])
        self.assertEqual(rows[0], METRIC_HEADER)
        self.assertGreater(len(rows) - 1, 4, "a few seconds of focus values")
        self.assertTrue(all(len(row) == 4 and row[3] == "no" for row in rows[1:]), rows)
        focus = [float(row[2]) for row in rows[1:]]
        self.assertTrue(all(0 <= value <= 1 for value in focus), focus)
        # A person's focus, as the simulator makes it: it moves, but smoothly from one frame to the next.
        self.assertGreater(len(set(focus)), 1, focus)
        steps = [abs(later - earlier) for earlier, later in zip(focus, focus[1:])]
        self.assertLessEqual(max(steps), LARGEST_FOCUS_STEP + 1e-6, focus)
        # The meter rounds focus x 100; the file keeps six decimals of the same value.
        self.assertTrue(any(abs(value * 100 - focus_while_recording) <= 0.5 + 1e-3 for value in focus),
                        f"the meter showed {focus_while_recording}, not one of the recorded values {focus}")

    def detach_from_the_sidebar(self):
        self.assertIn(f"You are about to detach {NAME}. This will stop any active recording and break the "
                      "connection with the device.", open_detach_dialog(self.page, NAME))
        self.save_screenshot("metric-detach-dialog.png", live=True)
        confirm_detach(self.page)
        self.assertEqual(self.native_status(HEADSET), "disconnected")
        self.save_screenshot("metric-detached.png")

    def wait_for_settled_contact(self, timeout=20):
        """Waits until both ear cups show the settled contact level or better."""
        deadline = time.monotonic() + timeout
        while True:
            shown = self.session.execute(SHOWN_CONTACT)
            if all(level is not None and level >= SETTLED_CONTACT for level in shown):
                return
            if time.monotonic() > deadline:
                self.fail(f"the ear cups show the contact levels {shown}")
            time.sleep(0.2)


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=False)
    unittest.main(argv=argv)
