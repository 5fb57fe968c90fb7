"""End-to-end tests of the ostrelle executable with the page it embeds (the ui/ project as the
build packed it): the real app under Xvfb, driven by WebKitWebDriver as a user would drive it.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app and --artifacts; CTest does.
"""
import json
import os
import unittest

from e2e_support import AppSession, parse_options
from page_driver import PageDriver, device_card, dialog_scope

OPTIONS = None
DEVICE = "E2:E2:E2:00:00:07"


class EmbeddedPage(AppSession):
    LOG_NAME = "embedded-page.log"

    @classmethod
    def extra_environment(cls):
        # Callbacks raised on another thread while the app starts, before the page exists.
        return {"OSTRELLE_TEST_CALLBACKS_AT_START": DEVICE}

    @classmethod
    def setUpClass(cls):
        cls.APP, cls.ARGS, cls.ARTIFACTS = OPTIONS.app, [], OPTIONS.artifacts
        super().setUpClass()
        page = PageDriver(cls.session)
        # The notification raised before the page existed shows as a toast once the page listens;
        # looked for at once, since toasts close by themselves after a few seconds.
        try:
            page.wait_for_text("test notification 1", timeout=30)
            cls.early_notification = None
        except Exception as error:  # reported by the test that asks for it
            cls.early_notification = error
        page.wait_for_text("Add New Device")  # the device list, where the page opens

    def test_the_page_opens_on_the_device_list_in_its_styles(self):
        heading = self.page.wait_for_text("Add New Device")  # the add card's heading
        style = self.session.execute(
            "const s = getComputedStyle(arguments[0]);"
            "return {size: s.fontSize, weight: s.fontWeight};", heading)
        self.assertEqual(style, {"size": "16px", "weight": "600"}, "the style sheet applied")

    def test_scripts_and_styles_come_from_the_embedded_table_and_routes_get_the_page(self):
        answers = self.session.execute_async("""
            const done = arguments[0];
            const script = document.querySelector('script[type=module]').getAttribute('src');
            const sheet = document.querySelector('link[rel=stylesheet]').getAttribute('href');
            Promise.all([script, sheet, '/', '/some/route', '/assets/missing.js'].map(
                (path) => fetch(path).then(async (r) => [r.status, r.headers.get('content-type'),
                                                        (await r.text()).includes('<div id="root">')])))
              .then(done, (error) => done(String(error)));
        """)
        self.assertEqual(answers, [
            [200, "text/javascript", False],
            [200, "text/css", False],
            [200, "text/html", True],
            [200, "text/html", True],  # every route of the page gets the page
            [200, "text/html", True],
        ])

    def test_a_module_split_off_by_the_bundler_loads_on_demand(self):
        # The updater's module is a chunk of its own that the page imports when it checks for updates:
        # its name is in the page's script, and importing it from the embedded table gives its exports.
        loaded = self.session.execute_async("""
            const done = arguments[0];
            const script = document.querySelector('script[type=module]').getAttribute('src');
            fetch(script).then((r) => r.text()).then((text) => {
                const chunk = text.match(/updater-[\\w-]+\\.js/);
                if (!chunk) return done('no updater chunk named in ' + script);
                return import('/assets/' + chunk[0]).then((module) => done(Object.keys(module).length > 0));
            }).catch((error) => done(String(error)));
        """)
        self.assertIs(loaded, True, loaded)

    def test_the_page_calls_the_native_side_and_its_answer_shows(self):
        # The start-up asks the native side for the version and has it put in the window's title.
        title = self.page.wait_until(
            lambda: (t := self.invoke("__test_window_info")["value"]["title"]) != "Ostrelle" and t,
            "the title with the version")
        self.assertEqual(title, "Ostrelle v1.1.3")

    def test_events_raised_before_the_page_listened_are_shown(self):
        # A notification raised on another thread while the app started, before the page existed.
        self.assertIsNone(self.early_notification, "the early notification's toast")

    def test_screenshot_of_the_page(self):
        self.page.wait_for_text("Add New Device")
        self.assertEqual(self.save_screenshot("embedded-page.png"), (800, 600))

    def test_y_a_simulated_headset_is_added_from_the_sdks_list_and_kept_in_storage(self):
        # Real clicks on the controls a user sees, each waited for until it is there and enabled.
        page = self.page
        page.click_control("Add New Device")
        page.click_control("Select Device", dialog_scope())
        choices = page.wait_until(
            lambda: (text := page.visible_text("[role=dialog] ul")) and "Strova Tessel" in text and text,
            "the dialog's list of headsets")
        for name in ("Strova Tessel", "Pavik", "Drussel"):
            self.assertIn(name, choices, "the dialog lists the SDK's simulated headsets")
        page.click_control("Strova Tessel (02:0E:57:00:00:01)", dialog_scope())
        page.click_control("Add Device", dialog_scope())
        device_card(page, "Strova Tessel")
        storage = os.path.join(self.env["XDG_DATA_HOME"], "com.ostrelle", "storage.json")
        with open(storage) as stored:
            devices = json.load(stored)["devices"]
        self.assertEqual([device["name"] for device in devices], ["Strova Tessel"])
        # The page's local storage (its feature flags live there) works on the app's own origin.
        self.assertEqual(self.session.execute(
            "localStorage.setItem('e2e-check', 'kept'); return [location.origin, localStorage.getItem('e2e-check')]"),
            ["ostrelle://localhost", "kept"])
        self.assertEqual(self.save_screenshot("welcome-with-a-headset.png"), (800, 600))

    def test_zz_closing_the_window_ends_the_app(self):
        self.close_and_wait_for_exit()


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=False)
    unittest.main(argv=argv)
