"""The page bridge in the real web view: what the web application's pages may call, what
a foreign origin may not, `alert` and `confirm`, a forged call, and the built-in
placeholder page served from the shell's own content."""

import json
import os
import re
import subprocess
import urllib.parse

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

        # A forged call with a wrong key is dropped unanswered: nothing comes back that the
        # page could read.
        status = s.pages.run("ana", """
          try {
            const r = await fetch('kabuk-ipc://localhost/invoke', {method: 'POST',
              body: JSON.stringify({cmd: 'plugin:app|version', payload: {}, invokeKey: 'sahte-anahtar'})});
            return r.status;
          } catch (e) { return e.name; }""")
        assert status == "TypeError", status
        s.wait_for(lambda: "invoke key" in shell.stderr_text(), 10, "no word of the dropped call")
        err = shell.stderr_text()
        assert "sahte-anahtar" not in err, err

        # A page at another origin, opened by the application, is granted nothing.
        s.pages.page("/p/foreign", "Yabancı", "<p>yabancı</p>")
        s.pages.step("ana", f"window.open('http://127.0.0.1:{FOREIGN_PORT}/p/foreign');")
        s.display.wait_window("Yabancı")
        assert call(s, "foreign", "window.__KABUK__.app.getVersion()") == refused("plugin:app|version")
        assert call(s, "foreign", "window.__KABUK__.window.getCurrent().close()") == refused("plugin:window|close")
        assert s.display.windows_named("Yabancı")  # still open
        s.pages.step("ana", "window.__KABUK__.window.getCurrent().close();")
        s.display.wait_no_window("Uygulama")
        shell.check_running()  # the foreign page's window keeps the process


def placeholder(build):
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        s.pages.step("ana", "window.open('kabuk://localhost/index.html', '', 'left=0,top=0,width=1000,height=640');")
        wid = s.display.wait_window("Orrinby Kelvatch")
        path = os.path.join(os.environ.get("KABUK_E2E_ARTIFACTS", s.tmp), "placeholder.png")

        def painted():
            # The page's two colours: the light warm grey fills it once it is painted, the
            # dark grey-brown text sits in the middle.
            s.display.x("import", "-window", wid, path, timeout=30)
            return "#eeece7" in subprocess.run(["convert", path, "-format", "%c", "histogram:info:-"],
                                               capture_output=True, text=True, timeout=30).stdout.lower()
        s.wait_for(painted, 25, "the placeholder page's colour is not in the window")
        center = subprocess.run(["convert", path, "-gravity", "center", "-crop", "300x40+0+0", "+repage",
                                 "-format", "%c", "histogram:info:-"],
                                capture_output=True, text=True, timeout=30).stdout.lower()
        assert "#66635a" in center, center[:500]
        shell.check_running()


# Page code that hooks the prototypes and built-ins a bridge call could pass through (the
# same table the JavaScriptCore tests run), then calls through every page API.
KEY_ATTACKS = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bridge",
                                "key_attacks.js"), encoding="utf-8").read()
UNDER_ATTACK = """
%s
const attack = keyAttacks.start(%s);
const settle = async (p) => {
  try { return {ok: await p}; }
  catch (e) { return {error: (e && e.message !== undefined) ? e.message : e}; }
};
const pending = {
  version: window.__KABUK__.app.getVersion(),
  refused: window.__KABUK__.core.invoke('plugin:window|set_title', {title: 'x'}),
  dialog: window.__KABUK__.dialog.message('x'),
  confirm: window.confirm('emin misiniz?'),
};
const alerted = window.alert('merhaba') === undefined;
// The page's own request with an ordinary options object, which the engine reads through
// the object's prototype chain.
try { await fetch('/probe', {method: 'POST', body: %s}); } catch (e) {}
const results = {};
for (const name of Object.keys(pending)) results[name] = await settle(pending[name]);
const missed = attack.probe();
await new Promise((resolve) => setTimeout(resolve, 100));  // promises the hooks were handed settle
const seen = attack.stop();
return {results, alerted, missed, seen};
"""
# The invoke key is 64 hexadecimal digits and travels in a message that names it. The test
# cannot know the key, so anything of that shape, or any part of a message, counts as seen.
KEY_SHAPE = re.compile(r"[0-9a-fA-F]{64}")
MESSAGE_PART = '"invokeKey"'


