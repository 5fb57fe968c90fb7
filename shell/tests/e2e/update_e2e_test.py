"""End-to-end test of the software update: a copy of the ostrelle executable, in a folder of its own
since the update replaces it, finds a newer release on a loopback HTTPS server (a test authority, a
test minisign key), installs it through the page's update dialog and starts again as that release.

The newer release is the same sources built as another version (--newer-app, --newer-version). A
restart replaces the process image and keeps the pid, so the relaunched app is found by its pid: it
runs the installed file again, and a second WebKitWebDriver drives it through the inspector server
the first one gave it.

Run under `xvfb-run -a -s "-screen 0 1280x1024x24"` with --app, --newer-app, --newer-version and
--artifacts; CTest does.
"""
import hashlib
import os
import re
import shutil
import signal
import tempfile
import time
import unittest

from e2e_support import INVOKE, AppSession, parse_options, process_alive
from minisign_key import MinisignKey
from release_server import ReleaseServer
from webdriver_client import Session, WebDriverError, WebDriverServer

OPTIONS = None
INSTALLED_VERSION = "1.1.3"

# Records every text the update dialog shows from now on, in order, in window.__updateDialogTexts.
RECORD_DIALOG_TEXTS = """
window.__updateDialogTexts = [];
const record = () => {
  const dialog = document.querySelector('[role=dialog][aria-label="Software Update"]');
  const texts = window.__updateDialogTexts;
  if (dialog && texts[texts.length - 1] !== dialog.innerText) texts.push(dialog.innerText);
};
new MutationObserver(record).observe(document.body, {subtree: true, childList: true, characterData: true});
record();
"""


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        while block := data.read(1 << 20):
            digest.update(block)
    return digest.hexdigest()


class UpdateSession(AppSession):
    """A copy of the app pointed at a release server that offers the newer release, signed with a
    key the copy trusts."""

    LOG_NAME = "update.log"

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(OPTIONS.newer_app):
            raise RuntimeError(f"no newer release at {OPTIONS.newer_app}: build the target ostrelle_newer_release")
        cls.workspace = tempfile.mkdtemp(prefix="ostrelle-update-e2e-")
        cls.release = cls.relaunched_server = cls.pid = None
        try:
            cls.installed = os.path.join(cls.workspace, "installed", "ostrelle")
            os.makedirs(os.path.dirname(cls.installed))
            shutil.copy2(OPTIONS.app, cls.installed)
            cls.package = os.path.join(cls.workspace, "release", "ostrelle")
            os.makedirs(os.path.dirname(cls.package))
            shutil.copy2(OPTIONS.newer_app, cls.package)
            cls.key = MinisignKey(os.path.join(cls.workspace, "keys"))
            cls.release = ReleaseServer(os.path.join(cls.workspace, "server"), OPTIONS.newer_version, cls.package,
                                        cls.key.manifest_signature(cls.package))
        except Exception:
            cls.clean_up_release()
            raise
        cls.APP, cls.ARGS, cls.ARTIFACTS = cls.installed, [], OPTIONS.artifacts
        super().setUpClass()  # runs tearDownClass itself when it fails
        try:
            cls.pid = cls.session.execute_async(INVOKE, "__test_window_info", {})["value"]["pid"]
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def extra_environment(cls):
        return {"OSTRELLE_UPDATE_ENDPOINT": cls.release.manifest_url,
                "OSTRELLE_UPDATE_PUBLIC_KEY": cls.key.public_key_setting(),
                "OSTRELLE_TEST_CA_FILE": cls.release.ca_file}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if cls.relaunched_server:
            cls.relaunched_server.stop()
        if cls.pid and process_alive(cls.pid):  # only when a test failed half-way
            os.kill(cls.pid, signal.SIGKILL)
        cls.clean_up_release()

    @classmethod
    def clean_up_release(cls):
        if cls.release:
            cls.release.stop()
        shutil.rmtree(cls.workspace, ignore_errors=True)

    # What the tests check of the process and the files.

    def running_image(self):
        """The file the app's process runs, as /proc shows it."""
        return os.readlink(f"/proc/{self.pid}/exe")

    def assert_installed_is_the_newer_release(self):
        self.assertEqual(sha256(self.installed), sha256(self.package), "the installed file is the package")
        self.assertTrue(os.access(self.installed, os.X_OK), "still executable")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.installed))), ["ostrelle"], "no temporary file left")
        self.assertEqual(self.running_image(), f"{self.installed} (deleted)",
                         "the running process still runs the old file, which the update replaced")

    def wait_for_relaunch(self, timeout=30):
        """Waits until the app's process runs the installed file (the restart keeps the pid)."""
        installed = os.stat(self.installed)
        deadline = time.monotonic() + timeout
        while True:
            self.assertTrue(process_alive(self.pid), "the app ended instead of starting again")
            try:
                image = os.stat(f"/proc/{self.pid}/exe")
                if (image.st_dev, image.st_ino) == (installed.st_dev, installed.st_ino):
                    self.assertEqual(self.running_image(), self.installed)
                    return
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                self.fail(f"the app still runs {self.running_image()}")
            time.sleep(0.1)

    def relaunched_environment_variable(self, name, deadline):
        """`name` in the relaunched process's environment. The kernel shows the new image's file a
        moment before its environment, so an empty or partial one is read again until the deadline."""
        while True:
            self.assertTrue(process_alive(self.pid), "the app ended instead of starting again")
            with open(f"/proc/{self.pid}/environ", "rb") as environ:
                variables = dict(item.split(b"=", 1) for item in environ.read().split(b"\0") if b"=" in item)
            if name in variables:
                return variables[name].decode()
            if time.monotonic() > deadline:
                self.fail(f"no {name.decode()} in the relaunched app's environment")
            time.sleep(0.1)

    def drive_the_relaunched_app(self, timeout=60):
        """Connects a new WebKitWebDriver to the relaunched app; its session replaces the first one."""
        deadline = time.monotonic() + timeout
        inspector = self.relaunched_environment_variable(b"WEBKIT_INSPECTOR_SERVER", deadline)
        cls = type(self)
        cls.relaunched_server = WebDriverServer(self.log, target=inspector)
        while True:  # the new process opens its inspector server a moment after it starts
            try:
                # A session request that is still being answered cannot be asked again (the app takes
                # one automation session), so it may take the rest of the time: a slow start (a busy
                # machine, a sanitizer build) is not a refusal.
                cls.session = Session(cls.relaunched_server, timeout=max(deadline - time.monotonic(), 1))
                return
            except TimeoutError:
                self.fail("the relaunched app's session request got no answer")
            except (OSError, WebDriverError) as error:
                if time.monotonic() > deadline:
                    self.fail(f"no session with the relaunched app: {error}")
                time.sleep(0.5)

    def assert_the_app_is_the_newer_release(self, timeout=20):
        # The version the app gives WebDriver; WebKit leaves out a patch number of 0.
        self.assertEqual(self.session.capabilities["browserVersion"], OPTIONS.newer_version.removesuffix(".0"))
        self.assertEqual(self.invoke("get_version"), {"ok": True, "value": OPTIONS.newer_version})
        # The page puts the version in the window's title once it has started.
        deadline = time.monotonic() + timeout
        while (title := self.invoke("__test_window_info")["value"]["title"]) != f"Ostrelle v{OPTIONS.newer_version}":
            if time.monotonic() > deadline:
                self.fail(f"the window's title is {title!r}")
            time.sleep(0.2)


