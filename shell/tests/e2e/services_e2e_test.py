"""End-to-end tests of the platform services: the real app under Xvfb, called through the page's bridge
(the test page in page/): a text file in the data folder, the recordings folder on the desktop, a
refusal outside both, the folder chooser (scripted through OSTRELLE_TEST_FOLDER_CHOICE) and an exit
with a code after the clean-up.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app, --page and --artifacts; CTest does.
"""
import os
import time
import unittest

import devices_e2e_test
from devices_e2e_test import DeviceSession
from e2e_support import parse_options, process_alive
from webdriver_client import WebDriverError

OPTIONS = None
STORAGE = '{\n  "config": {\n    "saveToPath": "/home/ada/Desktop/Ostrelle/Recordings"\n  },\n  "devices": []\n}'


class PlatformServices(DeviceSession):
    """The app as the device tests start it (keeping its exit status); the chooser cancels first, then
    chooses the folder "chosen"."""

    @classmethod
    def chosen_folder(cls):
        return os.path.join(cls.top, "chosen")

    @classmethod
    def extra_environment(cls):
        return {**super().extra_environment(), "OSTRELLE_TEST_FOLDER_CHOICE": f"cancel\n{cls.chosen_folder()}"}

    def test_a_text_file_in_the_data_folder_is_written_and_read_back(self):
        where = {"path": "storage.json", "baseDir": "AppData"}
        self.assertIsNone(self.ok("fs|write_text_file", {**where, "contents": STORAGE}))
        self.assertEqual(self.ok("fs|read_text_file", where), STORAGE)
        data = os.path.join(self.env["XDG_DATA_HOME"], "com.ostrelle")
        self.assertEqual(self.ok("path|resolve_directory", {"directory": "AppData"}), data)
        with open(os.path.join(data, "storage.json")) as written:
            self.assertEqual(written.read(), STORAGE)
        self.assertEqual(sorted(os.listdir(data)), ["storage.json", "user_config.json"], "no temporary file left")

    def test_the_recordings_folder_is_made_on_the_desktop(self):
        desktop = self.ok("path|resolve_directory", {"directory": "Desktop"})
        self.assertEqual(desktop, os.path.join(self.env["HOME"], "Desktop"), "no user-dirs.dirs: $HOME/Desktop")
        made = self.ok("fs|mkdir", {"path": "Ostrelle/Recordings", "baseDir": "Desktop", "recursive": True})
        self.assertIsNone(made)
        recordings = self.ok("path|join", {"paths": [desktop, "Ostrelle", "Recordings"]})
        self.assertTrue(os.path.isdir(recordings), recordings)
        self.assertTrue(self.ok("fs|exists", {"path": recordings}))

    def test_paths_outside_the_data_folder_and_the_desktop_are_refused(self):
        refusal = "Refused: the path /etc/passwd is outside the page's file-system scope"
        self.assertEqual(self.invoke("fs|read_text_file", {"path": "/etc/passwd"}), {"ok": False, "error": refusal})
        self.assertEqual(self.invoke("dialog|message", {"message": "hi"}),
                         {"ok": False, "error": "Command dialog|message not found"})

    def test_the_folder_chooser_answers_later_with_nothing_or_the_chosen_folder(self):
        choice = {"directory": True, "multiple": False, "defaultPath": None}
        self.assertIsNone(self.ok("dialog|open", choice), "cancelled")
        self.assertEqual(self.ok("dialog|open", choice), self.chosen_folder())

    def test_zz_exit_cleans_up_and_ends_the_app_with_its_code(self):
        pavik = self.device_id("Pavik")
        self.assertTrue(self.ok("connect_device", {"deviceId": pavik, "options": devices_e2e_test.PAVIK_OPTIONS}))
        self.wait_for_status(pavik, "connected")
        pid = self.ok("__test_window_info")["pid"]
        # Called after the script has returned, since the app may be gone before the call could answer;
        # WebDriver may still lose the script's own answer to the app's end.
        try:
            self.session.execute("setTimeout(() => window.webkit.messageHandlers.invoke.postMessage("
                                 "JSON.stringify({cmd: 'process|exit', args: {code: 3}})), 100)")
        except WebDriverError:
            pass
        deadline = time.monotonic() + 20
        while process_alive(pid):
            self.assertLess(time.monotonic(), deadline, f"the app (pid {pid}) still runs")
            time.sleep(0.1)
        self.wait_for_log(f"Successfully disconnected device: {pavik}")
        self.wait_for_log("Device cleanup completed, allowing window to close")
        self.assertEqual(self.wait_for_exit_status(), "3")


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=True)
    devices_e2e_test.OPTIONS = OPTIONS  # the session class reads its own module's options
    unittest.main(argv=argv)
