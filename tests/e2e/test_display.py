"""The harness's own X server, as the other tests rely on it."""

import socket

import harness
from harness import Scenario

# A connection's set-up request: little-endian, protocol 11.0, no authorisation.
SETUP_REQUEST = b"l\0" + (11).to_bytes(2, "little") + (0).to_bytes(2, "little") + bytes(6)


def server_log(display):
    with open(display.log_path) as f:
        return f.read()


def connection_outlives_a_leaving_client(build):
    """A client that leaves while another is still opening its connection leaves that
    connection be: the server does not reset when its last client goes, which would close
    a shell's connection before it was set up."""
    with Scenario(build) as s:
        with socket.socket(socket.AF_UNIX) as opening:
            opening.connect(f"/tmp/.X11-unix/X{s.display.name[1:]}")
            # Accepted before the next client, which comes and goes while this one waits.
            s.display.x("xdpyinfo")
            s.wait_for(lambda: " disconnected" in server_log(s.display), 10,
                       "the X server recorded no client leaving")
            opening.settimeout(10)
            try:
                opening.sendall(SETUP_REQUEST)
                answer = opening.recv(1)
            except OSError as e:
                answer = repr(e).encode()
            assert answer == b"\x01", f"the set-up was answered {answer!r}, not accepted\n{s.state()}"


TESTS = {"connection_outlives_a_leaving_client": connection_outlives_a_leaving_client}

if __name__ == "__main__":
    harness.main(TESTS)
