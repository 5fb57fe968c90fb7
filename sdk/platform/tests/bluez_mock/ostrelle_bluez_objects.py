"""The objects of the mocked bluetoothd: the manager, the adapter, devices mirrored from the simulator and
the GATT services and characteristics of a connected Bluetooth LE headset, with BlueZ 5.66's interfaces,
properties, signals and error names.

`daemon` (ostrelle_bluez.Bluetoothd) exports and removes objects, emits signals and says whether the
adapter is powered. Methods that wait for the headset (Connect, Pair, WriteValue, StartNotify, StopNotify)
answer asynchronously from the GLib main loop, so the loop stays free for every other call meanwhile.
"""
import os
import struct

import dbus
import dbus.service

import ostrelle_bluez_link as gatt_link

PROPERTIES_IFACE = "org.freedesktop.DBus.Properties"
INTROSPECTABLE_IFACE = "org.freedesktop.DBus.Introspectable"
AGENT_MANAGER_IFACE = "org.bluez.AgentManager1"
PROFILE_MANAGER_IFACE = "org.bluez.ProfileManager1"
ADAPTER_IFACE = "org.bluez.Adapter1"
DEVICE_IFACE = "org.bluez.Device1"
SERVICE_IFACE = "org.bluez.GattService1"
CHARACTERISTIC_IFACE = "org.bluez.GattCharacteristic1"

# The platform error the simulator's link answers for a write that needs an encrypted link.
INSUFFICIENT_ENCRYPTION = 0x8065000F
GATT_SUCCESS, GATT_UNREACHABLE, GATT_PROTOCOL_ERROR, GATT_ACCESS_DENIED = 0, 1, 2, 3
PAIRING_PAIRED, PAIRING_ALREADY_PAIRED = 0, 3

# Property bits of the link's characteristic entries, in the order BlueZ lists the flags.
CHARACTERISTIC_FLAGS = ((0x01, "broadcast"), (0x02, "read"), (0x04, "write-without-response"), (0x08, "write"),
                        (0x10, "notify"), (0x20, "indicate"), (0x40, "authenticated-signed-writes"),
                        (0x80, "extended-properties"))


def bluez_error(name, text):
    return dbus.exceptions.DBusException(text, name="org.bluez.Error." + name)


def invalid_args(text):
    return dbus.exceptions.DBusException(text, name="org.freedesktop.DBus.Error.InvalidArgs")


def not_connected():
    return bluez_error("Failed", "Not connected")


def link_failure(exception):
    """What a method answers when its request to the headset got no response."""
    if isinstance(exception, gatt_link.LinkTimedOut):
        return bluez_error("Failed", "Operation timed out")
    return not_connected()


def att_failure(error_code, body):
    """None when a write or descriptor write succeeded, else the error bluetoothd answers for it."""
    if error_code == INSUFFICIENT_ENCRYPTION:
        return bluez_error("NotPermitted", "Not paired")
    status = body[0] if body and error_code == 0 else GATT_PROTOCOL_ERROR
    if status == GATT_SUCCESS:
        return None
    if status == GATT_UNREACHABLE:
        return not_connected()
    if status == GATT_ACCESS_DENIED:
        return bluez_error("NotAuthorized", "Operation Not Authorized")
    return bluez_error("Failed", "Operation failed with ATT error: 0x0e")


def uuid_text(raw):
    text = bytes(raw).hex()
    return f"{text[0:8]}-{text[8:12]}-{text[12:16]}-{text[16:20]}-{text[20:32]}"


def flags_of(properties):
    return [name for bit, name in CHARACTERISTIC_FLAGS if properties & bit]


def byte_array(value):
    return dbus.Array([dbus.Byte(b) for b in value], signature="y")


def string_array(values=()):
    return dbus.Array([dbus.String(v) for v in values], signature="s")


def empty_properties():
    return dbus.Dictionary({}, signature="sv")


