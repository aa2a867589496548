#!/usr/bin/env python3
"""A loopback HTTP peer that speaks the AI providers' streams.

Listens on two ports of 127.0.0.1 (the second only to prove that a redirect
is not followed) and prints one JSON line with the ports and a port that was
bound and closed again. The first path segment of each POST chooses the
scenario. Every request is recorded (listener, method, path, headers in
order, body); control endpoints on the first listener:

  GET /_requests              the recorded requests, as a JSON list
  GET /_wait_request/<name>   waits until a request of scenario <name> came
  GET /_wait_closed/<name>    waits until the client of scenario <name> went away

The fixture ends when its standard input closes (the test process ended).
"""

import base64
import http.server
import json
import select
import socket
import sys
import threading
import time

LOCK = threading.Condition()
REQUESTS = []
CLOSED = set()
PORTS = {}
WAIT_LIMIT = 20.0  # seconds a control request or a slow stream lasts at most


def sse(lines, crlf=False):
    end = "\r\n" if crlf else "\n"
    return "".join(line + end for line in lines).encode()  # UTF-8, raw


def anthropic_events(crlf=False):
    events = [
        ("message_start", {"type": "message_start", "message": {"id": "msg_1", "role": "assistant"}}),
        ("ping", {"type": "ping"}),
        ("content_block_start", {"type": "content_block_start", "index": 0,
                                 "content_block": {"type": "text", "text": ""}}),
        ("content_block_delta", {"type": "content_block_delta", "index": 0,
                                 "delta": {"type": "text_delta", "text": "Hel"}}),
        ("content_block_delta", {"type": "content_block_delta", "index": 0,
                                 "delta": {"type": "text_delta", "text": "lo \u00e9"}}),
        ("content_block_stop", {"type": "content_block_stop", "index": 0}),
        ("message_delta", {"type": "message_delta", "delta": {"stop_reason": "end_turn"}}),
        ("message_stop", {"type": "message_stop"}),
        ("content_block_delta", {"type": "content_block_delta", "index": 0,
                                 "delta": {"type": "text_delta", "text": "after the stop"}}),
    ]
    lines = [": a comment line"]
    for name, data in events:
        lines += ["event: " + name, "data: " + json.dumps(data, ensure_ascii=False), ""]
    return sse(lines, crlf)


