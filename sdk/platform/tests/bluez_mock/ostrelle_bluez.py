"""A python-dbusmock template for org.bluez (BlueZ 5.66) in front of the headset simulator.

    OSTRELLE_SIM_DIR=<simulator folder> DBUS_SYSTEM_BUS_ADDRESS=<bus> \\
        /usr/bin/python3 -m dbusmock --system --template <this file> [-l <log file>]

OSTRELLE_BLUEZ_MOCK_WAIT_MS bounds every wait on the headset (default 30000): a call still unanswered then
fails with org.bluez.Error.Failed.

Objects: the ObjectManager at "/", /org/bluez (AgentManager1, ProfileManager1), the adapter
/org/bluez/hci0 (Adapter1) and one Device1 per headset of the simulator's list at
/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF; a connected Bluetooth LE headset adds its GattService1
(.../serviceXXXX) and GattCharacteristic1 (.../serviceXXXX/charYYYY) objects, XXXX and YYYY its handles.
The control interface com.ostrelle.BluezMock on "/" lets tests change what a real system would change
(the device list, the adapter, rfkill) and read what the mock recorded.
"""
import os
import sys

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# pylint: disable=wrong-import-position
import ostrelle_bluez_objects as objects  # noqa: E402
import ostrelle_bluez_simulator as simulator  # noqa: E402

BUS_NAME = "org.bluez"
MAIN_OBJ = "/"
MAIN_IFACE = "com.ostrelle.BluezMock"
SYSTEM_BUS = True
IS_OBJECT_MANAGER = False

OBJECT_MANAGER_IFACE = "org.freedesktop.DBus.ObjectManager"
ADAPTER_PATH = "/org/bluez/hci0"
DEFAULT_WAIT_MS = 30000


class Bluetoothd:
    """The daemon's state: what is exported, the adapter, the devices, and the switches tests set."""

    def __init__(self, mock, simulator_folder, wait_ms):
        self._mock = mock
        self.bus_name = mock.bus_name
        self._connection = mock.bus_name.get_bus()
        self.simulator_folder = simulator_folder
        self.wait_ms = wait_ms
        self.blocked = False
        self.last_write_types = {}  # characteristic path -> the "type" option of its last WriteValue
        self._resolve_services = {}  # address -> False for headsets whose services never resolve
        self._exported = {}  # path -> object, in the order exported
        self.adapter = None
        self.devices = {}  # address -> Device
        self.export(objects.Manager(self))

    def log(self, text):
        self._mock.log(text)

    def emit(self, path, interface, member, signature, *args):
        message = dbus.lowlevel.SignalMessage(path, interface, member)
        message.append(*args, signature=signature)
        self._connection.send_message(message)

    def export(self, obj):
        self._exported[str(obj.path)] = obj
        self.emit("/", OBJECT_MANAGER_IFACE, "InterfacesAdded", "oa{sa{sv}}", obj.path, obj.interfaces())

    def unexport(self, obj):
        self._exported.pop(str(obj.path), None)
        names = dbus.Array(list(obj.interfaces().keys()), signature="s")
        self.emit("/", OBJECT_MANAGER_IFACE, "InterfacesRemoved", "oas", obj.path, names)
        obj.remove_from_connection()

    def managed_objects(self):
        return dbus.Dictionary({path: obj.interfaces() for path, obj in self._exported.items()},
                               signature="oa{sa{sv}}")

    def adapter_powered(self):
        return self.adapter is not None and self.adapter.powered

    def resolves_services(self, address):
        return self._resolve_services.get(address.upper(), True)

    def set_resolve_services(self, address, resolve):
        self._resolve_services[address.upper()] = resolve

    def device(self, address):
        found = self.devices.get(address.upper())
        if found is None:
            raise objects.invalid_args(f"no device {address}")
        return found

    def disconnect_all(self):
        for device in self.devices.values():
            device.end_link()

    # The simulator's list.
    def refresh(self):
        """Adds the simulator's new headsets, removes those gone, mirrors names and flags of the others."""
        if self.adapter is None:
            return
        records = simulator.list_devices(self.simulator_folder)
        seen = set()
        for record in records:
            address = record["address"].upper()
            seen.add(address)
            if address in self.devices:
                self.devices[address].mirror(record)
            else:
                device = objects.Device(self, ADAPTER_PATH, record)
                self.devices[address] = device
                self.export(device)
        for address in [a for a in self.devices if a not in seen]:
            self.remove_device(address)

    def remove_device(self, address):
        device = self.devices.pop(address)
        device.end_link()
        self.unexport(device)

    def remove_device_at(self, path):
        for address, device in self.devices.items():
            if device.path == path:
                self.remove_device(address)
                return True
        return False

    # The adapter.
    def add_adapter(self):
        if self.adapter is not None:
            return
        self.adapter = objects.Adapter(self, ADAPTER_PATH, powered=not self.blocked)
        self.export(self.adapter)
        try:
            self.refresh()
        except simulator.SimulatorUnavailable as error:
            self.log(f"no headsets: {error}")

    def remove_adapter(self):
        if self.adapter is None:
            return
        for address in list(self.devices):
            self.remove_device(address)
        adapter, self.adapter = self.adapter, None
        self.unexport(adapter)

    def set_blocked(self, blocked):
        self.blocked = blocked
        if self.adapter is not None:
            if blocked:
                self.adapter.set_powered(False)
            else:
                self.adapter.update({"PowerState": dbus.String(self.adapter.power_state(False, False))})


