"""What the end-to-end tests share: fresh per-run folders, the app under WebKitWebDriver, calls
into the native side from the page, and the app's combined output."""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from page_driver import PageDriver
from webdriver_client import Session, WebDriverError, WebDriverServer

# Calls a native command from the page; resolves to {ok, value} or {ok: false, error}.
INVOKE = """
const [cmd, args, done] = arguments;
window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({cmd, args}))
  .then((reply) => done({ok: true, value: JSON.parse(reply)}),
        (error) => done({ok: false, error: error.message}));
"""

def fresh_environment(top):
    env = dict(os.environ)
    for name, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_STATE_HOME", "state"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config")):
        path = os.path.join(top, folder)
        os.makedirs(path, exist_ok=True)
        env[name] = path
    env.pop("OSTRELLE_SIM_DIR", None)
    env["OSTRELLE_BLUETOOTH"] = "sim"
    return env


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone before the open, or between the open and the read
        return False


def run_app(app, args, env):
    """Runs the app to its end without WebDriver (for starts that must fail)."""
    return subprocess.run([app, *args], env=env, capture_output=True, text=True, timeout=60)


def start_app_under_webdriver(app, args, env, log):
    """WebKitWebDriver (its output and the app's going to `log`) and a session that started `app`
    with `args` in the environment `env`; returns (server, session)."""
    saved = dict(os.environ)
    os.environ.clear()
    os.environ.update(env)  # WebKitWebDriver passes its environment to the app
    server = None
    try:
        server = WebDriverServer(log)
        return server, Session(server, app, ["--automation", *args])
    except Exception:
        if server:
            server.stop()
        raise
    finally:
        os.environ.clear()
        os.environ.update(saved)


class AppSession(unittest.TestCase):
    """One app for the whole class, started by WebKitWebDriver in fresh folders. Subclasses set
    APP, ARGS, ARTIFACTS and LOG_NAME, and may add to the environment in extra_environment()."""

    APP = None
    ARGS = []
    ARTIFACTS = None
    LOG_NAME = "app-and-webdriver.log"

    @classmethod
    def extra_environment(cls):
        return {}

    @classmethod
    def before_start(cls):
        """Runs in the fresh folders (cls.top, cls.env) just before the app starts."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="ostrelle-e2e-")
        cls.env = fresh_environment(cls.top)
        cls.env.update(cls.extra_environment())
        cls.log_path = os.path.join(cls.ARTIFACTS, cls.LOG_NAME)
        cls.log = open(cls.log_path, "w")
        try:
            cls.before_start()
            cls.server, cls.session = start_app_under_webdriver(cls.APP, cls.ARGS, cls.env, cls.log)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "session", None):
            cls.session.close()
        if getattr(cls, "server", None):
            cls.server.stop()
        cls.log.close()
        shutil.rmtree(cls.top, ignore_errors=True)

    def invoke(self, cmd, args=None):
        return self.session.execute_async(INVOKE, cmd, args or {})

    def app_log(self):
        self.log.flush()
        with open(self.log_path) as log:
            return log.read()

    def wait_for_log(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.app_log():
            if time.monotonic() > deadline:
                self.fail(f"{text!r} not in the app's output:\n{self.app_log()}")
            time.sleep(0.1)

    def native_status(self, address):
        """The status the native side gives the headset at `address` ("connected", "recording", ...)."""
        answer = self.invoke("get_devices")
        self.assertTrue(answer["ok"], answer)
        return next(device["status"] for device in answer["value"] if device["id"] == address)

    def recordings_folder(self):
        """Where the app saves recordings, as its storage file says."""
        storage = os.path.join(self.env["XDG_DATA_HOME"], "com.ostrelle", "storage.json")
        with open(storage) as stored:
            return json.load(stored)["config"]["saveToPath"]

    @property
    def page(self):
        """The page as a user drives it, through the current session (a test may replace the session)."""
        return PageDriver(self.session, on_timeout=self.page_wait_timed_out)

    # A picture of the window saved among the artifacts when a page wait runs out ("raw-mode-failure.png").
    FAILURE_SCREENSHOT = None

    def page_wait_timed_out(self, message):
        """Called with the message of a page wait that ran out, before the test fails with it."""
        if not self.FAILURE_SCREENSHOT:
            return
        try:
            self.save_screenshot(self.FAILURE_SCREENSHOT)
        except Exception as error:  # the screenshot must not hide the failure it illustrates
            print(f"no failure screenshot: {error}")

    def save_screenshot(self, name, live=False):
        """Waits for the page's finite animations (a toast sliding in, say) and two frames, saves the
        window as `name` among the artifacts, returns its size. On a `live` screen, whose transitions
        start again with every value that arrives, only keyframe animations are waited for."""
        self.session.wait_for(
            f"const live = {json.dumps(live)};"
            "return document.getAnimations().every((a) => a.playState !== 'running' || "
            "a.effect.getTiming().iterations === Infinity || (live && a instanceof CSSTransition))", timeout=5)
        self.session.execute_async(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        answer = self.invoke("__test_window_png")
        self.assertTrue(answer["ok"], answer)
        png = base64.b64decode(answer["value"])
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        with open(os.path.join(self.ARTIFACTS, name), "wb") as picture:
            picture.write(png)
        return int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")

    def close_and_wait_for_exit(self):
        pid = self.invoke("__test_window_info")["value"]["pid"]
        try:
            # A moment's delay lets the answer to this script go out before the view closes.
            self.session.execute("setTimeout(() => window.close(), 100)")
        except WebDriverError:
            pass  # the view closed before WebDriver had the answer; the exit below is what counts
        deadline = time.monotonic() + 20
        while process_alive(pid):
            if time.monotonic() > deadline:
                self.fail(f"the app (pid {pid}) still runs after its view closed")
            time.sleep(0.1)


# The exit status of a script that skipped itself (CTest's SKIP_RETURN_CODE for these tests).
SKIPPED = 77


def parse_options(with_page, extra=()):
    """--app and --artifacts, --page when the tests serve the test page, and the `extra` options a
    script needs (all required); the rest goes to unittest."""
    # The build's test list can tell a script that it cannot mean anything here, with the reason.
    if reason := os.environ.get("OSTRELLE_E2E_SKIP"):
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts", required=True)
    if with_page:
        parser.add_argument("--page", required=True)
    for option in extra:
        parser.add_argument(option, required=True)
    options, rest = parser.parse_known_args()
    os.makedirs(options.artifacts, exist_ok=True)
    return options, [sys.argv[0], "-v", *rest]
