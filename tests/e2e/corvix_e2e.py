"""Drives the real Corvix binary through WebKitWebDriver (W3C WebDriver over HTTP, stdlib only).

    from corvix_e2e import AppSession, CommandError
    with AppSession() as app:
        projects = app.invoke("list_projects")
        try:
            app.invoke("create_project", {"name": "  "})
        except CommandError as e:
            print(e.text)

Every session runs a private copy of the binary (and, with engine=True, the llama-server test
double as bin/llama-server beside it) with a fresh XDG_DATA_HOME. Needs a display (xvfb-run).
Paths come from the environment: CORVIX_BINARY, CORVIX_LLAMA_DOUBLE (set by ctest).
"""

import concurrent.futures
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def default_binary():
    return os.environ.get("CORVIX_BINARY", os.path.join(ROOT, "build", "src", "app", "corvix"))


def default_bare_window():
    """The bare web view of bench/ that the benchmarks compare Corvix with."""
    return os.environ.get("CORVIX_BARE_WINDOW", os.path.join(ROOT, "build", "bench", "bare_window"))


def process_tree(pid):
    """`pid` and all its live descendants (the web processes, a server it started), parents first."""
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    tree, stack = [], [pid]
    while stack:
        current = stack.pop()
        tree.append(current)
        stack.extend(children.get(current, []))
    return tree


