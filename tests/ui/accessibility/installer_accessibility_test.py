#!/usr/bin/env python3
"""The installer as a screen-reader user meets it, through AT-SPI alone.

Runs on an X display with a session bus (run-accessibility-tests starts both); the AT-SPI bus
and registry start on the first request. Every test runs the real installer bundle against the
sample feed, served on 127.0.0.1 from a folder of its own, in a sandboxed home, and drives it
only through the accessibility service: the tree, its states and the controls' actions. The
package of the application is served slowly, so the progress bar can be read while it grows.

Environment: CORVANE_BINARY_DIR and CORVANE_SOURCE_DIR (set by CTest).
"""

import gettext
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    import pyatspi
except (ImportError, ValueError) as missing:
    print(f"skipped: the AT-SPI client library is missing ({missing}); run scripts/setup")
    sys.exit(77)

BUILD = os.environ.get("CORVANE_BINARY_DIR", "build")
SOURCE = os.environ.get("CORVANE_SOURCE_DIR", ".")
INSTALLER = os.path.join(BUILD, "Installer", "Corvane Installer.app", "Contents", "MacOS",
                         "Corvane Installer")
APP_NAME = "Corvane Installer"
LOCALE_DIR = os.path.join(BUILD, "Installer", "Corvane Installer.app", "Contents", "Resources",
                          "locale")
# The application's package comes down at this many bytes a second (about three seconds).
SLOW_PACKAGE = "Corvane.zip"
SLOW_RATE = 1_000_000


# ---- The feed ----------------------------------------------------------------------------------

class FeedHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        if not self.path.endswith(SLOW_PACKAGE):
            return super().copyfile(source, outputfile)
        chunk = 32 * 1024
        while True:
            data = source.read(chunk)
            if not data:
                return
            outputfile.write(data)
            outputfile.flush()
            time.sleep(chunk / SLOW_RATE)


class Feed:
    """The sample feed in folder, served on a free port of 127.0.0.1."""

    def __init__(self, folder):
        handler = lambda *a, **k: FeedHandler(*a, directory=folder, **k)  # noqa: E731
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.base_url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        subprocess.run([os.path.join(SOURCE, "scripts", "make-sample-feed"), folder, "--build",
                        BUILD, "--base-url", self.base_url], check=True,
                       stdout=subprocess.DEVNULL)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# ---- The installer in a sandbox ----------------------------------------------------------------

class Installer:
    def __init__(self, manifest_url, language=None):
        self.root = tempfile.mkdtemp(prefix="corvane-a11y.")
        for d in ("home", "support", "config", "tmp", "Applications", "screens"):
            os.makedirs(os.path.join(self.root, d))
        os.chmod(os.path.join(self.root, "tmp"), 0o700)
        config = os.path.join(self.root, "test-config.json")
        with open(config, "w") as f:
            f.write('{"ApplicationUpdate": "%s"}\n' % manifest_url)
        with open(os.path.join(self.root, "config", "com.norvale.corvane.installer.plist"),
                  "w") as f:
            f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>TestConfigsFilePath</key><string>{config}</string></dict></plist>
""")
        env = dict(os.environ)
        env.update(HOME=f"{self.root}/home", XDG_DATA_HOME=f"{self.root}/support",
                   XDG_CONFIG_HOME=f"{self.root}/config", TMPDIR=f"{self.root}/tmp",
                   XDG_RUNTIME_DIR=f"{self.root}/tmp",
                   CORVANE_APPLICATIONS_DIR=f"{self.root}/Applications",
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if language:
            env.update(LANGUAGE=language, LANG=f"{language}.UTF-8", LC_ALL="")
        self.log = open(os.path.join(self.root, "installer.log"), "w")
        self.process = subprocess.Popen([INSTALLER], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    @property
    def launch_record(self):
        return os.path.join(self.root, "support", "Corvane", "launch-arguments.txt")

    def close(self, keep=False):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.log.close()
        # The sample application the installer started, if any, ends with the sandbox, and so
        # does the launch script that started it (detached from the installer; left running it
        # would start the application again after this).
        # Anything that runs from the sandbox counts (a bundle swapped out by an update runs
        # from its temporary folder).
        app = self.root + "/"
        for _ in range(50):
            found = False
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    exe = os.readlink(f"/proc/{pid}/exe")
                    ours = exe.startswith(app)
                    if not ours and exe in ("/bin/bash", "/usr/bin/bash"):
                        with open(f"/proc/{pid}/cmdline", "rb") as f:
                            ours = (self.root + "/").encode() in f.read()
                except OSError:
                    continue
                if ours:
                    found = True
                    try:
                        os.kill(int(pid), 9)
                    except OSError:
                        pass
            if not found:
                break
            time.sleep(0.05)
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)


# ---- Events -----------------------------------------------------------------------------------

def pump(seconds):
    """Waits, letting the client take the events the installer sends meanwhile."""
    context = GLib.MainContext.default()
    deadline = time.time() + seconds
    while time.time() < deadline:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


class EventLog:
    """The events of the given kinds that the installer's process sends, as they arrive."""

    def __init__(self, pid, *kinds):
        self.pid = pid
        self.kinds = kinds
        self.events = []
        pyatspi.Registry.registerEventListener(self.record, *kinds)

    def record(self, event):
        try:
            if event.source.get_process_id() != self.pid:
                return
            self.events.append((event.type, event.source.getRoleName(), event.source.name,
                                event.any_data))
        except Exception:
            pass

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.record, *self.kinds)


