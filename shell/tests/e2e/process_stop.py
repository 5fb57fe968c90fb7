"""Ending a child process of a test: asked first, then killed when it does not end in time."""
import subprocess


def stop_process(process, timeout=10):
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