class BluezObject(dbus.service.Object):
    """An object with one org.bluez interface, its properties (Get, GetAll, Set) and PropertiesChanged."""

    # python-dbusmock replaces dbus-python's method lookup with one that reads these two first; empty, they
    # send every call to the methods declared below.
    methods = {}
    interface = None

    def __init__(self, daemon, path, interface_name, properties, writable=()):
        dbus.service.Object.__init__(self, daemon.bus_name, path)
        self.daemon = daemon
        self.path = dbus.ObjectPath(path)
        self.interface_name = interface_name
        self.properties = dict(properties)
        self._writable = set(writable)

    def _message_cb(self, connection, message):
        # bluetoothd refuses a call whose arguments are not of the method's types; dbus-python would take it.
        if isinstance(message, dbus.lowlevel.MethodCallMessage):
            try:
                _, declared = dbus.service._method_lookup(  # pylint: disable=protected-access
                    self, message.get_member(), message.get_interface())
            except dbus.exceptions.UnknownMethodException:
                declared = None
            if declared is not None and (message.get_signature() or "") != (declared._dbus_in_signature or ""):
                connection.send_message(dbus.lowlevel.ErrorMessage(
                    message, "org.freedesktop.DBus.Error.InvalidArgs", "Invalid arguments in method call"))
                return
        super()._message_cb(connection, message)

    def interfaces(self):
        """The object's interfaces and properties, as GetManagedObjects and InterfacesAdded give them."""
        return dbus.Dictionary({
            INTROSPECTABLE_IFACE: empty_properties(),
            self.interface_name: dbus.Dictionary(self.properties, signature="sv"),
            PROPERTIES_IFACE: empty_properties(),
        }, signature="sa{sv}")

    def update(self, changes, always=False):
        """Sets properties and emits one PropertiesChanged with those that changed (all of them: always)."""
        changed = {name: value for name, value in changes.items()
                   if always or name not in self.properties or self.properties[name] != value}
        if not changed:
            return
        self.properties.update(changed)
        self.daemon.emit(self.path, PROPERTIES_IFACE, "PropertiesChanged", "sa{sv}as",
                         self.interface_name, dbus.Dictionary(changed, signature="sv"), string_array())

    def set_property(self, name, value):
        """Set on a writable property; subclasses check values that need it."""
        self.update({name: value})

    def _own_interface(self, interface_name):
        if interface_name != self.interface_name:
            raise invalid_args(f"No such interface '{interface_name}'")

    @dbus.service.method(PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface_name, name):
        self._own_interface(interface_name)
        if name not in self.properties:
            raise invalid_args(f"No such property '{name}'")
        return self.properties[name]

    @dbus.service.method(PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface_name):
        self._own_interface(interface_name)
        return dbus.Dictionary(self.properties, signature="sv")

    @dbus.service.method(PROPERTIES_IFACE, in_signature="ssv", out_signature="")
    def Set(self, interface_name, name, value):
        self._own_interface(interface_name)
        if name not in self.properties:
            raise invalid_args(f"No such property '{name}'")
        if name not in self._writable:
            raise dbus.exceptions.DBusException("Property is read-only",
                                                name="org.freedesktop.DBus.Error.PropertyReadOnly")
        self.set_property(name, value)


class Manager(BluezObject):
    """/org/bluez: agents and profiles are taken and kept, nothing more."""

    def __init__(self, daemon):
        super().__init__(daemon, "/org/bluez", AGENT_MANAGER_IFACE, {})
        self.agents = []
        self.profiles = []

    def interfaces(self):
        result = super().interfaces()
        result[PROFILE_MANAGER_IFACE] = empty_properties()
        return result

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature="os", out_signature="")
    def RegisterAgent(self, agent, _capability):
        if agent in self.agents:
            raise bluez_error("AlreadyExists", "Already Exists")
        self.agents.append(agent)

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature="o", out_signature="")
    def UnregisterAgent(self, agent):
        if agent not in self.agents:
            raise bluez_error("DoesNotExist", "Does Not Exist")
        self.agents.remove(agent)

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature="o", out_signature="")
    def RequestDefaultAgent(self, agent):
        if agent not in self.agents:
            raise bluez_error("DoesNotExist", "Does Not Exist")

    @dbus.service.method(PROFILE_MANAGER_IFACE, in_signature="osa{sv}", out_signature="")
    def RegisterProfile(self, profile, _uuid, _options):
        if profile in self.profiles:
            raise bluez_error("AlreadyExists", "Already Exists")
        self.profiles.append(profile)

    @dbus.service.method(PROFILE_MANAGER_IFACE, in_signature="o", out_signature="")
    def UnregisterProfile(self, profile):
        if profile not in self.profiles:
            raise bluez_error("DoesNotExist", "Does Not Exist")
        self.profiles.remove(profile)


