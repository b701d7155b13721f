#!/usr/bin/env python3
"""Runs quent-installer-demo against the fixture server in one scenario and
checks what it did.
usage: run_scenario.py [--keep-display] INSTALLER SCENARIO WORK_FOLDER

Each scenario lays out the server's files, starts tests/app/server.py with
certificates made now with openssl, runs the installer headless and checks
its exit code, its log, the package's and the browser's arguments, the
installer-name file and the screens it recorded."""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from png_rows import read_png  # noqa: E402

KEEP_DISPLAY = "--keep-display" in sys.argv  # run on the X server of DISPLAY
if KEEP_DISPLAY:
    sys.argv.remove("--keep-display")
ARCH_SUFFIX = "_x86_64"


def fail(message, output=""):
    print("FAIL: " + message)
    if output:
        print(output)
    sys.exit(1)


def package_script(record, exit_code, delay=0):
    pause = "sleep %d\n" % delay if delay else ""
    return "#!/bin/sh\n%sprintf '%%s\\n' \"$@\" > '%s'\nexit %d\n" % (pause, record, exit_code)


class Fixture:
    def __init__(self, work):
        self.work = work
        shutil.rmtree(work, ignore_errors=True)
        self.site = os.path.join(work, "site")
        os.makedirs(os.path.join(self.site, "packages"))
        self.certs = os.path.join(work, "certs")
        os.makedirs(self.certs)
        subprocess.run(["sh", os.path.join(HERE, "..", "http", "make_certs.sh"), self.certs], check=True)
        # What a plain http server serves, where redirects may lead.
        self.plain_site = os.path.join(work, "plain-site")
        os.makedirs(os.path.join(self.plain_site, "packages"))
        self.package_args = os.path.join(work, "package-args.txt")
        self.browser_args = os.path.join(work, "browser-args.txt")
        self.versions = {"beta": "1.2.3", "sha256": {}}

    def add_package(self, version, exit_code=0, digest=None, delay=0, padding=0):
        folder = os.path.join(self.site, "packages", version)
        os.makedirs(folder, exist_ok=True)
        body = package_script(self.package_args, exit_code, delay).encode() + b"#" * padding
        with open(os.path.join(folder, "mini_installer" + ARCH_SUFFIX + ".exe"), "wb") as f:
            f.write(body)
        name = version + "/mini_installer" + ARCH_SUFFIX + ".exe"
        self.versions["sha256"][name] = digest or hashlib.sha256(body).hexdigest()

    def write_versions(self, text=None):
        import json
        with open(os.path.join(self.site, "versions.json"), "w") as f:
            f.write(text if text is not None else json.dumps(self.versions))

    def add_browser(self):
        folder = os.path.join(self.work, "programs", "Quent Browser", "Application")
        os.makedirs(folder)
        path = os.path.join(folder, "quentbrowser.exe")
        with open(path, "w") as f:
            f.write(package_script(self.browser_args, 0))
        os.chmod(path, 0o755)

    def start_server(self, root, *options):
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py"), "--root", root] + list(options),
                                  stdout=subprocess.PIPE, text=True)
        return server, server.stdout.readline().strip()

    def run(self, installer, cert="right", env_extra=None, timeout=60, args=(), silence=None, redirects=None,
            rate=None, hold_list_until=None):
        """Runs the installer against the fixture server. `silence` ("tcp" or
        "tls") makes the server hold every connection after its first answer;
        `redirects` gives, for the origin of a plain http server serving
        plain-site/, the paths the https server redirects and where to;
        `rate` paces the package (bytes a second); `hold_list_until` (a
        screen's name) holds the versions list until that screen's picture
        is saved."""
        options = ["--cert", os.path.join(self.certs, cert + ".pem"), "--key", os.path.join(self.certs, "server.key")]
        if silence:
            options += ["--silence", silence]
        if rate:
            options += ["--rate", str(rate)]
        hold = os.path.join(self.site, "versions.hold")
        if hold_list_until:
            open(hold, "w").close()
        server, port = self.start_server(self.site, *options)
        plain = None
        if redirects:
            plain, plain_port = self.start_server(self.plain_site)
            with open(os.path.join(self.site, "redirect.json"), "w") as f:
                json.dump(redirects("http://127.0.0.1:" + plain_port), f)
        try:
            env = dict(os.environ)
            if not KEEP_DISPLAY:
                env.pop("DISPLAY", None)
            shots = os.path.join(self.work, "screens")
            os.makedirs(shots)
            os.makedirs(os.path.join(self.work, "tmp"))
            env.update({"QUENT_DEMO_ENDPOINT": "https://127.0.0.1:" + port,
                        "QUENT_DEMO_CA": os.path.join(self.certs, "ca.pem"),
                        "QUENT_DEMO_SHOTS": shots,
                        "QUENT_DEMO_FIRST_FRAME": os.path.join(self.work, "first-frame.png"),
                        "XDG_DATA_HOME": os.path.join(self.work, "data"),
                        "TMPDIR": os.path.join(self.work, "tmp"),
                        "PROGRAMW6432": os.path.join(self.work, "programs")})
            env.update(env_extra or {})
            # Standard error is read as it comes, so that the moment of the
            # quit request is known.
            process = subprocess.Popen([installer] + list(args), env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, errors="replace")
            out, err = [], []
            self.quit_requested = None

            def read_errors():
                for line in process.stderr:
                    if self.quit_requested is None and "Requesting backend::quit" in line:
                        self.quit_requested = time.monotonic()
                    if hold_list_until and line.startswith("screen: ") and \
                            ("-" + hold_list_until + ".png ") in line and os.path.exists(hold):
                        os.remove(hold)
                    err.append(line)
            reader = threading.Thread(target=read_errors)
            reader.start()
            out_reader = threading.Thread(target=lambda: out.append(process.stdout.read()))
            out_reader.start()
            try:
                process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                reader.join()
                out_reader.join()
                fail("the installer did not finish in %d s" % timeout, "".join(out) + "\n--- stderr ---\n" + "".join(err))
            self.ended = time.monotonic()
            reader.join()
            out_reader.join()
            self.stdout, self.stderr, self.code = "".join(out), "".join(err), process.returncode
            self.screens = sorted(os.listdir(shots))
        finally:
            for s in (server, plain):
                if s:
                    s.send_signal(signal.SIGTERM)
                    s.wait()
        for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"):
            if marker in self.stderr:
                fail("sanitizer report", self.stderr)

    def output(self):
        return self.stdout + "\n--- stderr ---\n" + self.stderr

    def expect(self, condition, message):
        if not condition:
            fail(message, self.output())

    def read(self, path):
        with open(path) as f:
            return f.read()

    def installname(self):
        path = os.path.join(self.work, "data", "Quent Browser", "installname")
        return open(path, "rb").read() if os.path.exists(path) else None


