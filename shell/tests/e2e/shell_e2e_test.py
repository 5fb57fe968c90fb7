"""End-to-end tests of the ostrelle executable: the real app under Xvfb, driven by WebKitWebDriver,
serving the small test page in page/ (a module script, a style sheet, a dynamically imported
module and a script that speaks the bridge).

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app, --page and --artifacts; CTest does.
Every run gets fresh HOME and XDG folders; headsets are simulated, LSL stays on this machine
(LSLAPICFG from the caller).
"""
import os
import tempfile
import unittest

from e2e_support import AppSession, fresh_environment, parse_options, run_app

OPTIONS = None
START_URL = "ostrelle://localhost/index.html"
DEVICE = "E2:E2:E2:00:00:01"


class AppUnderWebDriver(AppSession):
    @classmethod
    def extra_environment(cls):
        return {"PLATFORM": "e2e-platform", "RELEASE_TYPE": "\udcff"}  # the byte 0xFF: not UTF-8

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = OPTIONS.app, [f"--assets={OPTIONS.page}"], OPTIONS.artifacts
        super().setUpClass()
        cls.session.wait_for("return window.__e2e && (window.__e2e.ready || window.__e2e.errors.length)")

    def page_state(self):
        return self.session.execute("return window.__e2e")

    def test_startup_made_the_folders_and_gave_the_logger_its_identity(self):
        working = os.path.join(self.env["XDG_STATE_HOME"], "com.ostrelle")
        with open(os.path.join(self.env["XDG_DATA_HOME"], "com.ostrelle", "user_config.json")) as config:
            self.assertEqual(config.read(), "{}")
        with open(os.path.join(working, "quorvane_app_api.log")) as log:  # the SDK's, in the working folder
            self.assertIn("[Version: 1.1.3] [Platform: e2e-platform] [Release: unknown]", log.read())

    def test_window_is_main_800_by_600_titled_ostrelle(self):
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (800, 600))
        info = self.invoke("__test_window_info")
        self.assertTrue(info["ok"], info)
        info["value"].pop("pid")
        self.assertEqual(info["value"], {"label": "main", "title": "Ostrelle", "width": 800, "height": 600})

    def test_page_loads_its_module_style_sheet_and_dynamic_import(self):
        state = self.page_state()
        self.assertEqual(state["errors"], [])
        self.assertTrue(state["moduleRan"])
        self.assertEqual(state["headingColor"], "rgb(12, 34, 56)")
        self.assertEqual(state["dynamicImport"], "loaded on demand")
        self.assertEqual(self.session.url(), START_URL)

    def test_unknown_paths_are_404_and_scripts_are_text_javascript(self):
        answers = self.session.execute_async("""
            const done = arguments[0];
            Promise.all(['modules/dynamic.js', 'no-such-file.js', 'modules/../../etc/passwd'].map(
                (path) => fetch(path).then((r) => [r.status, r.headers.get('content-type')])))
              .then(done, (error) => done(String(error)));
        """)
        self.assertEqual(answers, [[200, "text/javascript"], [404, "text/plain"], [404, "text/plain"]])

    def test_native_commands_answer_with_json_or_their_error_text(self):
        cases = [
            ("get_version", {}, {"ok": True, "value": "1.1.3"}),
            ("greet", {"name": "Ada"},
             {"ok": True, "value": "Hello, Ada! You've been greeted from the native side of Ostrelle."}),
            ("no_such_command", {}, {"ok": False, "error": "Command no_such_command not found"}),
            # Simulated headsets: the radio is there and on, so the page never prompts.
            ("get_bluetooth_permission_status", {}, {"ok": True, "value": "granted"}),
            ("request_bluetooth_permission", {}, {"ok": True, "value": None}),
        ]
        for cmd, args, expected in cases:
            with self.subTest(cmd=cmd):
                self.assertEqual(self.invoke(cmd, args), expected)
        self.assertEqual(self.page_state()["version"], "1.1.3", "the page's own call at start-up")
        posted_object = self.session.execute_async("""
            const done = arguments[0];
            window.webkit.messageHandlers.invoke.postMessage({cmd: 'get_version', args: {}})
              .then((reply) => done({ok: true, value: reply}), (error) => done({ok: false, error: error.message}));
        """)
        self.assertEqual(posted_object, {"ok": False, "error":
                         'Malformed request: post the JSON text of {"cmd": <name>, "args": <object>}'})

    def expected_callback_events(self, first_notification, notifications):
        events = [("notifications", {"type": "info", "message": f"test notification {n}", "timestampMs": n})
                  for n in range(first_notification, first_notification + notifications)]
        return events + [
            ("device-status-update", {"type": "info", "content": "Connecting…"}),
            ("device-data-update", [{"n": 1}, {"n": 2}]),
            ("signal-quality-update", None),
            ("battery-level-update", None),  # checked apart: it carries the time
            ("firmware-version-update", {"device_id": DEVICE, "firmware_version": "2.4.1"}),
        ]

    def assert_events(self, received, expected):
        self.assertEqual([e["event"] for e in received], [name for name, _ in expected])
        for event, (name, payload) in zip(received, expected):
            if name == "battery-level-update":
                self.assertEqual(event["payload"]["device_id"], DEVICE)
                self.assertEqual(event["payload"]["battery_level"], 85)
                self.assertTrue(event["payload"]["timestamp"].endswith("+00:00"))
            else:
                self.assertEqual(event["payload"], payload, name)

    def test_sdk_callbacks_from_another_thread_arrive_even_before_the_page_listens(self):
        # The page raised these before it installed its receiver and said it was ready.
        received = self.page_state()["events"][:8]
        self.assert_events(received, self.expected_callback_events(1, 3))

    def test_z_events_after_ready_and_after_a_refused_navigation_still_arrive(self):
        before = len(self.page_state()["events"])
        self.assertEqual(self.invoke("__test_raise_callbacks", {"deviceId": DEVICE, "notifications": 2}),
                         {"ok": True, "value": None})
        received = self.session.wait_for(
            f"const e = window.__e2e.events; return e.length >= {before + 7} ? e.slice({before}) : null")
        self.assert_events(received, self.expected_callback_events(1, 2))

    def test_navigation_away_from_the_app_origin_is_refused(self):
        self.session.execute("window.__e2eMarker = 'still here'")
        # WebKit stops a page's own move to https before asking the app; the app refuses the rest.
        # Each attempt is followed by one the app logs, so a page that left would show by then.
        for target in ("https://127.0.0.1:9/", "ostrelle://elsewhere/index.html", "ostrelle://localhost:1/index.html"):
            with self.subTest(target=target):
                self.session.execute("window.location.href = arguments[0]", target)
                self.session.execute("window.location.href = arguments[0]", f"ostrelle://check{len(target)}/")
                self.wait_for_log(f"refused navigation to ostrelle://check{len(target)}/")
                self.assertEqual(self.session.url(), START_URL)
                self.assertEqual(self.session.execute("return window.__e2eMarker"), "still here")
        self.assertIn("refused navigation to ostrelle://elsewhere/index.html", self.app_log())

    def test_page_errors_reach_standard_error(self):
        self.session.execute("""
            console.error('e2e console check', {code: 7});
            setTimeout(() => { throw new Error('e2e uncaught check'); });
            Promise.reject(new Error('e2e rejection check'));
            const img = document.createElement('img'); img.src = 'missing-picture.png'; document.body.append(img);
        """)
        for text in ('page: console error: e2e console check {"code":7}', "e2e uncaught check",
                     "unhandled rejection: e2e rejection check", "no asset for ostrelle://localhost/missing-picture.png"):
            with self.subTest(text=text):
                self.wait_for_log(text)
        self.session.execute("document.querySelectorAll('img').forEach((img) => img.remove())")

    def test_screenshot_of_the_window(self):
        self.assertEqual(self.save_screenshot("main-window.png"), (800, 600))

    def test_zz_closing_the_view_closes_the_window_and_ends_the_app(self):
        self.close_and_wait_for_exit()


