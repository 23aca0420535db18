#!/usr/bin/python3
"""End-to-end test of the built demo program: a real window under Xvfb, a real HTTPS server,
the demo's openssl-backed checker, and the window read the way a screen reader reads it
(AT-SPI). Run inside its own D-Bus session:

    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e.py BUILD_FOLDER SOURCE_FOLDER
"""
import os
import shlex
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

HEADING = "tervinola® Installations-Starter"
DOWNLOADING = "Installationsdatei wird geladen …"
DONE_BLOCK = [("image", "Erfolgreich"), ("label", "Das Installationsprogramm wurde gestartet."),
              ("label", "Sie können dieses Fenster jetzt schließen."), ("push button", "Schließen")]


def read_env(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                name, value = line.strip().split("=", 1)
                values[name] = shlex.split(value)[0]
    return values


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while GLib.MainContext.default().iteration(False):
            pass  # deliver accessibility events
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Announcements:
    """The alerts that became visible, as a screen reader is told of them."""

    EVENT = "object:state-changed:showing"

    def __init__(self):
        self.roles = []
        pyatspi.Registry.registerEventListener(self.heard, self.EVENT)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.heard, self.EVENT)

    def heard(self, event):
        if event.detail1 == 1 and event.source is not None:
            try:
                self.roles.append(event.source.getRoleName())
            except Exception:  # the element is already gone again
                self.roles.append("gone")


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def elements(application):
    """(role, name, accessible) of every named element and every button in the windows, depth first."""
    found = []

    def walk(node):
        if node is None:
            return
        role, name = node.getRoleName(), node.name or ""
        if name or role == "push button":
            found.append((role, name, node))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i))

    application.clear_cache()
    for i in range(application.childCount):
        walk(application.getChildAtIndex(i))
    return found


def all_nodes(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from all_nodes(child)


def application_named(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        except GLib.Error:
            pass  # an application that has just gone away
    return None


def run_case(case, package_name, demo, source, display):
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    for leftover in ("checked", "opened.log"):
        if os.path.exists(os.path.join(demo["DEMO_DIR"], leftover)):
            os.remove(os.path.join(demo["DEMO_DIR"], leftover))
    home = tempfile.mkdtemp(prefix="e2e-home-")
    downloads = os.path.join(home, "Downloads")
    os.mkdir(downloads)
    package = os.path.join(downloads, "zandorup_client.pkg")
    port = int(demo["DEMO_PORT"])

    # The demo program was built for this one port: another process on it would be asked instead.
    if port_open(port):
        return [f"{case}: port {port}, which the demo program is built for, is taken by another process "
                "(a demo still running?); stop it and run again"]
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(source, "demo", "serve.py"), "--port", str(port),
                               "--cert", os.path.join(demo["DEMO_DIR"], "server.pem"),
                               "--key", os.path.join(demo["DEMO_DIR"], "server.key"),
                               "--package", os.path.join(demo["DEMO_DIR"], package_name), "--seconds", "2"],
                              stdout=subprocess.DEVNULL)
    program = None
    announcements = None
    try:
        wait_for(lambda: port_open(port), 10, "the demo server")
        env = dict(os.environ, DISPLAY=display, HOME=home, DEMO_DIR=demo["DEMO_DIR"], QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   PATH=os.path.join(demo["DEMO_DIR"], "bin") + os.pathsep + os.environ["PATH"])
        program = subprocess.Popen([demo["DEMO_PROGRAM"]], env=env, stderr=subprocess.DEVNULL)
        announcements = Announcements()
        app = wait_for(lambda: application_named("TervinolaInstallHelper"), 20, "the program on the a11y bus")

        seen_downloading = []

        def final_block():
            try:
                current = elements(app)
            except GLib.Error:
                return None  # an element went away while it was read: the block just changed
            names = [name for _, name, _ in current]
            if DOWNLOADING in names:
                seen_downloading.append([(role, name) for role, name, _ in current])
            return current if "Schließen" in names else None

        final = wait_for(final_block, 60, "the done or failed block")
        read = [(role, name) for role, name, _ in final]

        check(read[0][1] == "TervinolaInstallHelper", f"{case}: the window is not named by its title: {read[:1]}")
        check(read[1] == ("heading", HEADING), f"{case}: heading first, got {read[1:2]}")
        nameless = [node.getRoleName() for node in all_nodes(app)
                    if node.getState().contains(pyatspi.STATE_FOCUSABLE) and not node.name]
        check(not nameless, f"{case}: focusable elements without a name: {nameless}")
        check(any(node.getRoleName() == "alert" and node.getChildAtIndex(0).getRoleName() == "image"
                  for node in all_nodes(app)), f"{case}: the final block is not an alert")
        check(announcements.roles and announcements.roles[-1] == "alert",
              f"{case}: the last block was not announced as an alert: {announcements.roles}")
        check(seen_downloading, f"{case}: the downloading block was never shown")
        if seen_downloading:
            roles = [role for role, _ in seen_downloading[0]]
            check("progress bar" in roles, f"{case}: downloading block without a progress bar: {seen_downloading[0]}")
            check(seen_downloading[0][-1] == ("progress bar", "Downloadfortschritt"),
                  f"{case}: the percentage is not read once, by the bar: {seen_downloading[0]}")

        opened = os.path.join(demo["DEMO_DIR"], "opened.log")
        if case == "good":
            check(read[2:] == DONE_BLOCK, f"good: done block read as {read[2:]}")
            check(os.path.isfile(package), "good: the package is not in the Downloads folder")
            with open(os.path.join(demo["DEMO_DIR"], "package.pkg"), "rb") as a, open(package, "rb") as b:
                check(a.read() == b.read(), "good: the stored package differs from the served one")
            check(os.path.exists(opened) and open(opened).read().strip() == "file://" + package,
                  "good: the opener was not asked to open the stored package")
        else:
            expected_message = ("Die Signaturprüfung ist fehlgeschlagen:\nPackage \"zandorup_client.pkg\":\n"
                                "   Status: package is invalid (checksum did not verify)\n")
            check(read[2:] == [("image", "Fehler"), ("label", expected_message), ("push button", "Erneut versuchen"),
                               ("push button", "Schließen")], f"tampered: failed block read as {read[2:]}")
            check(not os.path.exists(package), "tampered: the refused package is still there")
            check(not os.path.exists(opened), "tampered: the opener was asked to open something")

        close = [node for role, name, node in final if role == "push button" and name == "Schließen"][0]
        close.queryAction().doAction(0)
        check(program.wait(timeout=10) == 0, f"{case}: closing did not end the program normally")
        check(os.path.exists(package) == (case == "good"), f"{case}: closing changed the package file")
    finally:
        if announcements:
            announcements.close()
        if program and program.poll() is None:
            program.kill()
        server.kill()
        server.wait()
    return failures


def main():
    build, source = sys.argv[1], sys.argv[2]
    subprocess.run([os.path.join(source, "demo", "prepare.sh"), build], check=True)
    demo = read_env(os.path.join(build, "demo", "demo.env"))
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE)
    display = ":" + xvfb.stdout.readline().decode().strip()
    passed, failed = 0, 0
    try:
        for case, package_name in (("good", "package.pkg"), ("tampered", "tampered.pkg")):
            failures = run_case(case, package_name, demo, source, display)
            for failure in failures:
                print("FAIL:", failure)
            passed, failed = passed + (not failures), failed + bool(failures)
            print(f"{case}: {'ok' if not failures else 'failed'}")
    finally:
        xvfb.kill()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
