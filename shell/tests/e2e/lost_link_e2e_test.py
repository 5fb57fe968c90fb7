"""Headsets that fail, end to end: the real app with the page it embeds, its headsets served by an
`ostrelle-headset-sim` process of the test's own.

A link lost while recording: the main model is attached in raw mode and recording when the simulator
drops its data channel as a headset out of range would; the page says what happened, the headset's
status is "failed", the recording file is closed with complete rows before any detach, and the headset
is detached from the sidebar. Screenshots: lost-link-1-recording.png, lost-link-2-link-lost.png.

A headset that stops answering: the main model streams in raw mode, then answers no command, so its
detach waits out the command wait. Meanwhile the window goes on drawing frames and answering the page.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app, --artifacts and --sim; CTest does.
"""
import glob
import os
import time
import unittest

from e2e_support import AppSession, parse_options
from headset_simulator import HeadsetSimulator
from page_driver import (DETACH_DONE, FIND_BY_TEXT, add_saved_headset, attach_in_raw_mode, confirm_detach, dialog_scope,
                         open_detach_dialog, wait_for_changing_channels, wait_for_toasts_to_close)
from recording_files import csv_files, read_rows

OPTIONS = None
MAIN_MODEL = ("Strova Tessel", "02:0E:57:00:00:01")  # in the simulator's default set, over RFCOMM
# Counts the frames the page draws from now on.
COUNT_FRAMES = """
window.__framesDrawn = 0;
const count = () => { window.__framesDrawn += 1; requestAnimationFrame(count); };
requestAnimationFrame(count);
"""
LOST_LINK_NOTICE = "Unexpected error, please detach and try again"


class LostLinkWhileRecording(AppSession):
    LOG_NAME = "lost-link.log"
    FAILURE_SCREENSHOT = "lost-link-failure.png"

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = OPTIONS.app, [], OPTIONS.artifacts
        for old_picture in glob.glob(os.path.join(cls.ARTIFACTS, "lost-link-*.png")):
            os.remove(old_picture)
        super().setUpClass()

    @classmethod
    def before_start(cls):
        sockets = os.path.join(cls.top, "sockets")
        os.makedirs(sockets)
        cls.simulator = HeadsetSimulator(OPTIONS.sim, sockets)
        cls.env["OSTRELLE_SIM_DIR"] = sockets  # the app reaches the headsets there

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if getattr(cls, "simulator", None):
            cls.simulator.stop()

    def test_a_link_lost_while_recording_is_told_and_ends_the_recording(self):
        page = self.page
        name, address = MAIN_MODEL
        page.wait_for_text("Add New Device", timeout=30)
        add_saved_headset(page, name, address)
        folder = self.recordings_folder()
        files_before = csv_files(folder)

        attach_in_raw_mode(page, name)
        page.wait_for_text("Attached", timeout=30)
        wait_for_changing_channels(page, timeout=30)
        page.click_control("Start Recording")
        page.wait_for_control("Stop Recording", timeout=10)
        page.wait_for_text("Recording", timeout=10)
        time.sleep(2)
        self.save_screenshot("lost-link-1-recording.png", live=True)

        # The headset's data channel goes as a lost radio link does.
        self.assertTrue(self.simulator.request({"op": "drop_link", "address": address, "channel": "data"})["dropped"])
        page.wait_for_text(LOST_LINK_NOTICE, timeout=10)
        self.assertEqual(self.native_status(address), "failed")
        # The page lists the devices once batches stop, so the status pill leaves "Recording".
        page.wait_for_text("Detached", timeout=15)
        page.wait_for_absence("Recording", timeout=5)
        page.wait_for_control("Start Recording", timeout=5)  # the recording's timer and Stop are gone
        self.save_screenshot("lost-link-2-link-lost.png")

        # The recording is closed with every row whole, before any detach.
        new_files = csv_files(folder) - files_before
        self.assertEqual(len(new_files), 1, sorted(new_files))
        recording = new_files.pop()
        rows = read_rows(recording)
        self.assertGreater(len(rows) - 1, 500, "about two seconds at 500 Hz")
        self.assertTrue(all(len(row) == len(rows[0]) for row in rows), "every row complete")
        pid = self.invoke("__test_window_info")["value"]["pid"]
        open_files = [os.readlink(os.path.join(f"/proc/{pid}/fd", fd)) for fd in os.listdir(f"/proc/{pid}/fd")]
        self.assertNotIn(os.path.realpath(recording), open_files, "the recording file is still open")

        # The detach from the sidebar still works.
        open_detach_dialog(page, name)
        confirm_detach(page)
        self.assertEqual(self.native_status(address), "disconnected")

    def test_the_window_draws_on_while_a_detach_waits_for_a_silent_headset(self):
        page = self.page
        name, address = MAIN_MODEL
        page.wait_for_text("Add New Device", timeout=30)
        has_card = "return [...document.querySelectorAll('article h2, article h3')].some((h) => h.innerText.trim() === arguments[0])"
        if not page.session.execute(has_card, name):
            add_saved_headset(page, name, address)
        wait_for_toasts_to_close(page, timeout=15)  # the last detach's own success toast

        attach_in_raw_mode(page, name)
        page.wait_for_text("Attached", timeout=30)
        wait_for_changing_channels(page, timeout=30)

        # From here on the headset streams but answers no command: the detach's own waits its full
        # command wait (10 s) for an answer that never comes.
        self.simulator.request({"op": "faults", "address": address, "faults": {"withhold": "all"}})
        self.simulator.request({"op": "clear_log", "address": address})
        page.session.execute(COUNT_FRAMES)
        open_detach_dialog(page, name)
        page.click_control("Detach Device", dialog_scope())
        page.wait_until(lambda: self.simulator.request({"op": "log", "address": address})["commands"],
                        "the headset receiving the detach's command", timeout=10)

        # The window is not waiting with the detach: it draws frames and answers the page's calls.
        drawn = page.session.execute("return window.__framesDrawn")
        time.sleep(1)
        self.assertGreater(page.session.execute("return window.__framesDrawn"), drawn, "no frame drawn")
        self.assertTrue(self.invoke("get_version")["ok"])
        self.assertFalse(page.session.execute(FIND_BY_TEXT, DETACH_DONE, None, False),
                         "the detach ended before the window was seen drawing; it waits for the headset's answer")

        page.wait_for_text("Add New Device", timeout=30)
        page.wait_for_text(DETACH_DONE, timeout=10)
        self.assertEqual(self.native_status(address), "disconnected")
        self.simulator.request({"op": "faults", "address": address, "faults": {"withhold": []}})


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=False, extra=("--sim",))
    unittest.main(argv=argv)