class StartWithoutSuccess(unittest.TestCase):
    def run_app(self, args, env):
        return run_app(OPTIONS.app, args, env)

    def test_without_a_display_one_line_names_xvfb_run(self):
        with tempfile.TemporaryDirectory() as top:
            env = fresh_environment(top)
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            result = self.run_app([f"--assets={OPTIONS.page}"], env)
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("no display", lines[0])
        self.assertIn("xvfb-run -a", lines[0])

    def test_a_failure_to_start_ends_with_its_text_and_a_non_zero_status(self):
        with tempfile.TemporaryDirectory() as top:
            env = fresh_environment(top)
            # A file where the working folder must be made.
            with open(os.path.join(env["XDG_STATE_HOME"], "com.ostrelle"), "w"):
                pass
            result = self.run_app([f"--assets={OPTIONS.page}"], env)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Failed to create the working folder", result.stderr)

    def test_a_user_config_that_is_not_json_stops_start_up_with_the_parsers_text(self):
        with tempfile.TemporaryDirectory() as top:
            env = fresh_environment(top)
            data = os.path.join(env["XDG_DATA_HOME"], "com.ostrelle")
            os.makedirs(data)
            with open(os.path.join(data, "user_config.json"), "w") as config:
                config.write('{"theme": "dark",')
            result = self.run_app([f"--assets={OPTIONS.page}"], env)
            with open(os.path.join(data, "user_config.json")) as config:
                self.assertEqual(config.read(), '{"theme": "dark",', "the file is left as it was")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Failed to parse config JSON: ", result.stderr)
        self.assertNotIn("no asset", result.stderr, "no page was served")


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=True)
    unittest.main(argv=argv)
