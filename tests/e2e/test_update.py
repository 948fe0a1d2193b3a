"""The update cycle of the real shell: an HTTPS update server with a test CA, the Turkish
prompt in a real dialog, declining, accepting a signed payload that records how the
installer was started, and a tampered payload that fails with its message."""

import base64
import json
import os
import subprocess
import time

import harness
from harness import UPDATE_PORT, Scenario

PROMPT_TITLE = "Orrinby Kelvatch güncellemesi"
FAILED_TITLE = "Orrinby Kelvatch"
MANIFEST = "/indir/surum.json"
INTERVAL = 6  # the test build's wake-up interval


def signed(build, folder, payload):
    """The minisign signature of `payload` (base64 of the .minisig file, as manifests carry it)."""
    path = os.path.join(folder, "payload.exe")
    with open(path, "wb") as f:
        f.write(payload)
    subprocess.run(["minisign", "-S", "-s", build.secret_key, "-m", path], check=True,
                   capture_output=True, timeout=30)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def offer(s, payload, signature, version="0.5.0"):
    s.update.set("/payload.exe", 200, "application/octet-stream", payload)
    manifest = {"version": version, "notes": "yeni", "pub_date": "2026-12-01T10:00:00Z",
                "platforms": {"windows-x86_64": {
                    "url": f"https://127.0.0.1:{UPDATE_PORT}/payload.exe", "signature": signature}}}
    s.update.set(MANIFEST, 200, "application/json", json.dumps(manifest))


def recording_installer(record):
    # An installer stand-in: "MZ" first, as a Windows executable, and a shell script on
    # this system, which writes how it was started.
    return ("MZ=1\nprintf '%s\\n' \"$@\" > '" + record + "'\n").encode()


def press(display, wid, key):
    display.x("xdotool", "windowfocus", "--sync", wid, check=False)
    display.x("xdotool", "key", "--window", wid, key)


def click_second_button(display, wid):
    """Clicks the dialog's second button ("Şimdi değil"), at the right of its button row. The
    dialog is raised first: another prompt can stand at the same place."""
    display.x("xdotool", "windowraise", wid)
    x, y, w, h = display.geometry(wid)
    # One command, so the server takes the move before the click; the pointer may be there
    # already, from the prompt before.
    display.x("xdotool", "mousemove", str(x + w - 50), str(y + h - 26), "click", "1")


def start_shell(s, build):
    # A page title of its own, so the main window's name differs from the dialogs'.
    s.pages.page("/", "Uygulama", "<p>uygulama</p>")
    shell = s.start()
    s.display.wait_window("Uygulama")
    return shell


def decline(build):
    with Scenario(build, with_update_server=True) as s:
        record = os.path.join(s.tmp, "installer-started")
        payload = recording_installer(record)
        offer(s, payload, signed(build, s.tmp, payload))
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        shell = s.start()
        # Only the first check is offered the update: the next wake-up can come before its
        # prompt is answered, as on a busy machine, and a second prompt would stand over it.
        s.wait_for(lambda: s.update.count(MANIFEST) >= 1, 25, "no check asked for the manifest")
        s.update.set(MANIFEST, 204, "application/json", b"")
        s.display.wait_window("Uygulama")
        prompt = s.display.wait_window(PROMPT_TITLE)
        s.display.screenshot(os.path.join(os.environ.get("KABUK_E2E_ARTIFACTS", s.tmp), "update-prompt.png"))
        click_second_button(s.display, prompt)
        s.display.wait_no_window(PROMPT_TITLE)
        asked = s.update.count(MANIFEST)
        # Two more wake-ups: each run ends at its gate without a request or a prompt.
        time.sleep(2 * INTERVAL + 1)
        assert s.update.count(MANIFEST) == asked, (asked, s.update.count(MANIFEST))
        assert not s.display.windows_named(PROMPT_TITLE)
        assert not os.path.exists(record)
        shell.check_running()
        s.pages.step("ana", "window.__KABUK__.window.getCurrent().close();")
        shell.exits_with(0)


def accept(build):
    with Scenario(build, with_update_server=True) as s:
        record = os.path.join(s.tmp, "installer-started")
        payload = recording_installer(record)
        offer(s, payload, signed(build, s.tmp, payload))
        s.pages.page("/", None, "<p>uygulama</p>")
        shell = s.start(args=["--profil", "iş yeri"])
        prompt = s.display.wait_window(PROMPT_TITLE)
        press(s.display, prompt, "Return")  # the accept button is the default
        shell.exits_with(0, 30)
        s.wait_for(lambda: os.path.exists(record) and open(record).read().endswith("\n"), 10,
                 "the installer was not started")
        with open(record) as f:
            args = f.read().split("\n")[:-1]
        # Passive mode, then the shell's own arguments after the first, split again by the
        # Windows rules as the installer would see them.
        assert args == ["/P", "/R", "/UPDATE", "/ARGS", "--profil", "iş yeri"], args
        # The payload was fetched as an octet stream, and the check asked for JSON.
        heads = {p: h for p, h in s.update.requests}
        assert heads["/payload.exe"].get("Accept") == "application/octet-stream", heads
        assert heads[MANIFEST].get("Accept") == "application/json", heads
        folders = [d for d in os.listdir(s.tmp) if d.startswith("Orrinby Kelvatch-0.5.0-updater-")]
        assert len(folders) == 1, os.listdir(s.tmp)
        assert os.listdir(os.path.join(s.tmp, folders[0])) == ["Orrinby Kelvatch-0.5.0-installer.exe"]