def load(mock, parameters):
    folder = parameters.get("simulator_folder") or os.environ.get("OSTRELLE_SIM_DIR", "")
    wait_ms = int(parameters.get("wait_ms") or os.environ.get("OSTRELLE_BLUEZ_MOCK_WAIT_MS") or DEFAULT_WAIT_MS)
    mock.bluetoothd = Bluetoothd(mock, folder, wait_ms)
    mock.bluetoothd.add_adapter()


# Methods of "/" (python-dbusmock adds them to its main object; the first argument is that object).
@dbus.service.method(OBJECT_MANAGER_IFACE, in_signature="", out_signature="a{oa{sa{sv}}}")
def GetManagedObjects(mock):
    return mock.bluetoothd.managed_objects()


@dbus.service.method(MAIN_IFACE, in_signature="", out_signature="")
def Refresh(mock):
    """Reads the simulator's list again."""
    try:
        mock.bluetoothd.refresh()
    except simulator.SimulatorUnavailable as error:
        raise objects.bluez_error("Failed", str(error)) from error


@dbus.service.method(MAIN_IFACE, in_signature="sb", out_signature="")
def SetResolveServices(mock, address, resolve):
    """False: Connect sets Connected but services are never resolved (from the next Connect on)."""
    mock.bluetoothd.set_resolve_services(str(address), bool(resolve))


@dbus.service.method(MAIN_IFACE, in_signature="sb", out_signature="")
def SetPaired(mock, address, paired):
    """Paired and Bonded as bluetoothd shows them; the simulated headset's own state stays as it is."""
    mock.bluetoothd.device(str(address)).set_paired(bool(paired))


@dbus.service.method(MAIN_IFACE, in_signature="", out_signature="")
def RemoveAdapter(mock):
    mock.bluetoothd.remove_adapter()


@dbus.service.method(MAIN_IFACE, in_signature="", out_signature="")
def AddAdapter(mock):
    mock.bluetoothd.add_adapter()


@dbus.service.method(MAIN_IFACE, in_signature="b", out_signature="")
def SetBlocked(mock, blocked):
    """rfkill: blocked switches the adapter off and makes Set(Powered, true) fail with Error.Blocked."""
    mock.bluetoothd.set_blocked(bool(blocked))


@dbus.service.method(MAIN_IFACE, in_signature="o", out_signature="s")
def GetLastWriteType(mock, characteristic):
    """The "type" option of the characteristic's last WriteValue ("" when none was given or no write came)."""
    return mock.bluetoothd.last_write_types.get(str(characteristic), "")
