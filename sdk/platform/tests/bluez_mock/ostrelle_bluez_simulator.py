"""The simulator's control socket as the mocked bluetoothd reads it: one JSON request per SOCK_SEQPACKET
connection. The simulator's server thread answers at once, so a short bounded wait is enough here."""
import json
import os
import socket
import time

CONTROL_WAIT_SECONDS = 5
REFUSED_RETRY_SECONDS = 0.05


class SimulatorUnavailable(Exception):
    pass


def ask(folder, request):
    """The simulator's answer to one request; raises SimulatorUnavailable when it cannot be had."""
    path = os.path.join(folder, "control.sock")
    deadline = time.monotonic() + REFUSED_RETRY_SECONDS
    while True:
        control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_CLOEXEC)
        try:
            control.settimeout(CONTROL_WAIT_SECONDS)
            control.connect(path)
            control.send(json.dumps(request).encode())
            answer = json.loads(control.recv(65536))
            if "error" in answer:
                raise SimulatorUnavailable(f"the simulator refused {request}: {answer['error']}")
            return answer
        except ConnectionRefusedError:
            if time.monotonic() >= deadline:
                raise SimulatorUnavailable(f"{path}: connection refused")
            time.sleep(0.0005)
        except (OSError, ValueError) as error:
            raise SimulatorUnavailable(f"{path}: {error}") from error
        finally:
            control.close()


def list_devices(folder):
    """The simulator's headsets: dicts with address, name_bytes, os_connected, rfcomm, ble and the rest."""
    if not folder:
        raise SimulatorUnavailable("OSTRELLE_SIM_DIR is not set")
    return ask(folder, {"op": "list"}).get("devices", [])