def tree_rss_kib(pid):
    """Resident memory of `pid` and all its descendants (the web processes), in KiB, by process
    name: {"corvix": ..., "WebKitWebProces": ..., "WebKitNetworkP": ...}."""
    by_name = {}
    for current in process_tree(pid):
        try:
            with open(f"/proc/{current}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            name = fields["Name"].strip()
            by_name[name] = by_name.get(name, 0) + int(fields.get("VmRSS", "0 kB").split()[0])
        except (OSError, KeyError, ValueError):
            pass
    return by_name


def default_llama_double():
    return os.environ.get(
        "CORVIX_LLAMA_DOUBLE", os.path.join(ROOT, "build", "tests", "llama_double", "llama-server"))


def require_display():
    """Skips the calling test module when there is no display to open windows on."""
    if not os.environ.get("DISPLAY"):
        import unittest
        raise unittest.SkipTest("no DISPLAY (run under xvfb-run)")


class CommandError(Exception):
    """A command's promise rejected; `text` is the rejection value (a string from the bridge)."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def processes_running(exe_path):
    """Pids of live processes whose executable is `exe_path`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == exe_path:
                with open(f"/proc/{entry}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                if state != "Z":
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def outside_sqlite3(database, command):
    """What the sqlite3 program prints for `command` (a query or a dot command such as .backup) on
    `database`, run as a user's script or backup tool runs it, also while the window is open."""
    if not shutil.which("sqlite3"):
        raise unittest.SkipTest("needs the sqlite3 program")
    done = subprocess.run(["sqlite3", database, command], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"sqlite3 {command!r} failed: {done.stderr}")
    return done.stdout.strip()


def wait_until(predicate, timeout=20.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def x_windows(title_regex):
    """Ids of visible X windows whose title matches (xdotool search --name)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_regex],
                         capture_output=True, text=True).stdout
    return out.split()


def x_input(window_id, *steps):
    """Focuses an X window and sends it input: ("key", "ctrl+l") or ("type", "text")."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=False)
    for kind, value in steps:
        subprocess.run(["xdotool", kind, value], check=True)


def x_delete_window(window_id):
    """Asks an X window to close the way a window manager does when the user presses the window's
    close button: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, which GTK turns into the
    window's "delete-event". (`xdotool windowclose` destroys the X window instead, a path no user
    takes, and Xvfb runs no window manager for `wmctrl -c`.)"""
    import ctypes

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the X display")
    try:
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window_id)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, int(window_id), 0, 0, ctypes.byref(event)):
            raise AssertionError("the close request could not be sent")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def _place(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


class AppSession:
    """One running Corvix window under WebDriver control."""

    def __init__(self, engine=False, env=None, binary=None, keep_data=False,
                 browser_name="Corvix", llama_server=None, data_home=None, record_exit=False):
        # The program placed as the engine: `llama_server` (a real one) or, with engine=True, the
        # test double.
        self.engine_program = llama_server or (default_llama_double() if engine else None)
        self.engine = self.engine_program is not None
        self.browser_name = browser_name
        self.extra_env = dict(env or {})
        self.source_binary = binary or default_binary()
        self.keep_data = keep_data
        self.tmp = tempfile.mkdtemp(prefix="corvix-e2e-")
        # `data_home` (made by the test, kept at the end) shares a data folder between sessions.
        self.data_home = data_home or os.path.join(self.tmp, "data")
        # With `record_exit`, WebKitWebDriver starts the binary through a script that writes its
        # exit status into `exit_status_file` (WebKitWebDriver, not the test, is its parent).
        self.exit_status_file = os.path.join(self.tmp, "exit-status") if record_exit else None
        self.app_dir = os.path.join(self.tmp, "app")
        self.binary = os.path.join(self.app_dir, os.path.basename(self.source_binary))
        self.llama_server = os.path.join(self.app_dir, "bin", "llama-server") if self.engine else None
        self.driver = None
        self.session = None
        self.port = None
        self.app_pid = None

    # -- life cycle --------------------------------------------------------------------------

    def start(self, timeout=60.0, wait_page=True):
        """Starts the application under WebDriver and waits for its page (unless `wait_page` is
        false: a start that shows a message page instead). A failed start leaves nothing
        running."""
        try:
            os.makedirs(self.data_home, exist_ok=True)
            os.makedirs(self.app_dir)
            _place(self.source_binary, self.binary)
            self.launcher = self.binary
            if self.exit_status_file:
                self.launcher = self.binary + "-launcher"
                with open(self.launcher, "w") as f:
                    f.write(f'#!/bin/sh\n"{self.binary}" "$@"\necho $? > "{self.exit_status_file}"\n')
                os.chmod(self.launcher, 0o755)
            if self.engine:
                os.makedirs(os.path.dirname(self.llama_server))
                _place(self.engine_program, self.llama_server)
            env = dict(os.environ)
            env["XDG_DATA_HOME"] = self.data_home
            env.update(self.extra_env)
            # A loaded X server now and then refuses a new client; the application then exits at
            # once and WebKitWebDriver would wait for it forever. Such a start is made again.
            for attempt in range(3):
                if self._open_session(env, timeout) or attempt == 2:
                    break
                self._stop_processes()
            if self.session is None:
                raise WebDriverError("the application could not open the display" + self._driver_output())
            self.app_pid = (processes_running(self.binary) or [None])[0]
            if wait_page:
                self.wait_for_page(timeout=timeout)
            return self
        except BaseException:
            self.quit(check_policy=False)
            raise

    def _open_session(self, env, timeout):
        """Starts WebKitWebDriver and asks it for a session. Answers False when the application
        could not open the display; raises on any other failure."""
        self.port = free_port()
        # What WebKitWebDriver and the application it starts print, for the failure message.
        self.driver_log = os.path.join(self.tmp, "webdriver.log")
        with open(self.driver_log, "wb") as log:
            self.driver = subprocess.Popen(
                ["WebKitWebDriver", f"--port={self.port}"], env=env,
                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        if not wait_until(self._driver_ready, timeout=20):
            raise WebDriverError("WebKitWebDriver did not start" + self._driver_output())
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": self.browser_name,
            "webkitgtk:browserOptions": {"binary": self.launcher, "args": ["--automation"]},
        }}}
        asked = concurrent.futures.ThreadPoolExecutor(1)
        answer = asked.submit(self._request, "POST", "/session", caps, timeout=timeout)
        no_display = lambda: "cannot open display" in self._driver_output()  # noqa: E731
        wait_until(lambda: answer.done() or no_display(), timeout=timeout + 10, interval=0.2)
        if not answer.done() and no_display():
            self._stop_processes()  # ends the request too
            asked.shutdown()
            return False
        asked.shutdown()
        try:
            self.session = answer.result()["value"]["sessionId"]
        except (WebDriverError, OSError) as e:
            raise WebDriverError(f"no session: {e}{self._driver_output()}") from None
        return True

    def _driver_output(self):
        try:
            with open(self.driver_log, errors="replace") as f:
                return "\n--- WebKitWebDriver and application output ---\n" + f.read()[-4000:]
        except (OSError, AttributeError):
            return ""

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.quit(check_policy=False)
            raise

    def __exit__(self, kind, *exc):
        # A test already failing reports its own failure, not the policy's.
        self.quit(check_policy=kind is None)

    def close_window(self):
        """Closes the window "main" the way the user does; the app should then exit."""
        try:
            self._request("DELETE", f"/session/{self.session}/window", timeout=20)
        except (WebDriverError, OSError):
            pass

    def press_close_button(self):
        """Closes the window as the user does with its close button (the window manager's
        WM_DELETE_WINDOW request); the app should then exit."""
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app_pid)],
                                 capture_output=True, text=True).stdout.split()
        if not windows:
            raise AssertionError("no visible window to close")
        x_delete_window(windows[-1])

    def web_process_pids(self):
        """The live web processes of the window (WebKit's page processes)."""
        pids = []
        for pid in process_tree(self.app_pid)[1:]:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip().startswith("WebKitWebProces"):
                        pids.append(pid)
            except OSError:
                pass
        return pids

    def wait_for_exit(self, timeout=20.0):
        """Waits until no process of this session's binary is left; answers whether it ended."""
        return wait_until(lambda: not processes_running(self.binary), timeout=timeout)

    def exit_status(self, timeout=20.0):
        """The application's exit status (with `record_exit`), once it has ended; None before."""
        def read():
            try:
                with open(self.exit_status_file) as f:
                    text = f.read().strip()
                return int(text) if text else None
            except OSError:
                return None
        wait_until(lambda: read() is not None, timeout=timeout)
        return read()

    def quit(self, check_policy=True):
        """Ends the session. A page that broke its content-security policy (the window logs every
        refusal under --automation) fails the test here, unless the test took the refusals it
        caused with `take_policy_violations` or `check_policy` is false."""
        if self.session is not None:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=20)
            except (WebDriverError, OSError):
                pass
            self.session = None
        self._stop_processes()
        violations = self.take_policy_violations() if check_policy else []
        if not self.keep_data:
            shutil.rmtree(self.tmp, ignore_errors=True)
        if violations:
            raise AssertionError("the page broke its content-security policy:\n" + "\n".join(violations))

    def take_policy_violations(self):
        """The content-security policy refusals logged since the last call."""
        try:
            with open(self.driver_log, errors="replace") as f:
                f.seek(getattr(self, "_policy_log_offset", 0))
                text = f.read()
                self._policy_log_offset = f.tell()
        except (OSError, AttributeError):
            return []
        return [line for line in text.splitlines() if "Content Security Policy" in line]

    def _stop_processes(self):
        """Ends WebKitWebDriver and whatever is left of the application and its engine."""
        if self.driver is not None:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.driver.pid, signal.SIGKILL)
                self.driver.wait()
            self.driver = None
        for exe in filter(None, [self.binary, self.llama_server]):
            for pid in processes_running(exe):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    # -- page access -------------------------------------------------------------------------

    def wait_for_page(self, timeout=60.0):
        ok = wait_until(lambda: self.execute(
            "return document.readyState === 'complete' && !!window.corvixShell"), timeout=timeout)
        if not ok:
            raise WebDriverError("the page did not load")

    def execute(self, script, *args):
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": script, "args": list(args)})["value"]

    def execute_async(self, script, *args, timeout=60.0):
        self._request("POST", f"/session/{self.session}/timeouts", {"script": int(timeout * 1000)})
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": script, "args": list(args)}, timeout=timeout + 10)["value"]

    _INVOKE = """
const [name, args, useArgs, done] = arguments;
const started = performance.now();
const call = useArgs ? window.corvixShell.invoke(name, args) : window.corvixShell.invoke(name);
call.then(
  (value) => done({ok: JSON.stringify(value === undefined ? null : value),
                   ms: performance.now() - started}),
  (error) => done({err: typeof error === "string" ? error : null,
                   kind: typeof error, text: String(error)}));
"""

    def invoke(self, name, args=None, *, omit_args=False, timeout=60.0, timed=False):
        """Calls window.corvixShell.invoke(name, args) in the page. Answers the resolved value
        (parsed from JSON.stringify in the page, so key order is kept), or raises CommandError
        with the rejection text. A rejection that is not a string fails loudly."""
        answer = self.execute_async(self._INVOKE, name, {} if args is None else args,
                                    not omit_args, timeout=timeout)
        if "ok" in answer:
            value = json.loads(answer["ok"], object_pairs_hook=_Ordered)
            return (value, answer["ms"]) if timed else value
        if answer.get("err") is None:
            raise AssertionError(f"{name} rejected with a {answer['kind']}: {answer['text']}")
        raise CommandError(answer["err"])

    def invoke_nowait(self, name, args=None):
        """Starts a call without waiting for its answer; `pending_answer()` reads it later."""
        self.execute(
            "window.__corvixPending = {state: 'pending'};"
            "window.corvixShell.invoke(arguments[0], arguments[1]).then("
            "  (v) => { window.__corvixPending = {ok: JSON.stringify(v === undefined ? null : v)}; },"
            "  (e) => { window.__corvixPending = {err: String(e)}; });",
            name, {} if args is None else args)

    def pending_answer(self, timeout=20.0):
        """The answer of the last `invoke_nowait` call: its value, or CommandError raised."""
        answer = wait_until(lambda: (lambda a: a if a and "state" not in a else None)(
            self.execute("return window.__corvixPending || null")), timeout=timeout)
        if not answer:
            raise AssertionError("the call was not answered")
        if "ok" in answer:
            return json.loads(answer["ok"], object_pairs_hook=_Ordered)
        raise CommandError(answer["err"])

    def llama_server_pids(self):
        """Live processes of this session's llama-server copy."""
        return processes_running(self.llama_server) if self.llama_server else []

    def server_link(self):
        """(port, key) of this session's running llama-server, read from its command line and
        environment (the key is new for every start and only the page holds it otherwise)."""
        pid = self.llama_server_pids()[0]
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().decode().split("\0")
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = dict(item.split("=", 1) for item in f.read().decode().split("\0") if "=" in item)
        return int(args[args.index("--port") + 1]), env["LLAMA_API_KEY"]

    def title(self):
        return self._request("GET", f"/session/{self.session}/title")["value"]

    def url(self):
        return self._request("GET", f"/session/{self.session}/url")["value"]

    def screenshot(self, path):
        """Saves the window's pixels as a PNG. Read from the X server: WebDriver's screenshot asks
        the web view for a snapshot, which without accelerated compositing can wait for ever after
        the window was resized (the window itself is drawn)."""
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app_pid)],
                                 capture_output=True, text=True).stdout.split()
        if not windows:
            raise AssertionError("no visible window to take a screenshot of")
        subprocess.run(["import", "-window", windows[-1], f"png:{path}"], check=True, timeout=60)
        return path

    @property
    def data_dir(self):
        return os.path.join(self.data_home, "com.vrek.quillmere")

    # -- WebDriver transport -----------------------------------------------------------------

    def _driver_ready(self):
        try:
            return self._request("GET", "/status", timeout=2)["value"].get("ready", True)
        except (WebDriverError, OSError):
            return False

    def _request(self, method, path, body=None, timeout=60.0):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
            headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as e:
            try:
                detail = json.loads(e.read())["value"]
            except Exception:  # noqa: BLE001 - any undecodable error body
                detail = str(e)
            raise WebDriverError(f"{method} {path}: {detail}") from None


class _Ordered(dict):
    """A dict that remembers the order of its keys as the page wrote them."""

    def __init__(self, pairs):
        super().__init__(pairs)
        self.key_order = [k for k, _ in pairs]