class Adapter(BluezObject):
    ADDRESS = "02:0E:57:FF:00:01"

    def __init__(self, daemon, path, powered):
        super().__init__(daemon, path, ADAPTER_IFACE, {
            "Address": dbus.String(self.ADDRESS),
            "AddressType": dbus.String("public"),
            "Name": dbus.String("ostrelle-test"),
            "Alias": dbus.String("ostrelle-test"),
            "Class": dbus.UInt32(0),
            "Powered": dbus.Boolean(powered),
            "PowerState": dbus.String(self.power_state(powered, daemon.blocked)),
            "Discoverable": dbus.Boolean(False),
            "DiscoverableTimeout": dbus.UInt32(180),
            "Pairable": dbus.Boolean(True),
            "PairableTimeout": dbus.UInt32(0),
            "Discovering": dbus.Boolean(False),
            "UUIDs": string_array(),
            "Roles": string_array(["central", "peripheral"]),
        }, writable=("Powered", "Alias", "Discoverable", "Pairable"))
        self.discovery_filter = {}

    @property
    def powered(self):
        return bool(self.properties["Powered"])

    @staticmethod
    def power_state(powered, blocked):
        if blocked:
            return "off-blocked"
        return "on" if powered else "off"

    def set_property(self, name, value):
        if name == "Powered":
            self.set_powered(bool(value))
        else:
            super().set_property(name, value)

    def set_powered(self, powered):
        if powered and self.daemon.blocked:
            raise bluez_error("Blocked", "Blocked through rfkill")
        if not powered:
            # Switching the radio off ends every link and any discovery.
            self.daemon.disconnect_all()
            self.update({"Discovering": dbus.Boolean(False)})
        self.update({"Powered": dbus.Boolean(powered),
                     "PowerState": dbus.String(self.power_state(powered, self.daemon.blocked))})

    @dbus.service.method(ADAPTER_IFACE, in_signature="", out_signature="")
    def StartDiscovery(self):
        if not self.powered:
            raise bluez_error("NotReady", "Resource Not Ready")
        self.update({"Discovering": dbus.Boolean(True)})

    @dbus.service.method(ADAPTER_IFACE, in_signature="", out_signature="")
    def StopDiscovery(self):
        if not self.powered:
            raise bluez_error("NotReady", "Resource Not Ready")
        if not self.properties["Discovering"]:
            raise bluez_error("Failed", "No discovery started")
        self.update({"Discovering": dbus.Boolean(False)})

    @dbus.service.method(ADAPTER_IFACE, in_signature="a{sv}", out_signature="")
    def SetDiscoveryFilter(self, discovery_filter):
        self.discovery_filter = dict(discovery_filter)

    @dbus.service.method(ADAPTER_IFACE, in_signature="", out_signature="as")
    def GetDiscoveryFilters(self):
        return string_array(["UUIDs", "RSSI", "Pathloss", "Transport", "DuplicateData", "Discoverable", "Pattern"])

    @dbus.service.method(ADAPTER_IFACE, in_signature="o", out_signature="")
    def RemoveDevice(self, device):
        if not self.daemon.remove_device_at(device):
            raise bluez_error("DoesNotExist", "Does Not Exist")


def device_path(adapter_path, address):
    return adapter_path + "/dev_" + address.replace(":", "_")


def name_of(record):
    """The name as bluetoothd shows it: valid UTF-8 always, invalid bytes replaced."""
    return bytes(record.get("name_bytes", [])).decode("utf-8", "replace")


