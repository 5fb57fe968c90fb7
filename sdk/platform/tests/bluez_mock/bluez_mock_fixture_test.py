"""bluez_mock.py as the end-to-end tests use it: the bus and the mocked bluetoothd come up in front of an
`ostrelle-headset-sim` process, the control calls work, bluetoothd leaves and comes back, and closing leaves no
process and no folder behind.

    python3 bluez_mock_fixture_test.py --sim <ostrelle-headset-sim>
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from bluez_mock import BluezCallError, BluezMockBus, device_path

SIMULATOR = None
MAIN_MODEL = "02:0E:57:00:00:01"  # the default main model, over Bluetooth LE here


class HeadsetSimulator:
    def __init__(self, executable):
        self.folder = tempfile.mkdtemp(prefix="ostrelle-sim-")
        self.process = subprocess.Popen([executable, "--socket-dir", self.folder], stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        if first.strip() != f"OSTRELLE_SIM_DIR={self.folder}":
            self.stop()
            raise RuntimeError(f"the simulator did not start: {first!r}")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class PythonFixture(unittest.TestCase):
    def setUp(self):
        self.simulator = HeadsetSimulator(SIMULATOR)
        self.addCleanup(self.simulator.stop)

    def test_the_mock_serves_the_simulators_headsets_until_closed(self):
        bluez = BluezMockBus(self.simulator.folder)
        processes = [bluez._bus, bluez._mock]  # pylint: disable=protected-access
        try:
            listed = bluez.call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")
            self.assertIn(device_path(MAIN_MODEL), listed)

            characteristic = device_path(MAIN_MODEL) + "/service0014/char0015"
            bluez.call(device_path(MAIN_MODEL), "org.bluez.Device1", "Connect")
            self.assertEqual(bluez.last_write_type(characteristic), "")  # dbus-send cannot give WriteValue's a{sv}
            with self.assertRaises(BluezCallError) as raised:
                bluez.call(device_path(MAIN_MODEL), "org.bluez.Device1", "Pair")
            self.assertEqual(raised.exception.name, "org.bluez.Error.AlreadyExists")

            bluez.stop_bluetoothd()
            with self.assertRaises(BluezCallError) as raised:
                bluez.refresh()
            self.assertEqual(raised.exception.name, "org.freedesktop.DBus.Error.ServiceUnknown")
            bluez.start_bluetoothd()
            processes.append(bluez._mock)  # pylint: disable=protected-access
            bluez.set_blocked(True)
            self.assertIn("boolean false", bluez.call("/org/bluez/hci0", "org.freedesktop.DBus.Properties", "Get",
                                                      "string:org.bluez.Adapter1", "string:Powered"))
        finally:
            bluez.close()
        self.assertTrue(all(process.poll() is not None for process in processes))
        self.assertFalse(os.path.exists(bluez.folder))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    options, rest = parser.parse_known_args()
    SIMULATOR = options.sim
    unittest.main(argv=[sys.argv[0], "-v", *rest])
