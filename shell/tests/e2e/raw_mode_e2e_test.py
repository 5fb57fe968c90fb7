"""Raw mode end to end: the real app with the page it embeds and the SDK's simulated headsets, driven
through the controls a user sees. The main model is added and attached in raw mode, its channels
stream, a 10 s recording is made, the headset is detached from the sidebar, and the CSV file is read.
Each state is saved as a screenshot among the artifacts (raw-mode-1-device-list.png ... raw-mode-7-back-to-list.png).

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app and --artifacts; CTest does.
"""
import glob
import os
import time
import unittest

from e2e_support import AppSession, parse_options
from page_driver import (add_saved_headset, attach_in_raw_mode, confirm_detach, open_detach_dialog, seconds_of,
                         wait_for_changing_channels, wait_for_toasts_to_close)
from recording_files import MAIN_MODEL_RAW_HEADER, counter_steps, csv_files, read_rows

OPTIONS = None
MAIN_MODEL = ("Strova Tessel", "02:0E:57:00:00:01")  # the simulator's main model over RFCOMM
RECORDING_SECONDS = 10
ROWS_PER_SECOND = 500
FEWEST_ROWS = 4000  # ten seconds at 500 a second, less the start and stop round trips


class RawModeThroughThePage(AppSession):
    LOG_NAME = "raw-mode.log"
    FAILURE_SCREENSHOT = "raw-mode-failure.png"

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = OPTIONS.app, [], OPTIONS.artifacts
        for old_picture in glob.glob(os.path.join(cls.ARTIFACTS, "raw-mode-*.png")):
            os.remove(old_picture)  # a run's pictures are all of that run
        super().setUpClass()

    def status_pill(self, label, timeout=15):
        return self.page.wait_for_text(label, timeout=timeout)

    def test_attach_stream_record_detach_and_read_the_recording(self):
        page = self.page
        name, address = MAIN_MODEL

        # The device list, with the main model added through the welcome dialog.
        page.wait_for_text("Add New Device", timeout=30)
        add_saved_headset(page, name, address)
        self.save_screenshot("raw-mode-1-device-list.png")
        folder = self.recordings_folder()
        self.assertEqual(folder, os.path.join(self.env["HOME"], "Desktop", "Ostrelle", "Recordings"),
                         "recordings go to Ostrelle/Recordings on the desktop")
        files_before = csv_files(folder)

        # Attaching: the raw screen shows the pill while the SDK connects.
        attach_in_raw_mode(page, name)
        self.status_pill("Attaching", timeout=10)
        page.wait_for_text("Mode: RAW", timeout=5)
        self.save_screenshot("raw-mode-2-attaching.png")

        # Streaming: attached, the channel grid filled and moving, the record button enabled; pictured
        # once the attach's toasts have gone, so the header's pills show.
        self.status_pill("Attached", timeout=30)
        wait_for_changing_channels(page, timeout=30)
        page.wait_for_enabled_control("Start Recording", timeout=10)
        wait_for_toasts_to_close(page)
        self.save_screenshot("raw-mode-3-streaming.png")

        # Recording for 10 s. The rows can cover no more than the time from the start's click to the
        # stop's answer, which a slow machine (a sanitizer build) stretches past the 10 s.
        before_start = time.monotonic()
        page.click_control("Start Recording")
        page.wait_for_control("Stop Recording", timeout=10)
        self.status_pill("Recording", timeout=10)
        started = time.monotonic()
        page.wait_until(lambda: self.shown_recording_seconds() >= RECORDING_SECONDS - 1,
                        f"a recording time of at least {RECORDING_SECONDS - 1:02d}s", timeout=RECORDING_SECONDS + 5)
        self.assertLessEqual(self.shown_recording_seconds(), RECORDING_SECONDS + 1)
        self.save_screenshot("raw-mode-4-recording.png")
        time.sleep(max(0, RECORDING_SECONDS - (time.monotonic() - started)))
        page.click_control("Stop Recording")

        # After the stop: attached again, the time back to zero, still streaming.
        page.wait_for_control("Start Recording", timeout=10)
        most_rows = int(ROWS_PER_SECOND * (time.monotonic() - before_start)) + ROWS_PER_SECOND // 2
        self.status_pill("Attached", timeout=10)
        page.wait_until(lambda: self.shown_recording_seconds() == 0, "the recording time back at 00s", timeout=5)
        wait_for_changing_channels(page, timeout=10)
        self.save_screenshot("raw-mode-5-after-stop.png")

        # Detach from the sidebar, through its dialog.
        sentence = (f"You are about to detach {name}. This will stop any active recording and break the "
                    "connection with the device.")
        self.assertIn(sentence, open_detach_dialog(page, name))
        self.save_screenshot("raw-mode-6-detach-dialog.png")

        # Back on the device list, the headset detached.
        confirm_detach(page)
        self.save_screenshot("raw-mode-7-back-to-list.png")
        self.assertEqual(self.native_status(address), "disconnected")

        self.check_the_recording(folder, files_before, range(FEWEST_ROWS, most_rows + 1))

    def shown_recording_seconds(self):
        """The seconds shown under "Recording time": the first time text after the caption in the
        nearest block around it that holds one."""
        texts = self.session.execute("""
            let e = [...document.querySelectorAll('*')].find((e) => e.children.length === 0
                && e.innerText && e.innerText.trim() === 'Recording time');
            const texts = [];
            for (let level = 0; e && level < 4; level++, e = e.parentElement) texts.push(e.innerText);
            return texts;
        """)
        for text in texts:
            after_caption = text.split("Recording time", 1)[-1]
            shown = [seconds_of(line) for line in after_caption.splitlines() if line.strip()]
            if shown and shown[0] is not None:
                return shown[0]
        self.fail(f"no recording time under the caption \"Recording time\": {texts!r}")

    def check_the_recording(self, folder, files_before, rows_expected):
        new_files = csv_files(folder) - files_before
        self.assertEqual(len(new_files), 1, f"one new CSV file in {folder}: {sorted(new_files)}")
        rows = read_rows(new_files.pop())
        self.assertEqual(rows[0], MAIN_MODEL_RAW_HEADER)
        samples = rows[1:]
        self.assertIn(len(samples), rows_expected, f"{len(samples)} rows for {RECORDING_SECONDS} s at 500 Hz")
        self.assertTrue(all(len(row) == len(MAIN_MODEL_RAW_HEADER) for row in samples), "every row complete")
        self.assertEqual(counter_steps(samples), {1}, "the cumulative counter has no repeats and no gaps")


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=False)
    unittest.main(argv=argv)