class Device(BluezObject):
    """A headset of the simulator's list. Over Bluetooth LE, Connect opens its GATT link, discovers the
    services and characteristics and exports them; the link's end (Disconnect, the headset, the radio)
    removes them again."""

    def __init__(self, daemon, adapter_path, record):
        address = record["address"].upper()
        name = name_of(record)
        properties = {
            "Address": dbus.String(address),
            "AddressType": dbus.String("public"),
            "Alias": dbus.String(name or address.replace(":", "-")),
            "Paired": dbus.Boolean(record.get("paired", True)),
            "Bonded": dbus.Boolean(record.get("paired", True)),
            "Trusted": dbus.Boolean(True),
            "Blocked": dbus.Boolean(False),
            "LegacyPairing": dbus.Boolean(False),
            "Connected": dbus.Boolean(record.get("os_connected", False)),
            "ServicesResolved": dbus.Boolean(False),
            "UUIDs": string_array(),
            "Adapter": dbus.ObjectPath(adapter_path),
        }
        if name:
            properties["Name"] = dbus.String(name)
        super().__init__(daemon, device_path(adapter_path, address), DEVICE_IFACE, properties,
                         writable=("Trusted", "Blocked"))
        self.address = address
        self.record = record
        self.link = None
        self.services = []  # GattService objects in handle order
        self.characteristics = {}  # handle -> GattCharacteristic
        self._cancel_open = None
        self._connecting = None  # (reply, error) of the Connect in progress
        self._pairing = False

    # The simulator's list, read again.
    def mirror(self, record):
        previous, self.record = self.record, record
        changes = {}
        name = name_of(record)
        if name and name != name_of(previous):
            changes["Name"] = dbus.String(name)
            changes["Alias"] = dbus.String(name)
        # A flag the simulator changed wins; one it kept leaves what happened here since (a Disconnect, a Pair).
        if record.get("os_connected") != previous.get("os_connected") and self.link is None:
            changes["Connected"] = dbus.Boolean(record.get("os_connected", False))
        if record.get("paired", True) != previous.get("paired", True):
            changes["Paired"] = changes["Bonded"] = dbus.Boolean(record.get("paired", True))
        self.update(changes)

    def set_paired(self, paired):
        self.update({"Paired": dbus.Boolean(paired), "Bonded": dbus.Boolean(paired)})

    # Connecting.
    @dbus.service.method(DEVICE_IFACE, in_signature="", out_signature="", async_callbacks=("reply", "error"))
    def Connect(self, reply, error):
        if not self.daemon.adapter_powered():
            raise bluez_error("NotReady", "Resource Not Ready")
        if not self.record.get("ble"):
            raise bluez_error("Failed", "br-connection-profile-unavailable")
        if self.link is not None and self.properties["ServicesResolved"]:
            reply()
            return
        if self._connecting is not None:
            raise bluez_error("InProgress", "In Progress")
        self._connecting = (reply, error)
        if self.link is not None:
            self._link_ready()
        else:
            path = gatt_link.link_socket_path(self.daemon.simulator_folder, self.address)
            cancel = gatt_link.open_link(path, self._link_opened)
            if self.link is None and self._connecting is not None:
                self._cancel_open = cancel  # still trying: a refused connect is tried again for a moment

    def _link_opened(self, sock, error_number):
        self._cancel_open = None
        if sock is None:
            self.daemon.log(f"{self.address}: GATT link not opened: {os.strerror(error_number)}")
            self._finish_connect(bluez_error("Failed", os.strerror(error_number)))
            return
        self.link = gatt_link.GattLink(sock, self.daemon.wait_ms, self._notified, self._link_lost, self.daemon.log)
        self.update({"Connected": dbus.Boolean(True)})
        self._link_ready()

    def _link_ready(self):
        if self.daemon.resolves_services(self.address):
            self._discover(self.link)
        else:
            self._finish_connect(None)

    def _finish_connect(self, failure):
        waiter, self._connecting = self._connecting, None
        if waiter is None:
            return
        if failure is None:
            waiter[0]()
        else:
            waiter[1](failure)

    def _discover(self, link):
        """Services, then the characteristics of each, one request at a time; exported once all are known.
        A failed service discovery fails Connect and leaves the link up (a later Connect discovers again);
        a service whose characteristics cannot be had is exported without them."""
        found = []  # (handle, uuid, [(handle, uuid, properties)])

        def failed(exception):
            self._finish_connect(link_failure(exception))

        def characteristics_of(index):
            if index == len(found):
                self._export_gatt(found)
                return
            handle = found[index][0]

            def answered(error_code, body):
                if error_code == 0 and len(body) >= 2 and body[0] == GATT_SUCCESS:
                    found[index][2].extend(
                        (struct.unpack_from("<H", body, offset)[0], body[offset + 2:offset + 18],
                         struct.unpack_from("<I", body, offset + 18)[0])
                        for offset in range(2, 2 + 22 * body[1], 22) if offset + 22 <= len(body))
                else:
                    self.daemon.log(f"{self.address}: no characteristics for service {handle:#06x}")
                characteristics_of(index + 1)

            link.request(gatt_link.OP_CHARACTERISTICS, struct.pack("<H", handle), answered, failed)

        def services_answered(error_code, body):
            if error_code != 0 or len(body) < 2 or body[0] != GATT_SUCCESS:
                self.daemon.log(f"{self.address}: service discovery failed")
                self._finish_connect(bluez_error("Failed", "Input/output error"))
                return
            found.extend((struct.unpack_from("<H", body, offset)[0], body[offset + 2:offset + 18], [])
                         for offset in range(2, 2 + 18 * body[1], 18) if offset + 18 <= len(body))
            characteristics_of(0)

        link.request(gatt_link.OP_SERVICES, b"", services_answered, failed)

    def _export_gatt(self, found):
        for handle, uuid, characteristics in found:
            service = GattService(self.daemon, self, handle, uuid)
            self.services.append(service)
            self.daemon.export(service)
            for char_handle, char_uuid, properties in characteristics:
                characteristic = GattCharacteristic(self.daemon, self, service, char_handle, char_uuid, properties)
                service.characteristics.append(characteristic)
                self.characteristics[char_handle] = characteristic
                self.daemon.export(characteristic)
        self.update({"ServicesResolved": dbus.Boolean(True)})
        self._finish_connect(None)

    def _notified(self, handle, value):
        characteristic = self.characteristics.get(handle)
        if characteristic is not None and characteristic.notifying:
            characteristic.update({"Value": byte_array(value)}, always=True)

    def _link_lost(self):
        self.daemon.log(f"{self.address}: the headset closed the GATT link")
        self.link = None
        self.end_link()

    def end_link(self):
        """Closes the link (pending calls fail), then ServicesResolved and Connected go false and the GATT
        objects are removed. Also for a device without a link: the system's connection ends."""
        if self._cancel_open is not None:
            self._cancel_open()
            self._cancel_open = None
        link, self.link = self.link, None
        if link is not None:
            link.close()
        self._finish_connect(bluez_error("Failed", "Connection cancelled"))
        self.update({"ServicesResolved": dbus.Boolean(False)})
        self.update({"Connected": dbus.Boolean(False)})
        self._remove_gatt()

    def _remove_gatt(self):
        services, self.services = self.services, []
        self.characteristics = {}
        for service in services:
            for characteristic in service.characteristics:
                self.daemon.unexport(characteristic)
            self.daemon.unexport(service)

    @dbus.service.method(DEVICE_IFACE, in_signature="", out_signature="")
    def Disconnect(self):
        self.end_link()

    @dbus.service.method(DEVICE_IFACE, in_signature="s", out_signature="")
    def ConnectProfile(self, _uuid):
        raise bluez_error("NotAvailable", "Operation currently not available")

    @dbus.service.method(DEVICE_IFACE, in_signature="s", out_signature="")
    def DisconnectProfile(self, _uuid):
        raise bluez_error("NotAvailable", "Operation currently not available")

    # Pairing, over the open link.
    @dbus.service.method(DEVICE_IFACE, in_signature="", out_signature="", async_callbacks=("reply", "error"))
    def Pair(self, reply, error):
        if self._pairing:
            raise bluez_error("InProgress", "In Progress")
        if self.link is None:
            raise not_connected()
        self._pairing = True

        def answered(error_code, body):
            self._pairing = False
            status = struct.unpack_from("<i", body)[0] if error_code == 0 and len(body) >= 4 else None
            if status == PAIRING_PAIRED:
                self.set_paired(True)
                reply()
            elif status == PAIRING_ALREADY_PAIRED:
                error(bluez_error("AlreadyExists", "Already Exists"))
            else:
                error(bluez_error("AuthenticationFailed", "Authentication Failed"))

        def failed(exception):
            self._pairing = False
            error(link_failure(exception))

        self.link.request(gatt_link.OP_PAIR, b"", answered, failed)

    @dbus.service.method(DEVICE_IFACE, in_signature="", out_signature="")
    def CancelPairing(self):
        if not self._pairing:
            raise bluez_error("DoesNotExist", "Does Not Exist")


