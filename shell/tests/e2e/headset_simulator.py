"""An `ostrelle-headset-sim` process of a test's own: its default headsets in a folder of their own, and
its control socket."""
import json
import os
import socket
import subprocess

from process_stop import stop_process


class HeadsetSimulator:
    def __init__(self, executable, folder):
        self.folder = folder
        self.process = subprocess.Popen([executable, "--socket-dir", folder], stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        if first.strip() != f"OSTRELLE_SIM_DIR={folder}":
            self.stop()
            raise RuntimeError(f"the simulator did not start: {first!r}")

    def request(self, message):
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as control:
            control.settimeout(5)
            control.connect(os.path.join(self.folder, "control.sock"))
            control.send(json.dumps(message).encode())
            answer = json.loads(control.recv(65536))
        if "error" in answer:
            raise RuntimeError(f"the simulator refused {message}: {answer}")
        return answer

    def headsets(self):
        """The simulator's headsets as its `list` answers, each with its name decoded as `name`."""
        devices = self.request({"op": "list"})["devices"]
        for device in devices:
            device["name"] = bytes(device["name_bytes"]).decode("utf-8", errors="replace")
        return devices

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()