ORDER = ["intro", "connecting", "downloading", "verifying", "installing", "complete"]


def screens_in_order(fixture, required):
    """The recorded screens follow the installer's order (a screen that
    lasted less than a frame may be missing) and include `required`; each is
    a 640x380 RGBA picture whose corners are transparent."""
    got = [s.split("-", 1)[1][:-4] for s in fixture.screens]
    positions = [ORDER.index(g) if g in ORDER else -1 for g in got]
    fixture.expect(-1 not in positions and positions == sorted(positions), "screens out of order: %s" % got)
    for name in required:
        fixture.expect(name in got, "no %s screen among %s" % (name, got))
    for shot in fixture.screens:
        width, height, depth, kind, rows = read_png(os.path.join(fixture.work, "screens", shot))
        fixture.expect((width, height, depth, kind) == (640, 380, 8, 6), "%s is not a 640x380 RGBA PNG" % shot)
        for x, y in ((0, 0), (639, 0), (0, 379), (639, 379)):
            fixture.expect(rows[y][x * 4 + 3] == 0, "%s: the corner at %d,%d is not transparent" % (shot, x, y))


FIRST_SCREEN = os.path.join(HERE, "..", "data", "app", "first-screen.png")


def first_screen_matches(fixture):
    """The first frame's picture (the rounded window, its shadow, the window
    buttons and the intro artwork's first frame, the text still faded out)
    matches the golden picture: every channel within 8, which leaves room
    for the artwork having moved on by a frame on a busy machine."""
    shot = os.path.join(fixture.work, "first-frame.png")
    got, want = read_png(shot), read_png(FIRST_SCREEN)
    fixture.expect(got[:4] == want[:4], "%s: not the golden picture's size" % shot)
    worst = max(max(abs(a - b) for a, b in zip(r1, r2)) for r1, r2 in zip(got[4], want[4]))
    fixture.expect(worst <= 8, "%s differs from %s by up to %d in a channel" % (shot, FIRST_SCREEN, worst))


