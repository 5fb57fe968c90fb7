"""Real headsets where the machine has no Bluetooth to offer: the app with the BlueZ backend and no system
bus. The device list stays empty without hanging, one line on standard error and one in the log say why
(however often the page lists the devices), and the page's Bluetooth prompt covers the device list with its way to the
desktop's Bluetooth settings. The prompt is saved as bluetooth-unavailable.png among the artifacts.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app and --artifacts; CTest does.
"""
import os
import time
import unittest

from e2e_support import AppSession, parse_options

OPTIONS = None
REASON = "Bluetooth: cannot reach the system bus"


class NoSystemBus(AppSession):
    LOG_NAME = "bluetooth-unavailable.log"
    FAILURE_SCREENSHOT = "bluetooth-unavailable-failure.png"

    @classmethod
    def extra_environment(cls):
        return {"OSTRELLE_BLUETOOTH": "bluez", "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={cls.top}/no-bus-here"}

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = OPTIONS.app, [], OPTIONS.artifacts
        super().setUpClass()

    def test_the_prompt_covers_an_empty_list_and_one_line_says_why(self):
        page = self.page
        page.wait_for_text("Bluetooth Permission Required", timeout=30)
        for text in ("Bluetooth permission is required to use this app.", "Open Bluetooth Settings"):
            self.assertIn(text, page.visible_text())
        self.assertEqual(self.invoke("get_bluetooth_permission_status"), {"ok": True, "value": "denied"})

        started = time.monotonic()
        answer = self.invoke("get_devices")
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["value"], [])
        self.assertLess(time.monotonic() - started, 10, "the list answers within its bound")

        time.sleep(3)  # the page lists the devices every second meanwhile
        self.save_screenshot("bluetooth-unavailable.png")
        told = [line for line in self.app_log().splitlines() if REASON in line]
        self.assertEqual(len(told), 1, self.app_log())
        self.assertIn("OSTRELLE_BLUETOOTH=sim", told[0])
        sdk_log = os.path.join(self.env["XDG_STATE_HOME"], "com.ostrelle", "quorvane_app_api.log")
        with open(sdk_log, encoding="utf-8", errors="replace") as log:
            logged = [line for line in log if REASON in line]
        self.assertEqual(len(logged), 1, logged)


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=False)
    unittest.main(argv=argv)