# ---- Reading the tree --------------------------------------------------------------------------

def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def walk(acc):
    """Every element below acc, depth first, as it is now (no cached answers)."""
    out = []
    for child in acc:
        if child is None:
            continue
        child.clear_cache()
        out.append(child)
        out.extend(walk(child))
    return out


def describe(acc):
    return f"{acc.getRoleName()} {acc.name!r} {sorted(states(acc))}"


def actions(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return {}
    return {action.getName(i): i for i in range(action.nActions)}


def do(acc, name):
    """Performs an action by its name (Press, Toggle, SetFocus)."""
    names = actions(acc)
    if name not in names:
        raise AssertionError(f"{describe(acc)} has no action {name}: {sorted(names)}")
    acc.queryAction().doAction(names[name])


class AccessibleInstallerTest(unittest.TestCase):
    feed = None

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(INSTALLER):
            raise unittest.SkipTest(f"{INSTALLER} is missing; build first")
        cls.feedFolder = tempfile.mkdtemp(prefix="corvane-a11y-feed.")
        cls.feed = Feed(cls.feedFolder)

    @classmethod
    def tearDownClass(cls):
        if cls.feed:
            cls.feed.close()
        shutil.rmtree(cls.feedFolder, ignore_errors=True)

    def setUp(self):
        self.installer = None

    def tearDown(self):
        if self.installer:
            self.installer.close()

    def start(self, manifest=None, language=None):
        # Tests elsewhere on the machine quit running installers (as they quit a bundle they
        # replace): an installer ended by SIGTERM before its window showed is started again.
        for attempt in range(3):
            self.installer = Installer(manifest or self.feed.base_url + "update_mac.ini", language)
            app = self.application(give_up_when_terminated=attempt < 2)
            if app is not None:
                return app
            self.installer.close()
        self.fail("unreachable")

    # The installer's application in the registry (by its process), once its window is there.
    def application(self, timeout=20, give_up_when_terminated=False):
        pid = self.installer.process.pid
        deadline = time.time() + timeout
        while time.time() < deadline:
            if give_up_when_terminated and self.installer.process.poll() == -15:
                return None
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is None:
                    continue
                try:
                    if app.get_process_id() == pid and app.childCount > 0:
                        app.set_cache_mask(Atspi.Cache.NONE)
                        return app
                except Exception:
                    continue
            time.sleep(0.1)
        self.installer.log.flush()
        with open(self.installer.log.name) as f:
            output = f.read()[-3000:]
        self.fail("the installer never showed its window to the accessibility service "
                  f"(exit {self.installer.process.poll()}); its output:\n{output}")

    def window(self, app):
        """The installer's one window; LookupError while it shows none (it is ending)."""
        app.clear_cache()
        frames = [c for c in app if c is not None and c.getRole() == pyatspi.ROLE_FRAME]
        if not frames:
            raise LookupError("the installer shows no window")
        self.assertEqual(len(frames), 1, [describe(f) for f in frames])
        return frames[0]

    def waitFor(self, app, predicate, what, timeout=30):
        """Waits until one element of the window satisfies predicate; answers it."""
        deadline = time.time() + timeout
        seen = []
        while time.time() < deadline:
            if self.installer.process.poll() is not None:
                self.fail(f"the installer ended ({self.installer.process.returncode}) waiting "
                          f"for {what}")
            try:
                seen = walk(self.window(app))
                for acc in seen:
                    if predicate(acc):
                        return acc
            except Exception:  # the tree changed under the walk: look again
                pass
            pump(0.1)
        self.fail(f"no {what} within {timeout} s; the window held: "
                  + "; ".join(describe(a) for a in seen))

    def find(self, app, role, name=None):
        for acc in walk(self.window(app)):
            if acc.getRole() == role and (name is None or acc.name == name):
                return acc
        return None

    def licenseScreen(self, app):
        return self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX,
                            "license checkbox")

    # ---- The screens -----------------------------------------------------------------------

    def test_license_screen_reads_as_controls_with_names_states_and_links(self):
        app = self.start()
        box = self.licenseScreen(app)
        window = self.window(app)
        self.assertEqual(window.name, APP_NAME)
        everything = walk(window)
        by_role = {}
        for acc in everything:
            by_role.setdefault(acc.getRole(), []).append(acc)

        # The checkbox is named by the sentence beside it and starts unticked.
        self.assertIn("Terms", box.name)
        self.assertNotIn("checked", states(box))
        self.assertIn("focusable", states(box))
        self.assertIn("Toggle", actions(box))

        # The sentence, read as text, with its links as children that can be pressed.
        sentence = next(a for a in by_role.get(pyatspi.ROLE_LABEL, []) if a.name == box.name)
        links = [c for c in sentence if c is not None and c.getRole() == pyatspi.ROLE_LINK]
        self.assertEqual(len(links), 3, [describe(link) for link in links])
        for link in links:
            self.assertIn(link.name, sentence.name)
            self.assertIn("Press", actions(link))
            self.assertTrue(link.description.startswith("http"), describe(link))

        # Continue is there, but unavailable until the box is ticked; cancel is usable.
        buttons = {b.name: b for b in by_role.get(pyatspi.ROLE_PUSH_BUTTON, [])}
        self.assertIn("Continue", buttons)
        self.assertIn("Cancel", buttons)
        self.assertNotIn("sensitive", states(buttons["Continue"]))
        self.assertIn("sensitive", states(buttons["Cancel"]))
        for b in buttons.values():
            self.assertIn("Press", actions(b))
        # The window controls are hidden on this screen, and so are the progress parts.
        self.assertNotIn("Minimize", buttons)
        self.assertNotIn(pyatspi.ROLE_PROGRESS_BAR, by_role)
        self.assertNotIn(pyatspi.ROLE_ANIMATION, by_role)

    def test_toggling_the_checkbox_enables_continue(self):
        app = self.start()
        box = self.licenseScreen(app)
        do(box, "Toggle")
        self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX
                     and "checked" in states(a), "ticked checkbox", timeout=5)
        self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                     and a.name == "Continue" and "sensitive" in states(a),
                     "enabled continue button", timeout=5)
        do(self.find(app, pyatspi.ROLE_CHECK_BOX), "Toggle")
        self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                     and a.name == "Continue" and "sensitive" not in states(a),
                     "disabled continue button", timeout=5)

    def test_focus_follows_the_keyboard_and_is_reported(self):
        app = self.start()
        self.licenseScreen(app)
        # Moving the focus from the accessibility service is reported as the focus.
        box = self.find(app, pyatspi.ROLE_CHECK_BOX)
        do(box, "SetFocus")
        self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX
                     and "focused" in states(a), "focused checkbox", timeout=5)
        # Tab from the keyboard moves it on to every control in turn and back.
        window_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.installer.process.pid)], capture_output=True,
                                   text=True).stdout.split()
        if not window_id:
            self.skipTest("xdotool found no window of the installer")
        seen = []
        for _ in range(8):
            subprocess.run(["xdotool", "key", "--window", window_id[0], "Tab"], check=True)
            time.sleep(0.2)
            focused = [a for a in walk(self.window(app)) if "focused" in states(a)]
            self.assertLessEqual(len(focused), 1, [describe(a) for a in focused])
            seen.append(focused[0].name if focused else None)
        self.assertIn("Cancel", seen)
        self.assertIn(box.name, seen)
        self.assertNotIn(None, seen, seen)
        # The sentence's links are each reached in turn, as the focused element.
        sentence = next(a for a in walk(self.window(app))
                        if a.getRole() == pyatspi.ROLE_LABEL and a.name == box.name)
        for link in sentence:
            if link is not None and link.getRole() == pyatspi.ROLE_LINK:
                self.assertIn(link.name, seen)

    def test_exit_question_is_a_dialog_answered_through_accessibility(self):
        app = self.start()
        self.licenseScreen(app)
        do(self.find(app, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), "Press")
        dialog = self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_DIALOG, "dialog",
                              timeout=10)
        self.assertIn("quit anyway", dialog.name)
        self.assertIn("modal", states(dialog))
        # Only the dialog is reachable while it is open.
        everything = walk(self.window(app))
        self.assertIsNone(self.find(app, pyatspi.ROLE_CHECK_BOX))
        answers = {b.name: b for b in everything if b.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        self.assertEqual(set(answers), {"Resume", "Quit"}, [describe(a) for a in everything])
        # The focus went into the dialog, so a screen reader reads it at once.
        focused = [a for a in everything if "focused" in states(a)]
        self.assertEqual(len(focused), 1, [describe(a) for a in focused])
        self.assertIn(focused[0].name, {"Resume", "Quit", dialog.name})

        # Resume: back to the license screen, where it was left.
        do(answers["Resume"], "Press")
        self.licenseScreen(app)
        self.assertIsNone(self.find(app, pyatspi.ROLE_DIALOG))

        # Asked again and answered Quit: the installer ends.
        do(self.find(app, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), "Press")
        self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_DIALOG, "dialog", timeout=10)
        do(self.find(app, pyatspi.ROLE_PUSH_BUTTON, "Quit"), "Press")
        self.installer.process.wait(timeout=15)
        self.assertFalse(os.path.exists(os.path.join(self.installer.root, "Applications",
                                                     "Corvane.app")))

    def test_connection_error_screen_reads_the_message_and_the_busy_indicator(self):
        # Nothing listens on port 9 of the loopback: the manifest cannot be fetched.
        app = self.start(manifest="http://127.0.0.1:9/update_mac.ini")
        busy = self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_ANIMATION,
                            "busy indicator")
        self.assertIn("busy", states(busy))
        self.assertEqual(busy.name, "Waiting for a connection")
        message = self.find(app, pyatspi.ROLE_LABEL)
        self.assertIn("internet connection", message.name)
        buttons = {b.name: b for b in walk(self.window(app))
                   if b.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        self.assertEqual(set(buttons), {"Minimize", "Close"})
        for b in buttons.values():
            self.assertIn("focusable", states(b))

    def test_names_are_the_screens_own_texts_in_every_language(self):
        languages = sorted(os.listdir(LOCALE_DIR)) if os.path.isdir(LOCALE_DIR) else []
        self.assertTrue(languages, f"no catalogues in {LOCALE_DIR}")
        for language in languages:
            with self.subTest(language=language):
                texts = gettext.translation("Localizable", LOCALE_DIR, [language]).gettext
                app = self.start(language=language)
                box = self.licenseScreen(app)
                window = self.window(app)
                self.assertEqual(window.name, texts("IDS_INSTALLER_WINDOW_TITLE"))
                buttons = {b.name for b in walk(window)
                           if b.getRole() == pyatspi.ROLE_PUSH_BUTTON}
                self.assertEqual(buttons, {texts("IDS_INSTALLER_CANCEL"),
                                           texts("IDS_INSTALLER_CONTINUE")})
                for link in ("IDS_TERMS", "IDS_PRIVACY", "IDS_EULA"):
                    self.assertIn(texts(link), box.name)
                self.installer.close()
                self.installer = None

    # ---- A whole installation, never a pointer ---------------------------------------------

    def test_a_whole_installation_through_accessible_actions_only(self):
        app = self.start()
        box = self.licenseScreen(app)
        log = EventLog(self.installer.process.pid, "object:property-change:accessible-name",
                       "object:property-change:accessible-value", "focus:")
        self.addCleanup(log.close)
        do(box, "Toggle")
        go = self.waitFor(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                          and a.name == "Continue" and "sensitive" in states(a),
                          "enabled continue button", timeout=5)
        do(go, "Press")

        # The download of the application: the bar is read as a percentage that grows.
        values = []
        deadline = time.time() + 60
        while time.time() < deadline and self.installer.process.poll() is None:
            try:
                bar = self.find(app, pyatspi.ROLE_PROGRESS_BAR)
                reading = None
                if bar is not None:
                    value = bar.queryValue()
                    reading = (value.minimumValue, value.maximumValue, value.currentValue)
            except AssertionError:
                raise
            except Exception:  # the screen changed under the walk, or the installer ended
                reading = None
            if reading:
                self.assertEqual(reading[:2], (0, 100))
                values.append(reading[2])
            pump(0.1)
        self.assertTrue(values, "the progress bar never showed")
        growing = [v for v in values if 0 < v < 100]
        self.assertTrue(growing, f"no value between 0 and 100 was read: {values}")
        self.assertEqual(values, sorted(values), "the progress went backwards")

        # The new messages were announced, and the bar in steps rather than at every byte.
        names = [e[2] for e in log.events if e[0].endswith("accessible-name") and e[1] == "label"]
        self.assertIn("Downloading…", names, log.events)
        steps = [e for e in log.events if e[0].endswith("accessible-value")]
        self.assertTrue(2 <= len(steps) <= 30, steps)

        # The installer ends by itself, with the application installed and started.
        self.installer.process.wait(timeout=60)
        self.assertEqual(self.installer.process.returncode, 0)
        self.assertTrue(os.path.exists(os.path.join(self.installer.root, "Applications",
                                                    "Corvane.app", "Contents", "Info.plist")))
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.exists(self.installer.launch_record):
            time.sleep(0.1)
        self.assertTrue(os.path.exists(self.installer.launch_record))


if __name__ == "__main__":
    unittest.main(verbosity=2)