class UpdateThroughThePage(UpdateSession):
    """The user's way: the sidebar's update button, the "Software Update" dialog, "Update Now", and
    the dialog's restart once the update has completed."""

    DIALOG = "[role=dialog][aria-label=\"Software Update\"]"

    def test_an_update_from_the_dialog_installs_the_newer_release_and_restarts_into_it(self):
        self.assertEqual(self.invoke("get_version"), {"ok": True, "value": INSTALLED_VERSION})
        self.open_the_update_dialog()
        self.see_the_newer_version_offered()
        self.session.execute(RECORD_DIALOG_TEXTS)
        self.page.click_control("Update Now")
        self.follow_the_update_to_its_end()
        self.assert_installed_is_the_newer_release()
        self.assertEqual(self.release.requests().count(self.release.package_path), 1, "one download")

        try:  # "Close" restarts the app: WebDriver may lose the click's answer with the page
            self.page.click_control("Close", self.DIALOG)
        except WebDriverError:
            pass
        self.wait_for_relaunch()
        self.drive_the_relaunched_app()
        self.assert_the_app_is_the_newer_release()
        self.open_the_update_dialog()
        self.wait_for_dialog_text(f"Quorvane Ostrelle v{OPTIONS.newer_version}")  # once its first check is done
        self.assertIn("You're up to date!", self.dialog_text())
        self.save_screenshot("update-relaunched-up-to-date.png")
        self.close_and_wait_for_exit()

    def open_the_update_dialog(self):
        self.page.click(self.page.control_with_tooltip("Check for updates"))
        self.session.wait_for(f"return document.querySelector('{self.DIALOG}')")

    def dialog_text(self):
        return self.session.execute(f"const d = document.querySelector('{self.DIALOG}'); return d && d.innerText")

    def wait_for_dialog_text(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in (self.dialog_text() or ""):
            if time.monotonic() > deadline:
                self.fail(f"the update dialog does not show {text!r}:\n{self.dialog_text()}")
            time.sleep(0.1)

    def see_the_newer_version_offered(self):
        # The dialog's own check runs a second after the screen is shown.
        self.wait_for_dialog_text("Update Now")
        shown = self.dialog_text()
        for text in ("Current Version", f"v{INSTALLED_VERSION}", "New Version", f"v{OPTIONS.newer_version}",
                     "A new version of Quorvane Ostrelle is available. We recommend updating to the latest version "
                     "to ensure you have access to the newest features and bug fixes.", "Later"):
            self.assertIn(text, shown)
        self.save_screenshot("update-available.png")

    def follow_the_update_to_its_end(self):
        self.page.wait_for_text("Starting update process...", timeout=10)  # the toast
        self.session.wait_for("return window.__updateDialogTexts.some((t) => t.includes('Downloading... '))",
                              timeout=30)
        self.save_screenshot("update-downloading.png")
        self.wait_for_dialog_text("Update completed!", timeout=120)
        texts = self.session.execute("return window.__updateDialogTexts")
        size = os.path.getsize(self.package)
        downloads = [(int(done), int(total)) for text in texts
                     for done, total in re.findall(r"Downloading\.\.\. (\d+)/(\d+) bytes", text)]
        self.assertTrue(downloads, texts)
        self.assertEqual({total for _, total in downloads}, {size}, "the total is the package's length")
        received = [done for done, _ in downloads]
        self.assertEqual(received, sorted(received), "the count only grows")
        self.assertLessEqual(received[-1], size)
        downloading = next(t for t in texts if "Downloading... " in t)
        self.assertIn("Please keep the application open until the update is complete.", downloading)
        self.assertNotIn("Update completed!", downloading)
        self.assertIn("The update will be applied the next time you restart the application.", self.dialog_text())
        self.save_screenshot("update-completed.png")


if __name__ == "__main__":
    OPTIONS, argv = parse_options(with_page=False, extra=("--newer-app", "--newer-version"))
    unittest.main(argv=argv)