def openai_chunk(content=None, role=None, finish=None):
    delta = {}
    if role is not None:
        delta["role"] = role
    if content is not None:
        delta["content"] = content
    return "data: " + json.dumps({"id": "c1", "object": "chat.completion.chunk",
                                  "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]},
                                 ensure_ascii=False)


def openai_stream(*contents, done=True, after_done=True):
    lines = [openai_chunk(role="assistant", content=""), ""]
    for content in contents:
        lines += [openai_chunk(content), ""]
    lines += [openai_chunk(finish="stop"), ""]
    if done:
        lines += ["data: [DONE]", ""]
        if after_done:
            lines += [openai_chunk("after the end"), ""]
    return sse(lines)


def split_at(data, marker, offset=0, occurrence=0):
    """Two pieces: `data` cut `offset` bytes into the given occurrence of `marker`."""
    at = -1
    for _ in range(occurrence + 1):
        at = data.index(marker, at + 1)
    return [data[:at + offset], data[at + offset:]]


EMOJI = "\U0001F600"  # four bytes in UTF-8

# Streams sent with status 200: a list of pieces, flushed one by one.
STREAMS = {
    "anthropic-normal": lambda: [anthropic_events()],
    "anthropic-crlf": lambda: [anthropic_events(crlf=True)],
    "openai-normal": lambda: [openai_stream("Hel", "lo \u00e9")],
    "split-in-data": lambda: split_at(openai_stream("one", "two"), b"data:", 2, occurrence=1),
    "split-in-string": lambda: split_at(openai_stream("abcdef"), b"abcdef", 3),
    "split-in-char": lambda: split_at(openai_stream("x" + EMOJI + "y"), EMOJI.encode(), 2),
    "split-cr-lf": lambda: split_at(sse([openai_chunk("crlf"), "", "data: [DONE]", ""], crlf=True), b"\r\n", 1),
    "last-line-no-lf": lambda: [sse([openai_chunk("first"), ""]) + openai_chunk("last").encode()],
    "no-done": lambda: [openai_stream("only", done=False)],
    "invalid-utf8": lambda: [sse([openai_chunk("good"), ""]) + b"data: {\"choices\":[{\"delta\":{\"content\":\"\xff\xfe\"}}]}\n\n" + sse([openai_chunk("never"), ""])],
    "openai-error-object": lambda: [sse([openai_chunk("part"), "", "data: " + json.dumps({"error": {"message": "The server had an error while processing your request.", "type": "server_error"}}), ""])],
    "anthropic-error": lambda: [sse(["event: content_block_delta", "data: " + json.dumps({"type": "content_block_delta", "delta": {"text": "partial"}}), "", "event: error", "data: " + json.dumps({"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}}), ""])],
    "anthropic-error-bare": lambda: [sse(["event: error", "data: {\"type\": \"error\"}", ""])],
    "plain-json": lambda: [json.dumps({"choices": [{"message": {"role": "assistant", "content": "hi"}}]}).encode()],
    "event-names-only": lambda: [sse(["event: ping", "id: 7", ":", "data:", "data: ", "data:not json", "", "data: [DONE]", ""])],
}

LONG_TEXT = ("a" * 299 + "\u00e9" + "b" * 99).encode()  # é holds bytes 299 and 300

# Answers with a status of 300 or more: status, extra headers, body.
ERRORS = {
    "http-401": (401, {"content-type": "application/json"}, json.dumps({"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}}).encode()),
    "http-429": (429, {"content-type": "application/json"}, json.dumps({"message": "Rate limit reached"}).encode()),
    "http-500-empty": (500, {}, b""),
    "http-400-long": (400, {"content-type": "text/plain"}, LONG_TEXT),
    "redirect": (302, {"content-type": "text/plain"}, b"Found"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def scenario(self):
        parts = self.path.split("/")
        return parts[1] if len(parts) > 1 else ""

    def do_GET(self):
        parts = self.path.split("/")
        deadline = time.monotonic() + WAIT_LIMIT
        with LOCK:
            if parts[1] == "_requests":
                payload = json.dumps(REQUESTS)
            elif parts[1] == "_wait_request":
                ok = LOCK.wait_for(lambda: any(r["scenario"] == parts[2] for r in REQUESTS),
                                   max(0.0, deadline - time.monotonic()))
                payload = json.dumps(ok)
            elif parts[1] == "_wait_closed":
                ok = LOCK.wait_for(lambda: parts[2] in CLOSED, max(0.0, deadline - time.monotonic()))
                payload = json.dumps(ok)
            else:
                payload = "null"
        body = payload.encode()
        self.send_response(200)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("content-length", "0"))
        body = self.rfile.read(length)
        name = self.scenario()
        with LOCK:
            REQUESTS.append({
                "listener": self.server.label,
                "scenario": name,
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
                "bodyB64": base64.b64encode(body).decode(),
            })
            LOCK.notify_all()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.close_connection = True
        if self.server.label != "main":
            self.answer(404, {}, b"")
        elif name in ERRORS:
            status, headers, data = ERRORS[name]
            if name == "redirect":
                headers = dict(headers, location="http://127.0.0.1:%d/openai-normal/chat/completions" % PORTS["second"])
            self.answer(status, headers, data)
        elif name in STREAMS:
            self.stream(STREAMS[name]())
        elif name == "slow":
            self.slow()
        elif name == "stall":
            self.stall()
        elif name == "timed":
            self.timed()
        else:
            self.answer(404, {}, b"unknown scenario")

    def answer(self, status, headers, data):
        self.send_response_only(status)
        for key, value in headers.items():
            self.send_header(key, value)
        self.send_header("content-length", str(len(data)))
        self.send_header("connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def start_stream(self):
        self.send_response_only(200)
        self.send_header("content-type", "text/event-stream")
        self.send_header("connection", "close")
        self.end_headers()
        self.wfile.flush()

    def stream(self, pieces):
        self.start_stream()
        for index, piece in enumerate(pieces):
            if index:
                time.sleep(0.05)  # the pieces arrive as separate reads
            self.wfile.write(piece)
            self.wfile.flush()

    def client_gone(self, timeout):
        """Waits up to `timeout` seconds; true once the client has closed."""
        readable, _, _ = select.select([self.connection], [], [], timeout)
        if not readable:
            return False
        try:
            return self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def mark_closed(self):
        with LOCK:
            CLOSED.add(self.scenario())
            LOCK.notify_all()

    def slow(self):
        self.start_stream()
        deadline = time.monotonic() + WAIT_LIMIT
        count = 0
        while time.monotonic() < deadline:
            count += 1
            try:
                self.wfile.write(sse([openai_chunk("d%d " % count), ""]))
                self.wfile.flush()
            except OSError:
                self.mark_closed()
                return
            if self.client_gone(0.1):
                self.mark_closed()
                return

    def timed(self):
        """For the benchmark: the first line leaves well after the headers, and
        the moment it left (CLOCK_MONOTONIC, ns) is added to the request's record."""
        self.start_stream()
        time.sleep(0.1)
        line = sse([openai_chunk("first"), ""])
        sent = time.monotonic_ns()
        self.wfile.write(line)
        self.wfile.flush()
        with LOCK:
            for request in reversed(REQUESTS):
                if request["scenario"] == "timed":
                    request["firstLineNs"] = sent
                    break
        self.wfile.write(sse([openai_chunk("second"), "", "data: [DONE]", ""]))
        self.wfile.flush()

    def stall(self):
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            if self.client_gone(0.1):
                self.mark_closed()
                return


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, label):
        super().__init__(("127.0.0.1", 0), Handler)
        self.label = label


def closed_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    servers = {label: Server(label) for label in ("main", "second")}
    for label, server in servers.items():
        PORTS[label] = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"main": PORTS["main"], "second": PORTS["second"], "closed": closed_port()}),
          flush=True)
    sys.stdin.read()  # until the test process goes away


if __name__ == "__main__":
    main()
