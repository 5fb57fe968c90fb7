"""An update server on 127.0.0.1 for the update tests: a certificate authority made for the run (with the
openssl command), and an HTTPS server that publishes one release: the manifest at the release-manifest
path and the package it names, sent in paced pieces so that a download takes a few seconds.

The app trusts the authority through OSTRELLE_TEST_CA_FILE, which only ostrelle-test reads.
"""
import http.server
import json
import os
import ssl
import subprocess
import threading
import time

MANIFEST_PATH = "/artifacts/ostrelle/release/latest.json"
PLATFORM = "linux-x86_64"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_test_authority(folder):
    """Writes ca.pem and a certificate for IP 127.0.0.1 that it signed (server.pem, server.key) into
    `folder`; returns the paths of ca.pem, server.pem and server.key."""
    os.makedirs(folder, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "1",
             "-subj", "/CN=Ostrelle update test authority",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
             cwd=folder)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as extensions:
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.pem", "-days", "1", "-extfile", "server.ext", cwd=folder)
    return tuple(os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key"))


class ReleaseServer:
    """Publishes `version` with the package file `package` and its `signature` as the manifest carries
    it (the Base64 of the minisign signature file). The package, at package_path, goes out in pieces
    over about `seconds` seconds, so that its progress can be watched. requests() lists the paths
    asked for, in order."""

    def __init__(self, folder, version, package, signature, seconds=6.0, piece=1 << 20):
        ca, certificate, key = make_test_authority(folder)
        self.ca_file = ca
        self._requests = []
        self._lock = threading.Lock()
        self.package_path = package_path = f"/packages/ostrelle-{version}"
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server._lock:
                    server._requests.append(self.path)
                if self.path == MANIFEST_PATH:
                    self._reply(json.dumps(server.manifest).encode(), "application/json")
                elif self.path == package_path:
                    self._send_package()
                else:
                    self.send_error(404)

            def _reply(self, body, content_type):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def _send_package(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(os.path.getsize(package)))
                self.end_headers()
                pause = seconds / max(1, -(-os.path.getsize(package) // piece))
                with open(package, "rb") as source:
                    while chunk := source.read(piece):
                        self.wfile.write(chunk)
                        time.sleep(pause)

            def log_message(self, *args):
                pass

        self._http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self._http.socket = context.wrap_socket(self._http.socket, server_side=True)
        self.port = self._http.server_address[1]
        self.manifest = {
            "version": version,
            "notes": "End-to-end test release",
            "pub_date": "2026-01-31T12:00:00Z",
            "platforms": {PLATFORM: {"url": self.url(package_path), "signature": signature}},
        }
        self._thread = threading.Thread(target=self._http.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    @property
    def manifest_url(self):
        return self.url(MANIFEST_PATH)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def stop(self):
        self._http.shutdown()
        self._http.server_close()
        self._thread.join(timeout=10)
