"""The real shell in a real window: the main window, page-opened windows, titles, exit."""

import time

import harness
from harness import APP_PORT, FOREIGN_PORT, Scenario

SCREEN_W, SCREEN_H = 1920, 1080


def app_pages(s):
    # The web application's first page has no title of its own, so the window keeps the
    # configured one until the page sets one.
    s.pages.page("/", None, "<h1>uygulama</h1>")
    for name in ("a", "b", "c", "d"):
        s.pages.page(f"/p/{name}", f"popup-{name}", f"<h2>{name}</h2>")


def main_window(build):
    with Scenario(build) as s:
        app_pages(s)
        shell = s.start()
        wid = s.display.wait_window("Orrinby Kelvatch")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        x, y, w, h = s.display.geometry(wid)
        assert (w, h) == (1280, 800), (w, h)
        # Centred on the work area (the whole screen: a bare X server has no panels).
        assert (x, y) == ((SCREEN_W - 1280) // 2, (SCREEN_H - 800) // 2), (x, y)
        # Frameless: the window asks for no decorations.
        # Motif hints: flags = decorations (0x2), decorations = none.
        hints = s.display.prop(wid, "_MOTIF_WM_HINTS")
        assert hints.split("=", 1)[1].split(",")[:3] == [" 0x2", " 0x0", " 0x0"], hints
        # The default window icon, 32 x 32.
        assert "Icon (32 x 32)" in s.display.prop(wid, "_NET_WM_ICON")
        normal = s.display.prop(wid, "WM_NORMAL_HINTS")
        assert "minimum size: 960 by 600" in normal, normal
        # The page's own title replaces the configured one, the empty one included.
        s.pages.run("ana", 'document.title = "Başlık bir"; return true;')
        s.display.wait_window("Başlık bir")
        s.pages.run("ana", 'document.title = ""; return true;')
        s.display.wait_window("")
        # The page closes its frameless window through the bridge; the process ends with 0.
        s.pages.step("ana", "window.__KABUK__.window.getCurrent().close();")
        shell.exits_with(0)


def popups(build):
    with Scenario(build) as s:
        app_pages(s)
        shell = s.start()
        s.display.wait_window("Orrinby Kelvatch")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        ana_x, ana_y = (SCREEN_W - 1280) // 2, (SCREEN_H - 800) // 2

        # Without features: the recipe's size, 32 px right of and below the opener.
        s.pages.step("ana", f"window.open('http://127.0.0.1:{APP_PORT}/p/a');")
        a = s.display.wait_window("popup-a")
        assert s.display.geometry(a) == (ana_x + 32, ana_y + 32, 1280, 800), s.display.geometry(a)

        # With a size: that size at the cascade position.
        s.pages.step("ana", f"window.open('http://127.0.0.1:{APP_PORT}/p/b', '', 'width=1000,height=700');")
        b = s.display.wait_window("popup-b")
        assert s.display.geometry(b) == (ana_x + 32, ana_y + 32, 1000, 700), s.display.geometry(b)

        # From a cascaded window: another 32 px down the chain.
        s.pages.step("a", f"window.open('http://127.0.0.1:{APP_PORT}/p/c');")
        c = s.display.wait_window("popup-c")
        assert s.display.geometry(c) == (ana_x + 64, ana_y + 64, 1280, 800), s.display.geometry(c)

        # With a position inside the screen: centred on it, not at the point.
        s.pages.step("ana", f"window.open('http://127.0.0.1:{APP_PORT}/p/d', '', "
                            f"'left=100,top=50,width=1100,height=650');")
        d = s.display.wait_window("popup-d")
        assert s.display.geometry(d) == ((SCREEN_W - 1100) // 2, (SCREEN_H - 650) // 2, 1100, 650), \
            s.display.geometry(d)

        # Closing "ana" first keeps the process running while page-opened windows remain.
        s.pages.step("ana", "window.__KABUK__.window.getCurrent().close();")
        s.display.wait_no_window("Orrinby Kelvatch")
        time.sleep(1.0)
        shell.check_running()
        for name in ("a", "b", "c"):
            s.pages.step(name, "window.__KABUK__.window.getCurrent().close();")
            s.display.wait_no_window(f"popup-{name}")
            shell.check_running()
        s.pages.step("d", "window.__KABUK__.window.getCurrent().close();")
        shell.exits_with(0)


def popup_closed_first(build):
    """Closing a page-opened window first leaves "ana" and the process running."""
    with Scenario(build) as s:
        app_pages(s)
        shell = s.start()
        s.display.wait_window("Orrinby Kelvatch")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        s.pages.step("ana", f"window.open('http://127.0.0.1:{APP_PORT}/p/a');")
        s.display.wait_window("popup-a")
        s.pages.step("a", "window.__KABUK__.window.getCurrent().close();")
        s.display.wait_no_window("popup-a")
        time.sleep(1.0)
        shell.check_running()
        assert s.display.windows_named("Orrinby Kelvatch"), s.state()
        s.pages.step("ana", "window.__KABUK__.window.getCurrent().close();")
        shell.exits_with(0)


def popup_without_address(build):
    """window.open() and window.open('') open a window on about:blank, like any request."""
    with Scenario(build) as s:
        app_pages(s)
        s.start()
        s.display.wait_window("Orrinby Kelvatch")
        s.pages.wait_report("ana", lambda v: isinstance(v, dict) and v.get("loaded") == "ana")
        ana_x, ana_y = (SCREEN_W - 1280) // 2, (SCREEN_H - 800) // 2
        # "ana" takes a title of its own, so the recipe's title names only the new window.
        s.pages.run("ana", 'document.title = "ana-sayfa"; return true;')
        s.display.wait_window("ana-sayfa")
        for i, call in enumerate(("window.open()", "window.open('')")):
            href = s.pages.run("ana", f"window.__opened{i} = {call};"
                                      f"return window.__opened{i} && window.__opened{i}.location.href;")
            assert href == "about:blank", (call, href)
            wid = s.display.wait_window("Orrinby Kelvatch")
            # Cascaded from its opener like any page-opened window, in the recipe's size.
            assert s.display.geometry(wid) == (ana_x + 32, ana_y + 32, 1280, 800), \
                (call, s.display.geometry(wid))
            # The page holds that very window: its document's title becomes the window's.
            s.pages.run("ana", f'window.__opened{i}.document.title = "bos-{i}"; return true;')
            assert s.display.wait_window(f"bos-{i}") == wid, call


def bad_context(build):
    """A context that cannot be built ends the process with 101 before any window."""
    with Scenario(build.bad_url_shell) as s:
        shell = s.start()
        shell.exits_with(101)
        err = shell.stderr_text()
        assert "Yerleşik bağlam oluşturulurken hata oluştu" in err, err
        assert not s.display.windows_named("Orrinby Kelvatch", visible=False)


def fatal_start(build):
    """A framework that cannot be built: the fatal start-up message, exit 101, no window."""
    with Scenario(build.http_endpoint_shell) as s:
        shell = s.start()
        shell.exits_with(101)
        err = shell.stderr_text()
        assert err == ("Orrinby Kelvatch kabuğu başlatılamadı: PluginInitialization(\"updater\", "
                       "\"Error deserializing 'plugins.updater' within the built-in configuration: "
                       "The configured updater endpoint must use a secure protocol like `https`.\")\n"), err
        assert not s.display.windows_named("Orrinby Kelvatch", visible=False)
    with Scenario(build) as s:
        # Without a display the event loop cannot be made.
        shell = s.start(extra_env={"DISPLAY": "", "WAYLAND_DISPLAY": ""})
        shell.exits_with(101)
        err = shell.stderr_text()
        assert err.startswith("Orrinby Kelvatch kabuğu başlatılamadı: Display("), err


TESTS = {"fatal_start": fatal_start, "main_window": main_window, "popups": popups, "popup_closed_first": popup_closed_first,
         "popup_without_address": popup_without_address, "bad_context": bad_context}

if __name__ == "__main__":
    harness.main(TESTS)