def scenario_complete(installer, f):
    """Elevated (here: as root or marked): the package runs system-wide."""
    f.add_package("1.2.3")
    f.write_versions()
    f.run(installer, env_extra={"VORLIX_ELEVATED": "grant"})
    f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
    f.expect("already elevated\n" in f.stdout, "no elevation line")
    f.expect(f.read(f.package_args).splitlines() == ["--system-level"], "package arguments")
    f.expect(f.installname() is not None and f.installname().endswith(b"\r\n"), "installname file")
    f.expect("Requesting backend::quit(0)" in f.stdout + f.stderr, "no quit request")
    # A status that changed twice between two frames is never painted:
    # what was recorded must still be in order.
    screens_in_order(f, [])
    first_screen_matches(f)


ACCENT = (0, 120, 215)  # the bar's fill
BAR_EDGE = (173, 173, 173)  # the bar's border


def progress_bar(rows):
    """The bar in a picture: (inner left, inner right, filled columns), the
    filled ones counted on its middle row; None when there is no bar."""
    def pixel(row, x):
        return tuple(row[x * 4:x * 4 + 3])

    def edge_run(row):
        best, start = (0, 0), None
        for x in range(len(row) // 4 + 1):
            if x < len(row) // 4 and pixel(row, x) == BAR_EDGE:
                start = x if start is None else start
            elif start is not None:
                best, start = max(best, (x - start, start)), None
        return best
    edges = [y for y, row in enumerate(rows) if edge_run(row)[0] >= 200]
    if len(edges) < 2:
        return None
    top, bottom = edges[0], edges[-1]
    length, left = edge_run(rows[top])
    middle = rows[(top + bottom) // 2]
    inner = range(left + 1, left + length - 1)
    return inner.start, inner.stop, [x for x in inner if pixel(middle, x) == ACCENT]


def scenario_screens(installer, f):
    """The demonstration's run: a package of a few MB at about 2 MB/s, the
    versions list held until the connecting screen is saved. Six pictures
    in order; the intro shows its coloured dots; the downloading and
    verifying bars are filled from the left as far as their captions say,
    within 3 pixels; installing slides a piece of the bar; complete says
    "100.00%" under a full bar."""
    f.add_package("1.2.3", delay=2, padding=4 << 20)
    f.write_versions()
    f.run(installer, env_extra={"VORLIX_ELEVATED": "grant"}, rate=2 << 20, hold_list_until="connecting")
    f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
    names = [s.split("-", 1)[1][:-4] for s in f.screens]
    f.expect(names == ORDER, "screens: %s" % names)
    screens_in_order(f, ORDER)
    lines = f.stderr.splitlines()
    captions = {}
    for i, line in enumerate(lines[:-1]):
        if line.startswith("screen: ") and lines[i + 1].startswith("caption: "):
            captions[line.split()[1].rsplit("-", 1)[1][:-4]] = lines[i + 1][len("caption: "):]

    def picture(name):
        return read_png(os.path.join(f.work, "screens", f.screens[ORDER.index(name)]))[4]
    intro = picture("intro")
    coloured = sum(1 for row in intro for x in range(0, len(row), 4) if max(row[x:x + 3]) - min(row[x:x + 3]) > 100)
    f.expect(coloured > 1000, "the intro shows %d coloured pixels" % coloured)
    for name in ("downloading", "verifying", "complete"):
        caption = captions.get(name, "")
        f.expect(caption.endswith("%"), "the %s caption is \"%s\"" % (name, caption))
        percent = float(caption[:-1])
        bar = progress_bar(picture(name))
        f.expect(bar is not None, "no bar on the %s screen" % name)
        left, right, filled = bar
        want = round((right - left) * percent / 100)
        f.expect(abs(len(filled) - want) <= 3 and (not filled or filled[0] == left) and
                 (not filled or filled[-1] - filled[0] + 1 == len(filled)),
                 "%s at %s: %d columns filled from %s, expected %d from %d" %
                 (name, caption, len(filled), filled[0] if filled else None, want, left))
    percent = float(captions["downloading"][:-1])
    f.expect(1 <= percent <= 99, "downloading at %s" % captions["downloading"])
    f.expect(captions["complete"] == "100.00%", "complete at %s" % captions["complete"])
    f.expect(captions.get("installing") == "", "the installing caption is \"%s\"" % captions.get("installing"))
    left, right, filled = progress_bar(picture("installing"))
    f.expect(0 < len(filled) < (right - left) // 2, "installing fills %d columns of %d" % (len(filled), right - left))


def scenario_grant(installer, f):
    """Unelevated: "runas" starts an elevated copy, then the browser starts."""
    f.add_package("1.2.3")
    f.write_versions()
    f.add_browser()
    f.run(installer, env_extra={"VORLIX_ELEVATED": "no", "QUENT_DEMO_RUNAS": "grant"})
    f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
    lines = f.stdout.splitlines()
    for line in ("already elevated", "proc launched as admin", "launching browser non-elevated",
                 "browser launch result: 0", "Process exit code: 0"):
        f.expect(line in lines, "missing line: " + line)
    f.expect(lines.index("Process exit code: 0") < lines.index("proc launched as admin"),
             "the browser started before the elevated copy ended")
    f.expect(f.read(f.package_args).splitlines() == ["--system-level"], "package arguments")
    f.expect(f.read(f.browser_args).splitlines() == ["--from-installer"], "browser arguments")


def scenario_exact_slice(installer, f):
    """A package of exactly one 100 KiB slice is written in one piece."""
    f.add_package("1.2.3")
    path = os.path.join(f.site, "packages", "1.2.3", "mini_installer" + ARCH_SUFFIX + ".exe")
    body = open(path, "rb").read()
    body += b"#" * (100 * 1024 - len(body))
    open(path, "wb").write(body)
    f.versions["sha256"]["1.2.3/mini_installer" + ARCH_SUFFIX + ".exe"] = hashlib.sha256(body).hexdigest()
    f.write_versions()
    f.run(installer, env_extra={"VORLIX_ELEVATED": "grant"})
    f.expect(f.code == 0, "exit code %d" % f.code)
    f.expect("writing file (102400 bytes)" in f.stdout + f.stderr, "size line")


def scenario_deny(installer, f):
    """Unelevated and the prompt refused: the UI runs in this process, asks
    (Enter: "Yes") and installs for the user only."""
    f.add_package("1.2.3")
    f.write_versions()
    f.run(installer, env_extra={"VORLIX_ELEVATED": "no"})
    f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
    lines = f.stdout.splitlines()
    f.expect(lines[:2] == ["process launch error: 1223", "failed to run as admin"], "elevation lines")
    f.expect("dialog answered with Enter" in f.stderr, "no dialog")
    f.expect(f.read(f.package_args).strip() == "", "package arguments")
    f.expect(f.installname() is not None, "installname file")


def scenario_decline(installer, f):
    """Unelevated, the question answered "No": nothing is downloaded, exit 0."""
    f.add_package("1.2.3")
    f.write_versions()
    f.run(installer, env_extra={"VORLIX_ELEVATED": "no", "QUENT_DEMO_KEYS": "escape"})
    f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
    f.expect(not os.path.exists(f.package_args), "the package ran")
    f.expect(list_requests(f) == 0, "the versions list was asked for after \"No\"")


def scenario_odd_command_line(installer, f):
    """The installer takes no arguments: odd ones (empty, quoted, not UTF-8,
    70,000 characters, a "--system-level" of the user's) change nothing; a
    user install stays a user install."""
    f.add_package("1.2.3")
    f.write_versions()
    odd = ["", "--system-level", 'a "b c" \\"d', b"\xff\xfe\xc3(", "x" * 70000, "--", "-debug"]
    f.run(installer, env_extra={"VORLIX_ELEVATED": "no"}, args=odd)
    f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
    f.expect(f.stdout.splitlines()[:2] == ["process launch error: 1223", "failed to run as admin"], "elevation lines")
    f.expect(f.read(f.package_args).strip() == "", "package arguments")


def close_button(screen, delay, padding, answer):
    """The close button clicked on `screen`: while downloading it asks first
    (the answer "No" goes on), while installing it does nothing at all."""
    def scenario(installer, f):
        f.add_package("slow", delay=delay, padding=padding)
        f.versions["beta"] = "slow"
        f.write_versions()
        f.run(installer, env_extra={"VORLIX_ELEVATED": "grant", "QUENT_DEMO_CLOSE_AT": screen,
                                    "QUENT_DEMO_KEYS": answer})
        f.expect("close button clicked" in f.stderr, "the close button was not clicked")
        f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
        asked = "close dialog answer: no" in f.stdout + f.stderr
        f.expect(asked == bool(answer), "close dialog shown: %s" % asked)
        f.expect(f.read(f.package_args).splitlines() == ["--system-level"], "package arguments")
    return scenario


def temp_folders(f):
    return [d for d in os.listdir(os.path.join(f.work, "tmp")) if d.startswith("quentbrowser_")]


def scenario_retry(installer, f):
    """A 404 for the list, Retry; the package fails once, Retry: the second
    download goes into the first one's folder."""
    f.add_package("1.2.3")
    path = os.path.join(f.site, "packages", "1.2.3", "mini_installer" + ARCH_SUFFIX + ".exe")
    marker = os.path.join(f.work, "ran-once")
    body = ("#!/bin/sh\nif [ ! -e '%s' ]; then : > '%s'; exit 5; fi\nprintf '%%s\\n' \"$@\" > '%s'\nexit 0\n"
            % (marker, marker, f.package_args)).encode()
    open(path, "wb").write(body)
    f.versions["sha256"]["1.2.3/mini_installer" + ARCH_SUFFIX + ".exe"] = hashlib.sha256(body).hexdigest()
    f.write_versions()
    open(os.path.join(f.site, "versions.fail"), "w").write("404\n")
    f.run(installer, env_extra={"VORLIX_ELEVATED": "grant", "QUENT_DEMO_KEYS": "enter,enter"})
    f.expect(f.code == 0, "exit code %d, expected 0" % f.code)
    f.expect(f.stderr.count("dialog answered with Enter") == 2, "two dialogs expected")
    f.expect(len(temp_folders(f)) == 1, "temporary folders: %s" % temp_folders(f))
    f.expect(f.read(f.package_args).splitlines() == ["--system-level"], "package arguments")


# Failures that end with Quit in the retry dialog: exit code -1 (255 here),
# and the package never runs (or, for exit code 3, runs once).
def failure(setup, cert="right", package_runs=False, written=False, message=None):
    def scenario(installer, f):
        f.add_package("1.2.3")
        setup(f)
        f.run(installer, cert=cert, env_extra={"VORLIX_ELEVATED": "grant", "QUENT_DEMO_KEYS": "escape"})
        f.expect(f.code == 255, "exit code %d, expected 255 (-1)" % f.code)
        f.expect("dialog answered with Escape" in f.stderr, "no retry dialog")
        f.expect("Requesting backend::quit(-1)" in f.stderr, "no quit request")
        # Quit ends the run: no further attempt asks for the list again.
        f.expect(list_requests(f) <= 1, "the versions list was asked %d times" % list_requests(f))
        f.expect("Unhandled rejection" not in f.stderr, "an unhandled rejection after Quit")
        f.expect(os.path.exists(f.package_args) == package_runs, "the package ran: %s" % (not package_runs))
        f.expect(bool(temp_folders(f)) == written, "a package was written: %s" % (not written))
        if message:
            f.expect(("failed: " + message + "\n") in f.stderr, "no failure saying \"%s\"" % message)
            dialog = [line for line in f.stderr.splitlines() if line.startswith("dialog text: ")]
            f.expect(dialog and message in dialog[0], "the retry dialog does not say \"%s\"" % message)
    return scenario


def with_versions(text):
    return lambda f: f.write_versions(text)


def with_version(version):
    def setup(f):
        f.versions["beta"] = version
        f.write_versions()
    return setup


def with_digest(digest):
    def setup(f):
        f.versions["sha256"]["1.2.3/mini_installer" + ARCH_SUFFIX + ".exe"] = digest
        f.write_versions()
    return setup


def with_exit_code(code):
    def setup(f):
        f.add_package("1.2.3", exit_code=code)
        f.write_versions()
    return setup


def with_list_status(status):
    def setup(f):
        f.write_versions()
        # Every attempt fails: the one after Quit must not get anywhere either.
        open(os.path.join(f.site, "versions.fail"), "w").write((status + "\n") * 20)
    return setup


def list_requests(f):
    """How often the https server was asked for the versions list."""
    path = os.path.join(f.site, "requests.log")
    lines = open(path).read().split() if os.path.exists(path) else []
    return lines.count("/vensol/versions.json")


def plain_requests(f):
    path = os.path.join(f.plain_site, "requests.log")
    return open(path).read().split() if os.path.exists(path) else []


def redirected_to_http(what):
    """An https answer redirects to plain http, where a list naming its own
    digest, or the package itself, waits: the redirect is refused and nothing
    is asked of the http server; Quit in the retry dialog ends with -1."""
    def scenario(installer, f):
        f.add_package("1.2.3")
        f.write_versions()
        package = "/vensol/windows/1.2.3/mini_installer" + ARCH_SUFFIX + ".exe"
        evil = package_script(f.package_args + ".evil", 0).encode()
        os.makedirs(os.path.join(f.plain_site, "packages", "1.2.3"))
        with open(os.path.join(f.plain_site, "packages", "1.2.3", "mini_installer" + ARCH_SUFFIX + ".exe"), "wb") as out:
            out.write(evil)
        with open(os.path.join(f.plain_site, "versions.json"), "w") as out:
            json.dump({"beta": "1.2.3", "sha256": {"1.2.3/mini_installer" + ARCH_SUFFIX + ".exe":
                                                    hashlib.sha256(evil).hexdigest()}}, out)
        path = "/vensol/versions.json" if what == "list" else package
        f.run(installer, env_extra={"VORLIX_ELEVATED": "grant", "QUENT_DEMO_KEYS": "escape"},
              redirects=lambda origin: {path: origin + path})
        f.expect(f.code == 255, "exit code %d, expected 255 (-1)" % f.code)
        f.expect("dialog answered with Escape" in f.stderr, "no retry dialog")
        f.expect("failed: The server redirected to an address that is not https\n" in f.stderr,
                 "no failure naming the redirect")
        f.expect(plain_requests(f) == [], "the http server was asked: %s" % plain_requests(f))
        f.expect(not os.path.exists(f.package_args) and not os.path.exists(f.package_args + ".evil"), "a package ran")
        f.expect(not temp_folders(f), "a package was written")
    return scenario


def quit_while_silent(silence):
    """The list fails (500); while the retry dialog shows, the server turns
    silent (holding connections before or after the TLS handshake). Quit
    ends the run there: no further attempt leaves, so the silent server
    holds no connection and nothing waits for the network's time-out (10 s
    to connect, 60 s of silence)."""
    def scenario(installer, f):
        f.add_package("1.2.3")
        f.write_versions()
        open(os.path.join(f.site, "versions.fail"), "w").write("500\n")
        f.run(installer, env_extra={"VORLIX_ELEVATED": "grant", "QUENT_DEMO_KEYS": "escape"}, silence=silence)
        f.expect(f.code == 255, "exit code %d, expected 255 (-1)" % f.code)
        f.expect(f.quit_requested is not None, "no quit request")
        closed_log = os.path.join(f.site, "closed.log")
        closed = [float(t) for t in open(closed_log).read().split()] if os.path.exists(closed_log) else []
        f.expect(len(closed) == 0, "held connections closed: %d, expected none (an attempt left after Quit)" % len(closed))
        f.expect(not os.path.exists(f.package_args), "the package ran")
    return scenario


SCENARIOS = {
    "list-redirected-to-http": redirected_to_http("list"),
    "package-redirected-to-http": redirected_to_http("package"),
    "quit-while-silent-before-tls": quit_while_silent("tcp"),
    "quit-while-silent-after-tls": quit_while_silent("tls"),
    "retry": scenario_retry,
    "quit-on-500": failure(with_list_status("500")),
    "list-not-json": failure(with_versions("{not json")),
    "list-not-object": failure(with_versions("[1, 2]")),
    "list-without-stream": failure(with_versions('{"live": "1.2.3"}')),
    "version-not-text": failure(with_version({"x": 1})),
    "package-403": failure(with_version("403")),
    # The sixth redirect is the answer: its status is the error.
    "redirect-loop": failure(with_version("loop"), message="302"),
    "truncated": failure(with_version("truncated")),
    "oversized": failure(with_version("oversized")),
    "wrong-digest": failure(with_digest("0" * 64)),
    "no-digest": failure(with_versions('{"beta": "1.2.3"}')),
    "package-exit-3": failure(with_exit_code(3), package_runs=True, written=True),
    # A refused certificate is named as such, the network layer's code kept
    # (12037 a certificate out of date; 1223 the prompt for an unknown
    # authority, refused; 12038 one made for another host).
    "expired-certificate": failure(with_versions('{"beta": "1.2.3"}'), cert="expired",
                                   message="The server's certificate was refused: expired or not yet valid "
                                           "(error 12037)"),
    "untrusted-certificate": failure(with_versions('{"beta": "1.2.3"}'), cert="stranger",
                                     message="The server's certificate was refused: unknown authority (error 1223)"),
    "wrong-host-certificate": failure(with_versions('{"beta": "1.2.3"}'), cert="wrong",
                                      message="The server's certificate was refused: wrong host (error 12038)"),
    "deny": scenario_deny,
    "decline": scenario_decline,
    "complete": scenario_complete,
    "screens": scenario_screens,
    "grant": scenario_grant,
    "exact-slice": scenario_exact_slice,
    "odd-command-line": scenario_odd_command_line,
    "close-asks-while-downloading": close_button("downloading", 0, 200 * 1024, "escape"),
    "close-inert-while-installing": close_button("installing", 2, 0, ""),
}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[2] not in SCENARIOS:
        sys.exit("usage: run_scenario.py INSTALLER {%s} WORK_FOLDER" % "|".join(SCENARIOS))
    installer, name, work = sys.argv[1:]
    SCENARIOS[name](os.path.abspath(installer), Fixture(os.path.abspath(work)))
    print("scenario %s passed" % name)
