"""A private "system" bus with the mocked bluetoothd on it, in front of a running headset simulator, for the
Python end-to-end tests (the C++ tests use bluez_mock_bus.hpp the same way).

    with BluezMockBus(simulator_folder) as bluez:
        env = bluez.app_environment(env, shim="<path of libostrelle_rfcomm_shim.so>")
        ... start the application with env ...
        bluez.stop_bluetoothd()      # org.bluez leaves the bus
        bluez.start_bluetoothd()     # and comes back

Needs no D-Bus module in the Python that runs it: the processes are /usr/bin/dbus-daemon and Debian's
/usr/bin/python3 (which has python3-dbusmock), the control calls go through dbus-send. Both processes end with
the process that started them (parent-death signal), also when a test dies.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
DBUS_DAEMON = shutil.which("dbus-daemon") or "/usr/bin/dbus-daemon"
CONTROL = "com.ostrelle.BluezMock"
ADAPTER_PATH = "/org/bluez/hci0"
START_LIMIT = 30
STOP_LIMIT = 10
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def device_path(address):
    """/org/bluez/hci0/dev_02_0E_57_00_00_01 for 02:0E:57:00:00:01."""
    return f"{ADAPTER_PATH}/dev_{address.upper().replace(':', '_')}"


class BluezCallError(Exception):
    def __init__(self, name, message):
        super().__init__(f"{name}: {message}")
        self.name = name


class BluezMockBus:
    def __init__(self, simulator_folder, headset_wait_ms=30000):
        self.simulator_folder = simulator_folder
        self.headset_wait_ms = headset_wait_ms
        self.folder = tempfile.mkdtemp(prefix="ostrelle-bluez-")
        self.address = None
        self._bus = None
        self._mock = None
        try:
            self._start_bus()
            self.start_bluetoothd()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _child_environment(self, extra):
        env = {name: value for name, value in os.environ.items()
               if name not in ("LD_PRELOAD", "PYTHONHOME", "PYTHONPATH")}
        env.update(extra)
        return env

    def _start_bus(self):
        with open(os.path.join(self.folder, "bus.log"), "ab") as errors:
            self._bus = subprocess.Popen(
                [DBUS_DAEMON, f"--config-file={HERE}/system_bus.conf",
                 f"--address=unix:path={self.folder}/system_bus_socket", "--nofork", "--print-address=1"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors, env=self._child_environment({}),
                preexec_fn=_die_with_parent)
        line = self._bus.stdout.readline().decode().strip()
        self._bus.stdout.close()
        if not line:
            raise RuntimeError(f"dbus-daemon did not start: {self._read('bus.log')}")
        self.address = line

    def start_bluetoothd(self):
        """Starts the mock and returns once org.bluez answers."""
        if self._mock is not None:
            return
        with open(os.path.join(self.folder, "bluetoothd.log"), "ab") as output:
            self._mock = subprocess.Popen(
                [PYTHON, "-m", "dbusmock", "--system", "--template", f"{HERE}/ostrelle_bluez.py"],
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent,
                env=self._child_environment({"OSTRELLE_SIM_DIR": self.simulator_folder,
                                             "DBUS_SYSTEM_BUS_ADDRESS": self.address,
                                             "OSTRELLE_BLUEZ_MOCK_WAIT_MS": str(self.headset_wait_ms),
                                             "PYTHONUNBUFFERED": "1", "PYTHONDONTWRITEBYTECODE": "1"}))
        deadline = time.monotonic() + START_LIMIT
        while not self._name_has_owner():
            if self._mock.poll() is not None:
                self._mock = None
                raise RuntimeError(f"the mocked bluetoothd ended at its start:\n{self.bluetoothd_log()}")
            if time.monotonic() > deadline:
                self._stop(self._mock)
                self._mock = None
                raise RuntimeError(f"org.bluez did not appear on the bus:\n{self.bluetoothd_log()}")
            time.sleep(0.01)
        # Answered once the template has loaded: the adapter and the headsets are there from now on.
        self.call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")

    def stop_bluetoothd(self):
        """Ends the mock; org.bluez has left the bus when this returns."""
        if self._mock is None:
            return
        self._stop(self._mock)
        self._mock = None
        deadline = time.monotonic() + STOP_LIMIT
        while self._name_has_owner():
            if time.monotonic() > deadline:
                raise RuntimeError("org.bluez stays on the bus after bluetoothd ended")
            time.sleep(0.01)

    def close(self):
        if self._mock is not None:
            self._stop(self._mock)
            self._mock = None
        if self._bus is not None:
            self._stop(self._bus)
            self._bus = None
        shutil.rmtree(self.folder, ignore_errors=True)

    @staticmethod
    def _stop(process):
        process.terminate()
        try:
            process.wait(timeout=STOP_LIMIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def _read(self, name):
        try:
            with open(os.path.join(self.folder, name), errors="replace") as text:
                return text.read()
        except FileNotFoundError:
            return ""

    def bluetoothd_log(self):
        return self._read("bluetoothd.log")

    def app_environment(self, env, shim=None):
        """A copy of env for an application that uses the BlueZ backend against this bus; with shim (the path of
        the ostrelle_rfcomm_shim library), its RFCOMM sockets reach the simulator too."""
        result = dict(env)
        result["OSTRELLE_BLUETOOTH"] = "bluez"
        result["DBUS_SYSTEM_BUS_ADDRESS"] = self.address
        result["OSTRELLE_SIM_DIR"] = self.simulator_folder  # where the shim finds the channels
        if shim:
            result["LD_PRELOAD"] = " ".join(filter(None, [shim, result.get("LD_PRELOAD")]))
            # A sanitized application refuses a preload ahead of its sanitizer's runtime unless told not to.
            result["ASAN_OPTIONS"] = ":".join(filter(None, [result.get("ASAN_OPTIONS"),
                                                            "verify_asan_link_order=0"]))
        return result

    # D-Bus calls, through dbus-send. Arguments in its notation: "string:02:0E:...", "boolean:true", "objpath:/...".
    def call(self, path, interface, method, *arguments, destination="org.bluez", timeout_ms=20000):
        """The reply's text as dbus-send prints it; raises BluezCallError with the D-Bus error name."""
        done = subprocess.run(
            ["dbus-send", f"--bus={self.address}", "--print-reply", f"--reply-timeout={timeout_ms}",
             f"--dest={destination}", path, f"{interface}.{method}", *arguments],
            capture_output=True, text=True, timeout=timeout_ms / 1000 + 10)
        if done.returncode != 0:
            # "Error org.bluez.Error.Failed: Not connected"
            text = done.stderr.strip()
            name, _, message = text.removeprefix("Error ").partition(": ")
            raise BluezCallError(name, message)
        return done.stdout

    def _name_has_owner(self):
        reply = self.call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "string:org.bluez",
                          destination="org.freedesktop.DBus")
        return "boolean true" in reply

    def _control(self, method, *arguments):
        return self.call("/", CONTROL, method, *arguments)

    def refresh(self):
        self._control("Refresh")

    def set_resolve_services(self, address, resolve):
        self._control("SetResolveServices", f"string:{address}", f"boolean:{str(bool(resolve)).lower()}")

    def set_paired(self, address, paired):
        self._control("SetPaired", f"string:{address}", f"boolean:{str(bool(paired)).lower()}")

    def remove_adapter(self):
        self._control("RemoveAdapter")

    def add_adapter(self):
        self._control("AddAdapter")

    def set_blocked(self, blocked):
        self._control("SetBlocked", f"boolean:{str(bool(blocked)).lower()}")

    def last_write_type(self, characteristic_path):
        reply = self._control("GetLastWriteType", f"objpath:{characteristic_path}")
        return reply.strip().splitlines()[-1].strip().removeprefix("string ").strip('"')