def tampered(build):
    with Scenario(build, with_update_server=True) as s:
        record = os.path.join(s.tmp, "installer-started")
        good = recording_installer(record)
        offer(s, good + b"# changed\n", signed(build, s.tmp, good))
        shell = start_shell(s, build)
        prompt = s.display.wait_window(PROMPT_TITLE)
        press(s.display, prompt, "Return")
        failure = s.display.wait_window(FAILED_TITLE)
        s.display.screenshot(os.path.join(os.environ.get("KABUK_E2E_ARTIFACTS", s.tmp), "update-failed.png"))
        shell.check_running()
        assert not os.path.exists(record)
        # Nothing unverified was written as an installer.
        for d in os.listdir(s.tmp):
            if d.startswith("Orrinby Kelvatch-0.5.0-updater-"):
                raise AssertionError("a folder was made for an unverified payload: " + d)
        press(s.display, failure, "Return")
        s.display.wait_no_window(FAILED_TITLE)
        # The next periodic check offers the update again.
        s.display.wait_window(PROMPT_TITLE, timeout=3 * INTERVAL)
        shell.check_running()


def foreign_roots(build):
    """The environment's trust variables do not make the program trust an authority: with
    SSL_CERT_FILE naming the one that signed the update server's certificate, the first
    check and the next periodic one both fail their handshake and send no request."""
    with Scenario(build, with_update_server=True, foreign_ca=True) as s:
        record = os.path.join(s.tmp, "installer-started")
        payload = recording_installer(record)
        offer(s, payload, signed(build, s.tmp, payload))
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        shell = s.start(extra_env={"SSL_CERT_FILE": s.update.ca})
        s.display.wait_window("Uygulama")
        s.wait_for(lambda: s.update.connections() >= 2, 3 * INTERVAL + 20,
                   "fewer than two checks reached the server")
        assert s.update.count(MANIFEST) == 0, s.update.requests
        assert not s.display.windows_named(PROMPT_TITLE)
        assert not os.path.exists(record)
        shell.check_running()
        s.pages.step("ana", "window.__KABUK__.window.getCurrent().close();")
        shell.exits_with(0)


def mapped(pid, library):
    """Whether a file of `library` (by its name or a longer version of it) is mapped in `pid`."""
    with open(f"/proc/{pid}/maps") as f:
        names = [os.path.basename(line.split()[-1]) for line in f if "/" in line]
    return any(n == library or n.startswith(library + ".") for n in names)


def curl_neighbours(build):
    """A library in the shell's process that links the system's libcurl (curl_neighbour.c,
    preloaded; once linked to each build of libcurl) keeps its own: its calls are not bound
    to the shell, and they do not make the shell load a libcurl before main. The shell loads
    its own at the first check, which works beside the other library's."""
    for library, neighbour in build.curl_neighbours.items():
        with Scenario(build, with_update_server=True) as s:
            payload = recording_installer(os.path.join(s.tmp, "installer-started"))
            offer(s, payload, signed(build, s.tmp, payload))
            report = os.path.join(s.tmp, "neighbour-report")
            s.pages.page("/", "Uygulama", "<p>uygulama</p>")
            shell = s.start(extra_env={"LD_PRELOAD": neighbour, "KABUK_NEIGHBOUR_REPORT": report})
            s.display.wait_window(PROMPT_TITLE)
            pid = shell.proc.pid
            with open(report) as f:
                lines = [line.split(" ") for line in f.read().splitlines()]
            own = [line for line in lines if line[0] == str(pid)]
            assert len(own) == 1, (library, lines)
            _, owner, handle_made, openssl_build_loaded = own[0]
            assert os.path.basename(owner) == library, (library, owner)
            assert handle_made == "1", (library, own)
            if library != "libcurl.so.4":
                # Nothing had loaded the build the shell loads until its first check did.
                assert openssl_build_loaded == "0", (library, own)
                assert mapped(pid, "libcurl.so.4"), library
            shell.check_running()


TESTS = {"decline": decline, "accept": accept, "tampered": tampered, "foreign_roots": foreign_roots,
         "curl_neighbours": curl_neighbours}

if __name__ == "__main__":
    harness.main(TESTS)