def key_hooks(build):
    """The web application's page and a foreign top-level page hook everything a call passes
    through, after the bridge script ran; nothing they are handed holds the key, and the
    calls still behave as without hooks."""
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        s.pages.page("/p/foreign", "Yabancı", "<p>yabancı</p>")
        s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        s.pages.step("ana", f"window.open('http://127.0.0.1:{FOREIGN_PORT}/p/foreign');")
        s.display.wait_window("Yabancı")
        s.pages.wait_report("foreign", lambda v: isinstance(v, dict) and v.get("loaded") == "foreign")
        names = s.pages.run("ana", KEY_ATTACKS + "return keyAttacks.names;")
        assert names, names
        expected = {
            "ana": {"version": {"ok": "0.4.0"}},
            "foreign": {"version": refused("plugin:app|version")},
        }
        for page in ("ana", "foreign"):
            for name in names:
                where = f"{page}: {name}"
                options_marker = f"options-{page}"
                got = s.pages.run(page, UNDER_ATTACK % (KEY_ATTACKS, json.dumps(name), json.dumps(options_marker)))
                assert got["missed"] == [], (where, got["missed"])  # every hook was in place
                assert got["seen"], where
                for record in got["seen"]:
                    text = record["text"]
                    assert not KEY_SHAPE.search(text) and MESSAGE_PART not in text, \
                        (where, record["hook"], text[:300])
                if name == "request members on Object.prototype":
                    # The engine does read request options through the prototype chain:
                    # the hooks saw the page's own request.
                    assert any(r["text"] == options_marker for r in got["seen"]), where
                assert got["alerted"] is True, where
                assert got["results"] == dict({
                    "refused": refused("plugin:window|set_title"),
                    "dialog": refused("plugin:dialog|message"),
                    "confirm": refused("plugin:dialog|confirm"),
                }, **expected[page]), (where, got["results"])
        # Nothing was left hooked, and the pages still call as before.
        assert call(s, "ana", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        assert call(s, "foreign", "window.__KABUK__.app.getVersion()") == refused("plugin:app|version")
        assert s.display.windows_named("Uygulama") and s.display.windows_named("Yabancı")


def oversized_call(build):
    """A call whose message is larger than the bridge takes is rejected with the bridge's
    text, counted in bytes of UTF-8 (here two per character); one just under it goes through
    and is answered."""
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        over = call(s, "ana", "window.__KABUK__.core.invoke('plugin:app|version', 'ş'.repeat(8388608))")
        assert over == {"error": "bridge message too large"}, over
        under = call(s, "ana", "window.__KABUK__.core.invoke('plugin:app|version', 'ş'.repeat(8388000))")
        assert under == {"ok": "0.4.0"}, under
        assert call(s, "ana", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        shell.check_running()


TESTS = {"app_origin": app_origin, "placeholder": placeholder}
TESTS.update({"key_hooks": key_hooks, "oversized_call": oversized_call})


# --- the calling frame -------------------------------------------------------------------

import html  # noqa: E402
import json  # noqa: E402

FOREIGN = f"http://127.0.0.1:{FOREIGN_PORT}"
APP = f"http://127.0.0.1:{APP_PORT}"
# Written once for every call the bridge drops; it holds neither key.
DROPPED_LINE = "bridge: dropped a page call whose invoke key does not match"
GRANTED = ("plugin:app|version", "plugin:window|close", "plugin:window|minimize",
           "plugin:window|start_dragging", "plugin:window|toggle_maximize")

# Posts each body straight to the bridge scheme, as page code could: what the page gets back.
FORGE = """
  const out = [];
  for (const body of %s) {
    try {
      const r = await fetch('kabuk-ipc://localhost/invoke', {method: 'POST', body: body});
      out.push({status: r.status, text: await r.text()});
    } catch (e) { out.push({rejected: e.name}); }
  }
  return out;
"""
WRONG_KEY = "0" * 64
FORGED_BODIES = [
    '{"invokeKey":"%s","cmd":"plugin:window|close","payload":{}}' % WRONG_KEY,
    '{"cmd":"plugin:window|close","payload":{},"invokeKey":"%s"}' % WRONG_KEY,
    '{"cmd":"plugin:window|close","payload":{}}',
    '{"invokeKey":"%s" and then no JSON' % WRONG_KEY,
    "not json",
    "",
    "[1, 2]",
]


def dropped_lines(shell):
    return shell.stderr_text().count(DROPPED_LINE)


def wait_dropped(shell, count, timeout=10):
    """Waits until `count` calls have been dropped, then checks that no more were."""
    harness.wait_for(lambda: dropped_lines(shell) >= count, timeout, f"fewer than {count} calls dropped",
                     shell.describe)
    assert dropped_lines(shell) == count, f"more than {count} calls dropped\n{shell.describe()}"


def forge(s, page):
    return s.pages.run(page, FORGE % json.dumps(FORGED_BODIES))


def assert_all_unanswered(got):
    # Nothing readable comes back: the engine rejects the fetch, as for any answer the
    # page's origin may not read.
    assert got == [{"rejected": "TypeError"}] * len(FORGED_BODIES), got


def foreign_frame_chain(build):
    """The application's page embeds a frame of another origin, which forges calls and opens a
    top-level window of its own origin; that window has the bridge script and calls itself."""
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", f"<iframe src='{FOREIGN}/p/xframe'></iframe>")
        s.pages.page("/p/xframe", None, "<p>yabancı çerçeve</p>")
        s.pages.page("/p/xtop", "Yabancı Pencere", "<p>yabancı</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("xframe", lambda v: isinstance(v, dict) and v.get("loaded") == "xframe")

        # The frame reaches no bridge of its own and cannot reach the page's.
        reach = s.pages.run("xframe", """
          let top;
          try { top = typeof window.top.__KABUK_INTERNALS__; } catch (e) { top = e.name; }
          return {own: typeof window.__KABUK_INTERNALS__, top: top};""")
        assert reach == {"own": "undefined", "top": "SecurityError"}, reach
        before = dropped_lines(shell)
        assert_all_unanswered(forge(s, "xframe"))
        wait_dropped(shell, before + len(FORGED_BODIES))

        # A top-level window on the frame's own origin: its bridge script works, and every
        # plug-in command is refused to it, close included.
        s.pages.step("xframe", f"window.open('{FOREIGN}/p/xtop');")
        s.display.wait_window("Yabancı Pencere")
        s.pages.wait_report("xtop", lambda v: isinstance(v, dict) and v.get("loaded") == "xtop")
        for cmd in GRANTED:
            got = call(s, "xtop", f"window.__KABUK_INTERNALS__.invoke({cmd!r}, {{}})")
            assert got == refused(cmd), (cmd, got)
        # The exempt channel fetch passes, and finds no data.
        got = call(s, "xtop", "window.__KABUK_INTERNALS__.invoke('plugin:__kabuk|fetch_channel_data', {id: 1})")
        assert got == {"error": "no data held for this channel"}, got
        # Forged calls from the window are unanswered too.
        before = dropped_lines(shell)
        assert_all_unanswered(forge(s, "xtop"))
        wait_dropped(shell, before + len(FORGED_BODIES))

        assert s.display.windows_named("Yabancı Pencere")
        assert s.display.windows_named("Uygulama")
        assert call(s, "ana", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        shell.check_running()


# Runs in a page that cannot take steps from the harness (an opaque origin may not read the
# harness's answers), and reports by a request it does not need to read.
SELF_REPORTING = """<script>
(async function () {
  const report = (v) => fetch('%(app)s/report?id=%(id)s', {method: 'POST', mode: 'no-cors', body: JSON.stringify(v)});
  const out = {origin: self.origin};
  try { out.parent = typeof parent.__KABUK_INTERNALS__; } catch (e) { out.parent = e.name; }
  try {
    const r = await fetch('kabuk-ipc://localhost/invoke', {method: 'POST', body: '%(body)s'});
    out.forged = r.status;
  } catch (e) { out.forged = e.name; }
  %(more)s
  report(out);
})();
</script>"""


def self_reporting(page_id, more=""):
    return SELF_REPORTING % {"app": APP, "id": page_id, "body": FORGED_BODIES[0], "more": more}


def frames_by_origin(build):
    """Sandboxed, srcdoc and data: frames, a sandboxed window opened from a frame, and a page of
    the application's origin inside a foreign page: each is judged as what it is."""
    with Scenario(build) as s:
        # The sandboxed frame opens a window; it keeps the frame's opaque origin, though its
        # address is the application's, and it has the bridge script.
        sandboxed_more = f"window.open('{APP}/p/sbxtop');"
        frames = (
            f"<iframe sandbox='allow-scripts allow-popups' srcdoc=\"{html.escape(self_reporting('sbx', sandboxed_more))}\"></iframe>"
            f"<iframe src=\"data:text/html,{urllib.parse.quote(self_reporting('datafr'))}\"></iframe>"
            f"<iframe srcdoc=\"{html.escape(self_reporting('srcdoc'))}\"></iframe>")
        s.pages.page("/", "Uygulama", frames)
        sbxtop_more = """
          const i = window.__KABUK_INTERNALS__;
          out.bridge = typeof i;
          out.calls = [];
          for (const cmd of %s) {
            try { out.calls.push({ok: await i.invoke(cmd, {})}); }
            catch (e) { out.calls.push({error: (e && e.message !== undefined) ? e.message : e}); }
          }""" % json.dumps(list(GRANTED))
        s.pages.page("/p/sbxtop", "Kum Havuzu", "<p>kum havuzu</p>" + self_reporting("sbxtop", sbxtop_more))
        s.pages.page("/p/host", "Yabancı Ev", f"<iframe src='{APP}/p/appframe'></iframe>")
        s.pages.page("/p/appframe", None, "<p>uygulama çerçevesi</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")

        got = {name: s.pages.wait_report(name, lambda v: isinstance(v, dict) and "origin" in v)
               for name in ("sbx", "datafr", "srcdoc")}
        # What the engine says of each frame's origin, and that none gets an answer.
        assert got["sbx"] == {"origin": "null", "parent": "SecurityError", "forged": "TypeError"}, got
        assert got["datafr"] == {"origin": "null", "parent": "SecurityError", "forged": "TypeError"}, got
        assert got["srcdoc"] == {"origin": APP, "parent": "object", "forged": "TypeError"}, got

        # The sandboxed window: every command, close included, refused. Its answers are
        # readable by no page (every opaque origin is "null"), so each call fails without an
        # answer; and its window stays open.
        s.display.wait_window("Kum Havuzu")
        top = s.pages.wait_report("sbxtop", lambda v: isinstance(v, dict) and "origin" in v)
        assert top["origin"] == "null" and top["bridge"] == "object", top
        assert all(set(c) == {"error"} and "not allowed" not in str(c["error"]) for c in top["calls"]), top
        assert len(top["calls"]) == len(GRANTED), top
        assert s.display.windows_named("Kum Havuzu")
        # One forged call from each frame and from the sandboxed window; the window's own
        # calls had the key, so none of them was dropped.
        wait_dropped(shell, 4)

        # A page of the application's origin inside a foreign page, opened by the application.
        s.pages.step("ana", f"window.open('{FOREIGN}/p/host');")
        s.display.wait_window("Yabancı Ev")
        s.pages.wait_report("appframe", lambda v: isinstance(v, dict) and v.get("loaded") == "appframe")
        assert s.pages.run("appframe", "return typeof window.__KABUK_INTERNALS__;") == "undefined"
        assert_all_unanswered(forge(s, "appframe"))
        wait_dropped(shell, 4 + len(FORGED_BODIES))
        assert s.display.windows_named("Uygulama")
        shell.check_running()


def allowed_and_malformed(build):
    """Allowed calls from "ana" and from a window of the application's origin, the channel-data
    fetch, and bodies without a key: no answer, one line each."""
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        s.pages.page("/p/own", "Kendi", "<p>kendi</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        assert call(s, "ana", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        got = call(s, "ana", "window.__KABUK_INTERNALS__.invoke('plugin:__kabuk|fetch_channel_data', {id: 7})")
        assert got == {"error": "no data held for this channel"}, got

        s.pages.step("ana", f"window.open('{APP}/p/own');")
        s.display.wait_window("Kendi")
        s.pages.wait_report("own", lambda v: isinstance(v, dict) and v.get("loaded") == "own")
        assert call(s, "own", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        assert call(s, "own", "window.__KABUK__.window.getCurrent().toggleMaximize()") == {"ok": None}

        before = dropped_lines(shell)
        assert_all_unanswered(forge(s, "ana"))
        wait_dropped(shell, before + len(FORGED_BODIES))
        assert WRONG_KEY not in shell.stderr_text()
        assert s.display.windows_named("Uygulama") and s.display.windows_named("Kendi")

        s.pages.step("own", "window.__KABUK__.window.getCurrent().close();")
        s.display.wait_no_window("Kendi")
        assert s.display.windows_named("Uygulama")


TESTS.update({"foreign_frame_chain": foreign_frame_chain, "frames_by_origin": frames_by_origin,
              "allowed_and_malformed": allowed_and_malformed})


# --- documents whose address says little of their origin ---------------------------------

# Opens windows whose documents take the application's origin from "ana" while their
# address does not carry it, waits (bounded) until each has its document and the bridge
# script, then calls through each window's own bridge, so that the call leaves from that
# window's view.
WITHOUT_AN_ADDRESS = """
  const page = '<!doctype html><title>Blob</title><p>blob</p>';
  const blobUrl = URL.createObjectURL(new Blob([page], {type: 'text/html'}));
  const opened = {blank: window.open('about:blank'), empty: window.open(''), blob: window.open(blobUrl)};
  const want = {blank: 'about:blank', empty: 'about:blank', blob: blobUrl};
  const out = {blobUrl};
  for (const [name, w] of Object.entries(opened)) {
    const seen = {};
    for (let i = 0; i < 100; i++) {
      try {
        seen.href = w.location.href;
        seen.origin = w.origin;
        seen.bridge = typeof w.__KABUK_INTERNALS__;
        if (seen.href === want[name] && w.document.readyState === 'complete' && seen.bridge === 'object') break;
      } catch (e) { seen.error = e.name; }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (seen.bridge === 'object') {
      const answer = w.__KABUK_INTERNALS__.invoke('plugin:app|version', {});
      const late = new Promise((resolve) => setTimeout(() => resolve('unanswered'), 10000));
      try { seen.version = {ok: await Promise.race([answer, late])}; }
      catch (e) { seen.version = {error: (e && e.message !== undefined) ? e.message : e}; }
    }
    out[name] = seen;
  }
  return out;
"""


def windows_without_an_address(build):
    """Windows that "ana" opens on about:blank, on '' and on a blob: page it made: each
    document has the application's origin and the bridge script, while its view's address
    is about:blank or blob:…; a call from each is judged by that origin and answered."""
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        got = s.pages.run("ana", WITHOUT_AN_ADDRESS)
        assert got["blobUrl"].startswith(f"blob:{APP}/"), got
        for name, address in (("blank", "about:blank"), ("empty", "about:blank"), ("blob", got["blobUrl"])):
            assert got[name] == {"href": address, "origin": APP, "bridge": "object",
                                 "version": {"ok": "0.4.0"}}, (name, got)
        s.display.wait_window("Blob")
        assert call(s, "ana", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        assert s.display.windows_named("Uygulama")
        shell.check_running()


# --- a call made while the window navigates -----------------------------------------------

# Runs in a foreign page: sends its window to the application's held page, asks the harness
# (bounded) until the held request has come in, then makes the calls, and reports by beacon.
# On this engine, while a window's navigation is under way, the old page's ordinary requests,
# bridge calls among them, fail in the page ("Load failed") and never reach the shell; only
# keepalive requests and beacons still go out, so the asking and the report use those. The
# calls are therefore expected to fail; the test stands guard that none is granted to the
# old page while the view's address may already be the application's.
UNDER_WAY = """
  location.href = %(target)s;
  const out = {arrived: 'no', calls: {}};
  for (let i = 0; i < 50 && out.arrived !== 'yes'; i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    try {
      const r = await fetch('/arrived?path=' + encodeURIComponent(%(path)s), {keepalive: true, cache: 'no-store'});
      out.arrived = await r.text();
    } catch (e) { out.arrived = 'failed: ' + e.message; }
  }
  if (out.arrived === 'yes') {
    await new Promise((resolve) => setTimeout(resolve, 300));
    out.href = location.href;
    for (const cmd of ['plugin:window|close', 'plugin:app|version']) {
      const answer = window.__KABUK_INTERNALS__.invoke(cmd, {});
      const late = new Promise((resolve) => setTimeout(() => resolve('unanswered'), 3000));
      try { out.calls[cmd] = {ok: await Promise.race([answer, late])}; }
      catch (e) { out.calls[cmd] = {error: (e && e.message !== undefined) ? e.message : e}; }
    }
  }
  navigator.sendBeacon('/report?id=underway', JSON.stringify(out));
"""


def not_granted(cmd, got):
    """A call that failed in the page, or was refused with the bridge's refusal text."""
    if not (isinstance(got, dict) and set(got) == {"error"} and isinstance(got["error"], str)):
        return False
    return got == refused(cmd) or "not allowed" not in got["error"]


def navigation_under_way(build):
    """A foreign window opened by "ana" navigates to a page of the application's origin whose
    response the server holds; calls its old page makes meanwhile are not granted, the
    window is not closed by them, and the application's page it then shows is answered."""
    held = "/p/arrival"
    with Scenario(build) as s:
        s.pages.page("/", "Uygulama", "<p>uygulama</p>")
        s.pages.page("/p/roaming", "Gezgin", "<p>gezgin</p>")
        s.pages.page(held, "Varış", "<p>varış</p>", hold=6)
        shell = s.start()
        s.display.wait_window("Uygulama")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        s.pages.step("ana", f"window.open('{FOREIGN}/p/roaming');")
        wid = s.display.wait_window("Gezgin")
        s.pages.wait_report("roaming", lambda v: isinstance(v, dict) and v.get("loaded") == "roaming")
        # Settled on its foreign page, the window's calls are refused.
        assert call(s, "roaming", "window.__KABUK__.app.getVersion()") == refused("plugin:app|version")

        s.pages.step("roaming", UNDER_WAY % {"target": json.dumps(APP + held), "path": json.dumps(held)})
        got = s.pages.wait_report("underway", timeout=15)
        # The held request had come in before the calls were made, and is still held.
        assert got["arrived"] == "yes", got
        assert s.pages.has_arrived(held)
        assert got["href"] == f"{FOREIGN}/p/roaming", got
        for cmd in ("plugin:window|close", "plugin:app|version"):
            assert not_granted(cmd, got["calls"].get(cmd)), (cmd, got)
        # The window is open, still on its old page.
        assert wid in s.display.windows_named("Gezgin")

        # Let the held page be answered: the same window shows it, and it is answered as a
        # page of the application's origin.
        s.pages.release(held)
        s.pages.wait_report("arrival", lambda v: isinstance(v, dict) and v.get("loaded") == "arrival")
        # The window takes the page's title after the page has reported its load.
        s.wait_for(lambda: wid in s.display.windows_named("Varış"), 25, f"window {wid} not named 'Varış'")
        assert call(s, "arrival", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        assert call(s, "ana", "window.__KABUK__.app.getVersion()") == {"ok": "0.4.0"}
        assert s.display.windows_named("Uygulama")
        shell.check_running()


TESTS.update({"windows_without_an_address": windows_without_an_address,
              "navigation_under_way": navigation_under_way})


if __name__ == "__main__":
    harness.main(TESTS)
