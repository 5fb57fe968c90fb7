"""A simulated headset's GATT link as the mocked bluetoothd drives it: one SOCK_SEQPACKET connection to
ble-<address>.sock, requests answered by id (sim/include/ostrelle_sim/link.hpp has the message forms),
notifications passed on in the order they came.

Everything runs in the GLib main loop: the socket is non-blocking, watched for input, and every request
has a bounded wait, so a headset that withholds an answer never holds up the loop.
"""
import errno
import os
import socket
import struct

from gi.repository import GLib

OP_DEVICE_INFO = 1
OP_PAIR = 2
OP_REQUEST_ACCESS = 3
OP_SERVICES = 4
OP_CHARACTERISTICS = 5
OP_WRITE_DESCRIPTOR = 6
OP_WRITE = 7

RESPONSE_FLAG = 0x80
NOTIFICATION_MARK = 0x40
MAX_MESSAGE = 65536

# How long a refused connect is tried again: a link that has just been given back listens again a moment later.
REFUSED_RETRY_MS = 50


def link_socket_path(folder, address):
    """ble-<12 upper-case hex digits>.sock, as the simulator names it."""
    return os.path.join(folder, "ble-" + address.replace(":", "").upper() + ".sock")


def encode_request(op, request_id, body):
    return struct.pack("<BI", op, request_id) + bytes(body)


def decode_from_device(message):
    """("notification", handle, value), ("response", op, id, error, body) or None."""
    if len(message) >= 3 and message[0] == NOTIFICATION_MARK:
        return ("notification", struct.unpack_from("<H", message, 1)[0], bytes(message[3:]))
    if len(message) >= 9 and message[0] & RESPONSE_FLAG:
        request_id, error = struct.unpack_from("<II", message, 1)
        return ("response", message[0] & ~RESPONSE_FLAG, request_id, error, bytes(message[9:]))
    return None


class LinkClosed(Exception):
    """The link ended (either side) before the answer came."""


class LinkTimedOut(Exception):
    """The headset did not answer within the wait."""


def open_link(path, done):
    """Connects to the link socket without blocking, trying a refused connect again for REFUSED_RETRY_MS;
    calls done(sock, None) or done(None, errno). Returns a function that cancels the attempt."""
    state = {"cancelled": False, "source": 0}
    deadline = GLib.get_monotonic_time() + REFUSED_RETRY_MS * 1000

    def attempt():
        state["source"] = 0
        if state["cancelled"]:
            return False
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_NONBLOCK | socket.SOCK_CLOEXEC)
        error = sock.connect_ex(path)
        if error == 0:
            done(sock, None)
            return False
        sock.close()
        # A full backlog answers EAGAIN on a non-blocking connect: as good as refused for now.
        if error in (errno.ECONNREFUSED, errno.EAGAIN) and GLib.get_monotonic_time() < deadline:
            state["source"] = GLib.timeout_add(1, attempt)
            return False
        done(None, error)
        return False

    def cancel():
        state["cancelled"] = True
        if state["source"]:
            GLib.source_remove(state["source"])
            state["source"] = 0

    attempt()
    return cancel


class GattLink:
    """One open link. request() answers through a callback, once: on_done(error_code, body) for a response,
    on_failed(exception) when the link closes or the wait runs out. on_notification(handle, value) and
    on_closed() (the link ended by itself, not by close()) are called in the order the messages came."""

    def __init__(self, sock, wait_ms, on_notification, on_closed, log):
        self._sock = sock
        self._wait_ms = wait_ms
        self._on_notification = on_notification
        self._on_closed = on_closed
        self._log = log
        self._next_id = 1
        self._pending = {}  # id -> (on_done, on_failed, timeout source)
        self._outgoing = []
        self._write_watch = 0
        self._closed = False
        self._reading = False
        self._read_watch = GLib.io_add_watch(sock.fileno(), GLib.PRIORITY_DEFAULT,
                                             GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, self._readable)

    @property
    def closed(self):
        return self._closed

    def request(self, op, body, on_done, on_failed):
        if self._closed:
            on_failed(LinkClosed())
            return
        request_id = self._next_id
        self._next_id = self._next_id % 0xFFFFFFFF + 1
        timeout = GLib.timeout_add(self._wait_ms, self._timed_out, request_id)
        self._pending[request_id] = (on_done, on_failed, timeout)
        self._outgoing.append(encode_request(op, request_id, body))
        self._flush()

    def close(self):
        """Ends the link from this side; pending requests fail with LinkClosed. on_closed is not called."""
        self._shut(notify=False)

    def _flush(self):
        while self._outgoing and not self._closed:
            try:
                self._sock.send(self._outgoing[0], socket.MSG_NOSIGNAL)
            except BlockingIOError:
                if not self._write_watch:
                    self._write_watch = GLib.io_add_watch(self._sock.fileno(), GLib.PRIORITY_DEFAULT,
                                                          GLib.IO_OUT, self._writable)
                return
            except OSError as error:
                self._log(f"GATT link send failed: {error}")
                self._shut(notify=True)
                return
            self._outgoing.pop(0)

    def _writable(self, _fd, _condition):
        self._write_watch = 0
        self._flush()
        return False

    def _readable(self, _fd, _condition):
        # Every message waiting is handled now, in order, so a write's answer and its notifications reach
        # the bus in the order the headset sent them.
        self._reading = True
        try:
            while not self._closed:
                try:
                    message = self._sock.recv(MAX_MESSAGE)
                except BlockingIOError:
                    break
                except OSError as error:
                    self._log(f"GATT link receive failed: {error}")
                    message = b""
                if not message:
                    self._shut(notify=True)
                    break
                self._dispatch(message)
        finally:
            self._reading = False
        if self._closed:
            self._read_watch = 0
            return False
        return True

    def _dispatch(self, message):
        decoded = decode_from_device(message)
        if decoded is None:
            self._log(f"GATT link: undecodable message {message.hex()}")
        elif decoded[0] == "notification":
            self._on_notification(decoded[1], decoded[2])
        else:
            _, _op, request_id, error, body = decoded
            pending = self._pending.pop(request_id, None)
            if pending is None:
                return  # answered after its wait ran out
            on_done, _on_failed, timeout = pending
            GLib.source_remove(timeout)
            on_done(error, body)

    def _timed_out(self, request_id):
        pending = self._pending.pop(request_id, None)
        if pending is not None:
            pending[1](LinkTimedOut())
        return False

    def _shut(self, notify):
        if self._closed:
            return
        self._closed = True
        # The read watch that is running now ends by returning False.
        if self._read_watch and not self._reading:
            GLib.source_remove(self._read_watch)
        if self._write_watch:
            GLib.source_remove(self._write_watch)
        self._read_watch = self._write_watch = 0
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        pending, self._pending = self._pending, {}
        for on_done, on_failed, timeout in pending.values():
            GLib.source_remove(timeout)
            on_failed(LinkClosed())
        if notify:
            self._on_closed()
