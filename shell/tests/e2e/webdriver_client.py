"""A small W3C WebDriver client over HTTP (standard library only), enough for the shell's tests.

Every request has a time-out: WebKitWebDriver's POST /session never answers when the app it
starts dies, and a test must fail rather than hang.
"""
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

from process_stop import stop_process


class WebDriverError(RuntimeError):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriverServer:
    """Runs WebKitWebDriver on a loopback port; its output (and the app's) goes to `log_file`. With
    `target`, the address ("127.0.0.1:port") of a running app's inspector server, its sessions drive
    that app instead of starting one."""

    def __init__(self, log_file, executable="WebKitWebDriver", target=None):
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.process = subprocess.Popen(
            [executable, f"--port={self.port}", "--host=127.0.0.1", *([f"--target={target}"] if target else [])],
            stdout=log_file, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                _request(self.url, "GET", "/status", timeout=2)
                return
            except (OSError, WebDriverError):
                if self.process.poll() is not None:
                    raise WebDriverError("WebKitWebDriver ended before it answered")
                time.sleep(0.1)
        self.stop()
        raise WebDriverError("WebKitWebDriver did not answer /status")

    def stop(self):
        # The app the server started is its child: a session that could not be closed (an app that
        # hangs or failed a test) would leave it running once the server has gone.
        started = _descendants(self.process.pid)
        if self.process.poll() is None:
            stop_process(self.process)
        for pid, start_time in started:
            if _start_time(pid) != start_time:
                continue  # ended already; the number may belong to another process by now
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def _start_time(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def _descendants(pid):
    """The processes below `pid` with their start times, read from /proc."""
    found, pending = [], [pid]
    while pending:
        parent = pending.pop()
        for task in os.listdir(f"/proc/{parent}/task") if os.path.isdir(f"/proc/{parent}/task") else []:
            try:
                with open(f"/proc/{parent}/task/{task}/children") as listed:
                    children = [int(child) for child in listed.read().split()]
            except OSError:
                continue
            found.extend((child, _start_time(child)) for child in children)
            pending.extend(children)
    return found


def _request(base, method, path, body=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            answer = json.loads(response.read() or b"{}")
    except urllib.error.HTTPError as error:
        answer = json.loads(error.read() or b"{}")
        value = answer.get("value", {})
        raise WebDriverError(f"{method} {path}: {value.get('error')}: {value.get('message')}") from None
    return answer.get("value")


class Session:
    """A session that starts `binary` with `args`, or, with no binary, drives the server's target."""

    def __init__(self, server, binary=None, args=(), timeout=30):
        self.base = server.url
        options = {"binary": binary, "args": list(args)} if binary else {}
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}}
        value = _request(self.base, "POST", "/session", capabilities, timeout=timeout)
        self.path = f"/session/{value['sessionId']}"
        self.capabilities = value["capabilities"]

    def call(self, method, path="", body=None, timeout=30):
        return _request(self.base, method, self.path + path, body, timeout)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, script, timeout=15, interval=0.1):
        """Polls `script` (a sync script body) until it returns a truthy value, which it returns."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(interval)

    def url(self):
        return self.call("GET", "/url")

    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def find(self, css):
        """The id of the first element `css` selects; WebDriverError when there is none."""
        return self.call("POST", "/element", {"using": "css selector", "value": css})[self.ELEMENT]

    def click(self, css):
        self.click_element(self.find(css))

    def element_id(self, element):
        """The id of an element given as its id (from find) or as the reference a script returned."""
        return element[self.ELEMENT] if isinstance(element, dict) else element

    def click_element(self, element):
        """A real click on an element (its id, or the reference a script returned), as a pointer would."""
        self.call("POST", f"/element/{self.element_id(element)}/click", {})

    def hover(self, element):
        """Moves the pointer to the middle of an element (its id or reference), so hover styles and
        handlers apply."""
        self.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0,
                         "origin": {self.ELEMENT: self.element_id(element)}, "x": 0, "y": 0}]}]})

    def type_into(self, element, text):
        """Empties a text field with the keyboard, as a user would (so the page sees every edit), and
        types `text` into it."""
        length = len(self.execute("return arguments[0].value", {self.ELEMENT: element}))
        self.call("POST", f"/element/{element}/value", {"text": "\ue010" + "\ue003" * length + text})  # End, Backspace

    def element_of(self, script, *args):
        """The id of the element a sync script returns, or None when it returns nothing."""
        value = self.execute(script, *args)
        return value[self.ELEMENT] if value else None

    def text(self, css):
        return self.call("GET", f"/element/{self.find(css)}/text")

    def navigate(self, url):
        return self.call("POST", "/url", {"url": url})

    def window_rect(self):
        return self.call("GET", "/window/rect")

    def close(self):
        try:
            self.call("DELETE", timeout=15)
        except (OSError, WebDriverError):
            pass