class GattService(BluezObject):
    def __init__(self, daemon, device, handle, uuid):
        super().__init__(daemon, f"{device.path}/service{handle:04x}", SERVICE_IFACE, {
            "UUID": dbus.String(uuid_text(uuid)),
            "Primary": dbus.Boolean(True),
            "Device": device.path,
            "Includes": dbus.Array([], signature="o"),
        })
        self.characteristics = []


class GattCharacteristic(BluezObject):
    def __init__(self, daemon, device, service, handle, uuid, properties):
        flags = flags_of(properties)
        super().__init__(daemon, f"{service.path}/char{handle:04x}", CHARACTERISTIC_IFACE, {
            "UUID": dbus.String(uuid_text(uuid)),
            "Service": service.path,
            "Flags": string_array(flags),
            "Value": byte_array(b""),
            "Notifying": dbus.Boolean(False),
        })
        self.device = device
        self.handle = handle
        self.flags = set(flags)
        self._subscribing = False

    @property
    def notifying(self):
        return bool(self.properties["Notifying"])

    def _link(self):
        if self.device.link is None:
            raise not_connected()
        return self.device.link

    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, _options):
        # The link has no read; the last value notified stands in for it.
        if "read" not in self.flags:
            raise bluez_error("NotPermitted", "Read not permitted")
        self._link()
        return self.properties["Value"]

    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="aya{sv}", out_signature="",
                         async_callbacks=("reply", "error"))
    def WriteValue(self, value, options, reply, error):
        write_type = str(options.get("type", ""))
        self.daemon.last_write_types[str(self.path)] = write_type
        if write_type not in ("", "request", "command"):
            raise bluez_error("NotSupported", "Operation is not supported")
        with_response = write_type == "request" or (write_type == "" and "write" in self.flags)
        if with_response and "write" not in self.flags:
            raise bluez_error("NotSupported", "Operation is not supported")
        if not with_response and "write-without-response" not in self.flags:
            raise bluez_error("NotPermitted", "Write not permitted")
        link = self._link()
        body = struct.pack("<H", self.handle) + bytes(value)
        if not with_response:
            link.request(gatt_link.OP_WRITE, body, lambda _code, _body: None, lambda _exception: None)
            reply()
            return

        def answered(error_code, answer):
            failure = att_failure(error_code, answer)
            if failure is None:
                reply()
            else:
                error(failure)

        def failed(exception):
            error(link_failure(exception))

        def first_answer(error_code, answer):
            # bluetoothd raises a bonded link's security by itself when the headset asks for it, and writes
            # again: the caller sees "Not paired" only from a headset without a bond.
            if error_code != INSUFFICIENT_ENCRYPTION or not self.device.properties["Paired"]:
                answered(error_code, answer)
                return
            link.request(gatt_link.OP_REQUEST_ACCESS, b"",
                         lambda _code, _body: link.request(gatt_link.OP_WRITE, body, answered, failed), failed)

        link.request(gatt_link.OP_WRITE, body, first_answer, failed)

    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="", out_signature="", async_callbacks=("reply", "error"))
    def StartNotify(self, reply, error):
        if "notify" not in self.flags and "indicate" not in self.flags:
            raise bluez_error("NotSupported", "Operation is not supported")
        if self.notifying:
            reply()
            return
        if self._subscribing:
            raise bluez_error("InProgress", "In Progress")
        value = 1 if "notify" in self.flags else 2
        self._write_configuration(value, True, reply, error)

    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="", out_signature="", async_callbacks=("reply", "error"))
    def StopNotify(self, reply, error):
        if self._subscribing:
            raise bluez_error("InProgress", "In Progress")
        if not self.notifying:
            raise bluez_error("Failed", "No notify session started")
        self._write_configuration(0, False, reply, error)

    def _write_configuration(self, value, notifying, reply, error):
        link = self._link()
        self._subscribing = True

        def answered(error_code, body):
            self._subscribing = False
            failure = att_failure(error_code, body)
            if failure is not None:
                error(failure)
                return
            self.update({"Notifying": dbus.Boolean(notifying)})
            reply()

        def failed(exception):
            self._subscribing = False
            error(link_failure(exception))

        link.request(gatt_link.OP_WRITE_DESCRIPTOR, struct.pack("<HB", self.handle, value), answered, failed)

    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="a{sv}", out_signature="hq")
    def AcquireNotify(self, _options):
        raise bluez_error("NotSupported", "Operation is not supported")

    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="a{sv}", out_signature="hq")
    def AcquireWrite(self, _options):
        raise bluez_error("NotSupported", "Operation is not supported")
