"""The page bridge in the real web view: what the web application's pages may call, what
a foreign origin may not, `alert` and `confirm`, a forged call, and the built-in
placeholder page served from the shell's own content."""

import os
import subprocess
import time

import harness
from harness import APP_PORT, FOREIGN_PORT, Scenario

CALL = """
  try { return {ok: await (%s)}; }
  catch (e) { return {error: (e && e.message !== undefined) ? e.message : e}; }
"""


def call(s, page, expr):
    return s.pages.run(page, CALL % expr)


def refused(cmd):
    return {"error": f"Command {cmd} not allowed by ACL"}


def app_origin(build):
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        assert call(s, "ana", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        assert call(s, "ana", "window.__KABUK__.window.getCurrent().minimize()") == {"ok": None}
        assert call(s, "ana", "window.__KABUK__.window.getCurrent().toggleMaximize()") == {"ok": None}
        for cmd in ("plugin:dialog|message", "plugin:updater|check", "plugin:window|set_title",
                    "plugin:window|create", "plugin:window|Close", "plugin:window|close ", "app_command"):
            got = call(s, "ana", f"window.__KABUK__.core.invoke({cmd!r}, {{}})")
            assert got == refused(cmd), (cmd, got)
        # The plug-in page APIs exist, but every call through them is refused.
        assert call(s, "ana", "window.__KABUK__.dialog.message('x')") == refused("plugin:dialog|message")
        assert call(s, "ana", "window.__KABUK__.updater.check()") == refused("plugin:updater|check")

        # alert returns at once, without a dialog; confirm gives a refused promise.
        took = s.pages.run("ana", "const t = performance.now(); const r = alert('merhaba');"
                                  "return [r === undefined, performance.now() - t];")
        assert took[0] is True and took[1] < 1000, took
        assert call(s, "ana", "window.confirm('emin misiniz?')") == refused("plugin:dialog|confirm")
        assert not s.display.windows_named("Orrinby Kelvatch")

        # A forged call with a wrong key is dropped unanswered (the bridge answers 204).
        status = s.pages.run("ana", """
          const r = await fetch('kabuk-ipc://localhost/invoke', {method: 'POST',
            body: JSON.stringify({cmd: 'plugin:app|version', payload: {}, invokeKey: 'sahte-anahtar'})});
          return r.status;""")
        assert status == 204, status
        time.sleep(0.3)
        err = shell.stderr_text()
        assert "invoke key" in err and "sahte-anahtar" not in err, err

        # A page at another origin, opened by the application, is granted nothing.
        s.pages.page("/p/foreign", "Yabancı", "<p>yabancı</p>")
        s.pages.step("ana", f"window.open('http://127.0.0.1:{FOREIGN_PORT}/p/foreign');")
        s.display.wait_window("Yabancı")
        assert call(s, "foreign", "window.__KABUK__.app.getVersion()") == refused("plugin:app|version")
        assert call(s, "foreign", "window.__KABUK__.window.getCurrent().close()") == refused("plugin:window|close")
        assert s.display.windows_named("Yabancı")  # still open
        s.pages.step("ana", "window.__KABUK__.window.getCurrent().close();")
        s.display.wait_no_window("Uygulama")
        assert shell.running()  # the foreign page's window keeps the process


def placeholder(build):
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        s.pages.step("ana", "window.open('kabuk://localhost/index.html', '', 'left=0,top=0,width=1000,height=640');")
        wid = s.display.wait_window("Orrinby Kelvatch")
        time.sleep(1.5)  # painted
        path = os.path.join(os.environ.get("KABUK_E2E_ARTIFACTS", s.tmp), "placeholder.png")
        s.display.x("import", "-window", wid, path, timeout=30)
        # Count the page's two colours: the light warm grey fills it, the dark grey-brown
        # text sits in the middle.
        hist = subprocess.run(["convert", path, "-format", "%c", "histogram:info:-"],
                              capture_output=True, text=True, timeout=30).stdout.lower()
        assert "#eeece7" in hist, hist[:500]
        center = subprocess.run(["convert", path, "-gravity", "center", "-crop", "300x40+0+0", "+repage",
                                 "-format", "%c", "histogram:info:-"],
                                capture_output=True, text=True, timeout=30).stdout.lower()
        assert "#66635a" in center, center[:500]
        assert shell.running()


TESTS = {"app_origin": app_origin, "placeholder": placeholder}

if __name__ == "__main__":
    harness.main(TESTS)
