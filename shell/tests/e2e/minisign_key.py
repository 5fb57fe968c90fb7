"""A minisign key pair made for the run with the minisign command, in the forms the updater reads: the
public-key setting (the Base64 of the public-key file) and a package's signature as the release manifest
carries it (the Base64 of its prehashed signature file)."""
import base64
import os
import subprocess


class MinisignKey:
    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self._public = os.path.join(folder, "update.pub")
        self._secret = os.path.join(folder, "update.key")
        subprocess.run(["minisign", "-G", "-W", "-p", self._public, "-s", self._secret],
                       check=True, capture_output=True, timeout=60)

    def public_key_setting(self):
        with open(self._public, "rb") as key_file:
            return base64.b64encode(key_file.read()).decode()

    def manifest_signature(self, package):
        """Signs `package` (prehashed, as update packages must be) and returns the manifest's form."""
        signature_file = package + ".minisig"
        subprocess.run(["minisign", "-S", "-s", self._secret, "-m", package, "-x", signature_file,
                        "-t", f"file:{os.path.basename(package)}"],
                       check=True, capture_output=True, timeout=120)
        with open(signature_file, "rb") as signature:
            return base64.b64encode(signature.read()).decode()
