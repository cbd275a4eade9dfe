#!/usr/bin/env python3
"""A local HTTPS peer for the upload tests.

    https_server.py DIR [--plain] [--tunnel]

Makes a self-signed certificate for localhost and 127.0.0.1 in DIR (cert.pem,
key.pem) with the openssl command, listens on 127.0.0.1 on a free port and
writes the port to DIR/port once it accepts connections.

Every request is recorded as DIR/request-N.json (method, path, headers in the
order received) and DIR/request-N.body (the body bytes), N counting from 1.
The reply to request N is read from DIR/reply-N.json, else DIR/reply.json,
else a 404. A reply file holds:
    paths         {path: reply, ...}: the reply by the request's path (a 404
                  for any other path), for a feed of several files
    status        HTTP status (default 200)
    headers       [[name, value], ...] or {name: value}
    body          text body, or body_b64, or body_repeat: [text, count], or
                  body_file: the bytes of that file
    delay         seconds to wait before answering
    content_length  the Content-Length to claim (default: the body's length)
    close_after   bytes of the body to send before closing the connection
    no_length     true: no Content-Length; the body ends when the connection closes
    drop          true: close the connection without any answer
With --plain the server speaks plain HTTP (no certificate is made).
With --tunnel it also listens as an HTTP proxy on a second port, written to
DIR/tunnel_port: every CONNECT, whatever host and port it names, is tunnelled
to this server, so a program built with a fixed feed address reaches it.
"""
import base64
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

folder = sys.argv[1]
plain = "--plain" in sys.argv[2:]
tunnel = "--tunnel" in sys.argv[2:]
counter_lock = threading.Lock()
counter = [0]


def make_certificate():
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def read_reply(number, request_path):
    for name in (f"reply-{number}.json", "reply.json"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                reply = json.loads(f.read().decode("utf-8"))
            if "paths" in reply:
                return reply["paths"].get(request_path, {"status": 404, "body": "no such file"})
            return reply
    return {"status": 404, "body": "no reply set"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        with counter_lock:
            counter[0] += 1
            number = counter[0]
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.raw_items()],
        }
        with open(os.path.join(folder, f"request-{number}.body"), "wb") as f:
            f.write(body)
        tmp = os.path.join(folder, f".request-{number}.json")
        with open(tmp, "w") as f:
            json.dump(record, f)
        os.rename(tmp, os.path.join(folder, f"request-{number}.json"))

        reply = read_reply(number, self.path)
        if reply.get("delay"):
            time.sleep(reply["delay"])
        if reply.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "body_b64" in reply:
            data = base64.b64decode(reply["body_b64"])
        elif "body_file" in reply:
            with open(reply["body_file"], "rb") as f:
                data = f.read()
        elif "body_repeat" in reply:
            text, count = reply["body_repeat"]
            data = text.encode("utf-8") * count
        else:
            data = reply.get("body", "").encode("utf-8")
        self.send_response(reply.get("status", 200))
        headers = reply.get("headers", [])
        for name, value in headers.items() if isinstance(headers, dict) else headers:
            self.send_header(name, value)
        if reply.get("no_length"):
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(reply.get("content_length", len(data))))
        if "close_after" in reply or reply.get("no_length"):
            self.send_header("Connection", "close")
        self.end_headers()
        if "close_after" in reply:
            self.wfile.write(data[: reply["close_after"]])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_GET = do_POST = do_DELETE = do_PUT = do_HEAD = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up mid-exchange is part of the tests


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for end in (sink, source):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def tunnel_one(client, port):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            client.close()
            return
        head += data
    if not head.startswith(b"CONNECT "):
        client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    server = socket.create_connection(("127.0.0.1", port))
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    rest = head.split(b"\r\n\r\n", 1)[1]
    if rest:
        server.sendall(rest)
    threading.Thread(target=pump, args=(server, client), daemon=True).start()
    pump(client, server)


def serve_tunnel(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    tmp = os.path.join(folder, ".tunnel_port")
    with open(tmp, "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(tmp, os.path.join(folder, "tunnel_port"))
    while True:
        client, _ = listener.accept()
        threading.Thread(target=tunnel_one, args=(client, port), daemon=True).start()


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if not plain:
        cert, key = make_certificate()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        # The handshake runs on the handler's thread, so one slow client
        # cannot hold up the others.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    port = server.server_address[1]
    if tunnel:
        threading.Thread(target=serve_tunnel, args=(port,), daemon=True).start()
        while not os.path.exists(os.path.join(folder, "tunnel_port")):
            time.sleep(0.01)
    tmp = os.path.join(folder, ".port")
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, os.path.join(folder, "port"))
    server.serve_forever()


main()
