#!/usr/bin/python3
"""A test double of the password-manager service on loopback.

It serves the sign-in side of the protocol (account lookup, device
registration and re-authorisation, the SRP exchange, session verification),
the authenticated request envelope (session id, request MAC with its
counter, JWE-B bodies under the session key), and the account's data: its
keysets, its vaults and their encrypted items, read and patched. Both over
plain HTTP and over HTTPS with a certificate authority made at start-up. It
records every request and injects faults on demand.

From Python:

    with TestService() as service:
        account = service.create_account()
        token = service.token(account)           # HTTPS sign-in address
        vault = service.create_vault(account, "Work")
        item = service.create_item(account, vault, "Mail", username="me", password="pw")
        service.read_item(account, vault, item)  # what a client wrote, in clear
        ...
        service.faults.add(method="GET", path="/api/v2/account/keysets", status=401, times=1)
        service.requests.all()                   # list of RecordedRequest

From any language: run this file (see --help); it writes a JSON description
(ports, CA file, control URL, fixture accounts with their tokens) to stdout
and to --port-file, serves a JSON control API, and stops on SIGTERM.

Later features add their routes with `add_route`.
"""

import argparse
import dataclasses
import datetime
import json
import os
import re
import shutil
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import zq_service_accounts as accounts  # noqa: E402
import zq_service_crypto as crypto  # noqa: E402
import zq_service_keys as keys  # noqa: E402
import zq_service_vaults as vaults  # noqa: E402
from zq_service_records import Fault, FaultBook, RequestLog, edit_answer, json_text, strict_json  # noqa: E402
from zq_service_tls import make_test_pki  # noqa: E402

SESSION_ID_HEADER = "X-Tallowick-Session-Id"
MAC_HEADER = "X-Tallowick-MAC"
THROTTLE_HEADER = "ZQ-Throttling-Token"
BODY_METHODS = ("POST", "PUT", "PATCH")

DEVICE_STATUS_TEXT = {
    accounts.DEVICE_REGISTERED: "ok",
    accounts.DEVICE_UNREGISTERED: "device-not-registered",
    accounts.DEVICE_DELETED: "device-deleted",
}
DEVICE_RECORD_KEYS = ("uuid", "clientName", "clientVersion", "name", "model", "osName", "osVersion", "userAgent")

# Sign-in session states.
STARTED = "started"  # after the lookup: device calls and the SRP exchange allowed
KEYED = "keyed"  # after the SRP exchange: only verification allowed
VERIFIED = "verified"  # every authenticated route allowed


class HttpError(Exception):
    """Ends a request with a status and a short reason (plain JSON body)."""

    def __init__(self, status: int, reason: str):
        super().__init__(reason)
        self.status = status
        self.reason = reason


@dataclasses.dataclass
class Reply:
    status: int = 200
    json: Any = None


@dataclasses.dataclass
class ServiceSession:
    session_id: str
    account: accounts.Account
    device_uuid: str
    created: float
    state: str = STARTED
    cipher: crypto.SessionCipher | None = None
    mac_key: bytes | None = None
    last_request_id: int | None = None
    last_used: float = 0.0
    expired: bool = False


@dataclasses.dataclass
class RequestContext:
    """What a route handler gets. `session` and `account` are set for
    authenticated routes; `plaintext` is the decrypted (or plain) body."""

    service: "TestService"
    record: Any
    method: str
    path: str
    query: str | None
    params: dict
    headers: Any
    plaintext: bytes
    session: ServiceSession | None = None
    account: accounts.Account | None = None

    def header(self, name: str) -> str | None:
        return self.headers.get(name)

    def json_body(self):
        try:
            return strict_json(self.plaintext)
        except ValueError as error:
            raise HttpError(400, "body is not JSON") from error

    def json_object(self, *string_keys: str) -> dict:
        """The body as a JSON object whose given keys hold strings."""
        body = self.json_body()
        if not isinstance(body, dict):
            raise HttpError(400, "body is not a JSON object")
        for key in string_keys:
            if not isinstance(body.get(key), str):
                raise HttpError(400, f"body lacks the string {key}")
        return body


@dataclasses.dataclass
class Route:
    method: str
    template: str
    handler: Callable[[RequestContext], Reply]
    authenticated: bool
    needs_verified: bool
    pattern: re.Pattern


def _compile_template(template: str) -> re.Pattern:
    """"/api/v1/device/{device}/reauthorize" -> a pattern with named groups
    that each match one non-empty path segment."""
    parts = re.split(r"\{(\w+)\}", template)
    regex = ""
    for index, part in enumerate(parts):
        regex += re.escape(part) if index % 2 == 0 else f"(?P<{part}>[^/]+)"
    return re.compile(regex)


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, service: "TestService", scheme: str, handler, ssl_context=None):
        self.service = service
        self.scheme = scheme
        self.ssl_context = ssl_context
        self._connections = set()
        self._connections_lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), handler)

    def finish_request(self, request, client_address):
        raw = request
        with self._connections_lock:
            self._connections.add(raw)
        try:
            # Answers go out as soon as they are written, as a real service's
            # do: no wait for the client's acknowledgement of earlier bytes.
            raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self.ssl_context is not None:
                request.settimeout(10)
                try:
                    request = self.ssl_context.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError):
                    return
                request.settimeout(None)
                with self._connections_lock:
                    self._connections.add(request)
            self.RequestHandlerClass(request, client_address, self)
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            with self._connections_lock:
                self._connections.discard(raw)
                self._connections.discard(request)
            if self.ssl_context is not None:
                try:
                    request.close()
                except OSError:
                    pass

    def close_connections(self):
        with self._connections_lock:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class _ServiceHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "zq-test-service"
    sys_version = ""

    def log_message(self, format, *args):  # noqa: A002 - silence the default log
        pass

    def setup(self):
        super().setup()
        self.requests_on_connection = 0

    def handle_one_request(self):
        # A connection idle for the service's idle limit is closed (the base
        # class ends the connection when reading the next request times out).
        self.connection.settimeout(self.server.service.idle_close_seconds)
        super().handle_one_request()

    def _dispatch(self):
        if getattr(self, "close_at_next_request", False):
            self.close_connection = True  # unread, unanswered, unrecorded
            return
        self.requests_on_connection += 1
        self.server.service._handle(self)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _dispatch
    do_HEAD = do_OPTIONS = do_TRACE = _dispatch

    def read_body(self) -> bytes:
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_answer(self, status: int, body: bytes) -> bytes:
        """Head and body in one write; gives the bytes written."""
        if status in (204, 304) or 100 <= status < 200 or self.command == "HEAD":
            self.send_head(status, None if status in (204, 304) or status < 200 else len(body))
        else:
            self.send_head(status, len(body))
            self._headers_buffer.append(body)
        written = b"".join(self._headers_buffer)
        self.flush_headers()
        return written

    def send_late(self, data: bytes, seconds: float, stopping: threading.Event):
        """`data` in one write, `seconds` after the answer before it; the
        connection stays open."""
        if stopping.wait(seconds):
            self.close_connection = True
            return
        try:
            self.wfile.write(data)
        except OSError:  # the client closed the connection meanwhile
            self.close_connection = True

    def send_head(self, status: int, length: int | None):
        """Queues the head of an answer (written by the next flush_headers)."""
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(length))
        self._headers_buffer.append(b"\r\n")

    def send_redirect(self, status: int, location: str):
        """A redirect answer in one write, keeping the connection open."""
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self._headers_buffer.append(b"\r\n")
        self.flush_headers()

    def send_stalled(self, status: int, length: int, seconds: float, stopping: threading.Event):
        """A head announcing `length` bytes of body, none of them, and the
        connection closed after `seconds` (or when the service stops)."""
        self.send_head(status, length)
        self.flush_headers()
        stopping.wait(seconds)
        self.close_connection = True

    def send_huge(self, status: int, length: int, announced: int | None = None):
        """`length` bytes of body, written piece by piece, under a head that
        announces `announced` bytes (default `length`); stops when the
        client closes the connection."""
        self.send_head(status, length if announced is None else announced)
        self.flush_headers()
        piece = b"\0" * 65536
        try:
            while length > 0:
                self.wfile.write(piece[:length])
                length -= min(length, len(piece))
        except OSError:
            pass
        self.close_connection = True


def _host_without_port(host_header: str) -> str:
    if host_header.startswith("["):
        return host_header[: host_header.find("]") + 1]
    return host_header.rsplit(":", 1)[0] if ":" in host_header else host_header


class TestService:
    """The service, its state and its listeners.

    Arguments: `http` / `https` choose the listeners; `idle_close_seconds`
    closes connections idle for that long; `session_idle_seconds`
    is how long an authenticated session may stay unused before the service
    answers 401 (None: never).
    """

    def __init__(self, http: bool = True, https: bool = True, session_idle_seconds: float | None = 1800,
                 idle_close_seconds: float | None = None):
        self.session_idle_seconds = session_idle_seconds
        # A connection that carries no request for this long is closed (None:
        # never); may be changed while the service runs.
        self.idle_close_seconds = idle_close_seconds
        self.requests = RequestLog()
        self.faults = FaultBook()
        self.lock = threading.RLock()
        self.accounts = []
        self.sessions = {}
        self.throttle_keys = {}
        self.vaults = {}
        self.routes = []
        self._want_http, self._want_https = http, https
        self._servers = {}
        self._threads = []
        self._control = None
        self._stopping = threading.Event()
        self._tempdir = None
        self.pki = None
        self.describe_scheme = "https" if https else "http"  # default scheme of the control API
        self._add_sign_in_routes()
        self._add_vault_routes()

    # ------------------------------------------------------------ lifecycle

    def start(self) -> "TestService":
        self._tempdir = tempfile.mkdtemp(prefix="zq-test-service-")
        if self._want_https:
            self.pki = make_test_pki(self._tempdir)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.pki.cert_file, self.pki.key_file)
            self._serve("https", _Server(self, "https", _ServiceHandler, context))
        if self._want_http:
            self._serve("http", _Server(self, "http", _ServiceHandler))
        return self

    def start_control(self) -> int:
        """Starts the JSON control API on a plain-HTTP loopback port."""
        self._control = _Server(self, "control", _ControlHandler)
        self._serve_thread(self._control)
        return self._control.server_address[1]

    def _serve(self, scheme, server):
        self._servers[scheme] = server
        self._serve_thread(server)

    def _serve_thread(self, server):
        thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        thread.start()
        self._threads.append(thread)

    def stop(self):
        self._stopping.set()
        servers = list(self._servers.values()) + ([self._control] if self._control else [])
        for server in servers:
            server.shutdown()
            server.close_connections()
            server.server_close()
        for thread in self._threads:
            thread.join(timeout=5)
        if self._tempdir:
            shutil.rmtree(self._tempdir, ignore_errors=True)
            self._tempdir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ------------------------------------------------------------ addresses

    @property
    def ca_file(self) -> str | None:
        return self.pki.ca_file if self.pki else None

    def port(self, scheme: str = "https") -> int:
        return self._servers[scheme].server_address[1]

    @property
    def control_port(self) -> int | None:
        return self._control.server_address[1] if self._control else None

    def base_url(self, scheme: str = "https") -> str:
        return f"{scheme}://127.0.0.1:{self.port(scheme)}/"

    # ------------------------------------------------------------ accounts

    def create_account(self, keysets: int = 1, rsa_algs=("RSA-OAEP", "RSA-OAEP-256"), signing_keys: bool = True,
                       **options) -> accounts.Account:
        """A new account (options of `zq_service_accounts.new_account`).

        The account gets `keysets` keysets in a chain (the first opened by
        its master unlock key, each next by the one before), keyset i with
        RSA-OAEP variant rsa_algs[i % len]. Their RSA keys are made on first
        use (keysets route, first vault), since that takes a while."""
        account = accounts.new_account(**options)
        account.extra["keyset_options"] = {"count": keysets, "rsa_algs": tuple(rsa_algs), "signing": signing_keys}
        self.add_account(account)
        return account

    def keysets_of(self, account: accounts.Account) -> list:
        """The account's keysets in clear (`zq_service_keys.KeysetKeys`),
        made on first use; `account.keysets` then holds their records,
        unless a test filled it before (the route serves `account.keysets`
        as it is)."""
        with self.lock:
            made = account.extra.get("keyset_keys")
            if made is None:
                options = account.extra.get("keyset_options", {"count": 0})
                made = keys.make_keysets(options["count"], options.get("rsa_algs", ("RSA-OAEP",)),
                                         options.get("signing", True))
                account.extra["keyset_keys"] = made
                if not account.keysets:
                    account.keysets = keys.keyset_records(made, account.muk)
            return made

    # ------------------------------------------------------------ vaults and items

    def create_vault(self, account: accounts.Account, name: str | None, description: str = "",
                     vault_type: str = "U", keyset: int = -1, attributes: dict | None = None) -> vaults.Vault:
        """A vault the account can use: its key wrapped for the account's
        keyset number `keyset` (default the last, so a chain of keysets is
        walked), its attributes (uuid, name, desc, type, or `attributes`
        whole) encrypted with the vault key."""
        with self.lock:
            account_keysets = self.keysets_of(account)
            if not account_keysets:
                raise ValueError("the account has no keysets")
            vault = vaults.new_vault(name, description, vault_type, attributes)
            vaults.grant(vault, account, account_keysets[keyset])
            self.vaults[vault.uuid] = vault
            return vault

    def share_vault(self, vault, account: accounts.Account, keyset: int = -1) -> None:
        """Gives another account access to a vault."""
        with self.lock:
            vaults.grant(self._vault(vault), account, self.keysets_of(account)[keyset])

    def _vault(self, vault) -> vaults.Vault:
        return vault if isinstance(vault, vaults.Vault) else self.vaults[vault]

    def create_item(self, account: accounts.Account, vault, title: str, category: str = vaults.LOGIN,
                    state: str = vaults.ACTIVE, favorite: bool = False, overview: dict | None = None,
                    details: dict | None = None, file_references: list | None = None,
                    **fields) -> vaults.StoredItem:
        """Stores an item as a client would have written it. Either give
        the documents whole (`overview`, `details`: JSON values, or bytes
        sealed as they are, for text as another client wrote it, such as a
        lone surrogate escape or deep nesting) or let them be built
        from `title` and the keywords of `zq_service_vaults.item_documents`
        (username, password, notes, urls, tags, sections, overview_extra,
        details_extra). `file_references` ([{fileId, signature}, ...]) are
        kept beside the item and handed out with it."""
        with self.lock:
            vault = self._checked_vault(account, vault)
            built_overview, built_details = vaults.item_documents(title, category, **fields)
            return vaults.new_item(
                vault, account.user_uuid, overview if overview is not None else built_overview,
                details if details is not None else built_details, category, state, favorite,
                file_references,
            )

    def read_item(self, account: accounts.Account, vault, item) -> dict:
        """An item in clear: bookkeeping of its record (uuid, createdAt,
        updatedAt, trashed, templateUuid, faveIndex, changerUuid,
        itemVersion), then "overview" and "details" decrypted."""
        with self.lock:
            vault = self._checked_vault(account, vault)
            item_uuid = item.uuid if isinstance(item, vaults.StoredItem) else item
            return vaults.read_item(vault, vault.items[item_uuid])

    def read_item_texts(self, account: accounts.Account, vault, item) -> tuple:
        """An item's overview and details as the plaintext bytes a client
        last wrote."""
        with self.lock:
            vault = self._checked_vault(account, vault)
            stored = vault.items[item.uuid if isinstance(item, vaults.StoredItem) else item]
            return vault.open_text(stored.enc_overview), vault.open_text(stored.enc_details)

    def set_item_state(self, vault, item, state: str) -> None:
        """Trashes, deletes or restores an item without a client."""
        with self.lock:
            vault = self._vault(vault)
            stored = vault.items[item.uuid if isinstance(item, vaults.StoredItem) else item]
            stored.trashed = state
            stored.item_version += 1
            vault.content_version += 1

    def _checked_vault(self, account, vault) -> vaults.Vault:
        vault = self._vault(vault)
        if account.user_uuid not in vault.grants:
            raise ValueError("the account has no access to this vault")
        return vault

    def vaults_of(self, account: accounts.Account) -> list:
        with self.lock:
            return [v for v in self.vaults.values() if account.user_uuid in v.grants]

    def add_account(self, account: accounts.Account) -> None:
        with self.lock:
            if self.find_account(account.email) is not None:
                raise ValueError("an account with this e-mail exists")
            self.accounts.append(account)
            if account.throttle is not None:
                self.throttle_keys[account.throttle.uuid] = crypto.throttle_public_key(account.throttle.seed)

    def find_account(self, email: str) -> accounts.Account | None:
        wanted = email.strip().lower()
        with self.lock:
            return next((a for a in self.accounts if a.email == wanted), None)

    def token(self, account: accounts.Account, scheme: str = "https", **options) -> str:
        """A token whose sign-in address is this service (options of
        `Account.credentials`)."""
        return account.token(self.base_url(scheme), **options)

    def expire_sessions(self, account: accounts.Account | None = None) -> int:
        """Makes the service forget sessions (all, or one account's): their
        next request is answered 401. Gives how many were live."""
        with self.lock:
            count = 0
            for session in self.sessions.values():
                if not session.expired and (account is None or session.account is account):
                    session.expired = True
                    count += 1
            return count

    def account_sessions(self, account: accounts.Account) -> list:
        with self.lock:
            return [s for s in self.sessions.values() if s.account is account]

    # ------------------------------------------------------------ routes

    def add_route(self, method: str, template: str, handler, authenticated: bool = True, needs_verified: bool = True):
        """Registers `handler(ctx) -> Reply` for METHOD and a path template
        whose {name} parts become ctx.params. Authenticated routes get the
        session checks, body decryption and answer encryption."""
        with self.lock:
            self.routes.append(
                Route(method, template, handler, authenticated, needs_verified, _compile_template(template))
            )

    def _add_sign_in_routes(self):
        self.add_route("POST", "/api/v3/auth/start", self._route_auth_start, authenticated=False)
        self.add_route("POST", "/api/v1/device", self._route_register_device, authenticated=False)
        self.add_route(
            "PUT", "/api/v1/device/{device_uuid}/reauthorize", self._route_reauthorize, authenticated=False
        )
        self.add_route("POST", "/api/v1/auth", self._route_srp, authenticated=False)
        self.add_route("POST", "/api/v2/auth/verify", self._route_verify, needs_verified=False)
        self.add_route("GET", "/api/v2/account/keysets", self._route_keysets)

    def _find_route(self, method: str, path: str):
        path_known = False
        for route in self.routes:
            match = route.pattern.fullmatch(path)
            if match is None:
                continue
            path_known = True
            if route.method == method:
                return route, match.groupdict()
        raise HttpError(405 if path_known else 404, "no such route")

    # ------------------------------------------------------------ sign-in routes

    def _started_session(self, ctx: RequestContext) -> ServiceSession:
        session = self.sessions.get(ctx.header(SESSION_ID_HEADER) or "")
        if session is None or session.expired or session.state != STARTED:
            raise HttpError(401, "unknown sign-in session")
        ctx.record.session_id = session.session_id
        return session

    def _route_auth_start(self, ctx: RequestContext) -> Reply:
        body = ctx.json_object("email", "skFormat", "skid", "deviceUuid")
        account = self.find_account(body["email"])
        if account is None:
            raise HttpError(404, "no such account")
        session_id = crypto.base32_id(16)
        self.sessions[session_id] = ServiceSession(
            session_id=session_id, account=account, device_uuid=body["deviceUuid"], created=time.time()
        )
        return Reply(
            json={
                "status": DEVICE_STATUS_TEXT[account.device_state(body["deviceUuid"])],
                "accountKeyUuid": account.account_key_id,
                "sessionID": session_id,
                "userAuth": account.user_auth(),
            }
        )

    def _route_register_device(self, ctx: RequestContext) -> Reply:
        session = self._started_session(ctx)
        body = ctx.json_object(*DEVICE_RECORD_KEYS)
        if body["uuid"] != session.device_uuid:
            raise HttpError(400, "device is not the one that signs in")
        if session.account.device_state(session.device_uuid) == accounts.DEVICE_DELETED:
            raise HttpError(409, "device was deleted; re-authorise it")
        session.account.set_device_state(session.device_uuid, accounts.DEVICE_REGISTERED)
        session.account.extra.setdefault("device_records", {})[session.device_uuid] = body
        return Reply(json={})

    def _route_reauthorize(self, ctx: RequestContext) -> Reply:
        session = self._started_session(ctx)
        device_uuid = urllib.parse.unquote(ctx.params["device_uuid"])
        if device_uuid != session.device_uuid:
            raise HttpError(400, "device is not the one that signs in")
        if session.account.device_state(device_uuid) == accounts.DEVICE_UNREGISTERED:
            raise HttpError(404, "no such device")
        session.account.set_device_state(device_uuid, accounts.DEVICE_REGISTERED)
        return Reply(json={})

    def _route_srp(self, ctx: RequestContext) -> Reply:
        session = self._started_session(ctx)
        body = ctx.json_object("sessionID", "userA")
        if body["sessionID"] != session.session_id:
            raise HttpError(400, "sessionID differs from the session header")
        if session.account.device_state(session.device_uuid) != accounts.DEVICE_REGISTERED:
            raise HttpError(403, "device is not registered")
        try:
            client_public = crypto.parse_srp_public(body["userA"])
        except crypto.ProtocolError as error:
            raise HttpError(400, str(error)) from error
        srp = crypto.SrpServer(session.account.verifier, session.session_id)
        key = srp.session_key(client_public)
        session.cipher = crypto.SessionCipher(session.session_id, key)
        session.mac_key = crypto.request_mac_key(key)
        session.state = KEYED
        session.last_used = time.time()
        return Reply(json={"userB": crypto.srp_hex(srp.B)})

    def _route_verify(self, ctx: RequestContext) -> Reply:
        body = ctx.json_object("sessionID", "clientVerifyHash", "client")
        if "device" not in body or body["device"] is not None:
            raise HttpError(400, "device must be null")
        session = ctx.session
        if body["sessionID"] != session.session_id:
            raise HttpError(400, "sessionID differs from the session header")
        expected = crypto.client_verify_hash(session.session_id, session.account.account_key_id)
        if body["clientVerifyHash"] != expected:
            raise HttpError(401, "client verify hash does not match")
        session.state = VERIFIED
        return Reply(
            json={
                "userUuid": session.account.user_uuid,
                "serverVerifyHash": crypto.server_verify_hash(session.session_id, body["clientVerifyHash"]),
            }
        )

    def _route_keysets(self, ctx: RequestContext) -> Reply:
        self.keysets_of(ctx.account)
        return Reply(json={"version": ctx.account.extra.get("keysets_version", 1), "keysets": ctx.account.keysets})

    # ------------------------------------------------------------ vault routes

    def _add_vault_routes(self):
        self.add_route("GET", "/api/v1/vaults", self._route_vault_list)
        self.add_route("GET", "/api/v3/vault/{vault}", self._route_vault_metadata)
        self.add_route("PATCH", "/api/v3/vault/{vault}/{version}/items", self._route_patch_items)
        self.add_route("GET", "/api/v1/vault/{vault}/item/{item}", self._route_item)
        self.add_route("GET", "/api/v1/vault/{vault}/items/overviews", self._route_item_overviews)

    @staticmethod
    def _requested_attributes(ctx: RequestContext) -> set:
        """The vault parts named by the query's attrs (comma-separated)."""
        values = urllib.parse.parse_qs(ctx.query or "").get("attrs", [])
        return {part for value in values for part in value.split(",")}

    def _route_vault(self, ctx: RequestContext) -> vaults.Vault:
        vault = self.vaults.get(urllib.parse.unquote(ctx.params["vault"]))
        if vault is None:
            raise HttpError(404, "no such vault")
        if ctx.account.user_uuid not in vault.grants:
            raise HttpError(403, "no access to this vault")
        return vault

    def _route_vault_list(self, ctx: RequestContext) -> Reply:
        attributes = self._requested_attributes(ctx)
        return Reply(json=[v.record(ctx.account.user_uuid, attributes) for v in self.vaults_of(ctx.account)])

    def _route_vault_metadata(self, ctx: RequestContext) -> Reply:
        vault = self._route_vault(ctx)
        return Reply(json=vault.record(ctx.account.user_uuid, self._requested_attributes(ctx)))

    def _route_item(self, ctx: RequestContext) -> Reply:
        vault = self._route_vault(ctx)
        item = vault.items.get(urllib.parse.unquote(ctx.params["item"]))
        if item is None:
            raise HttpError(404, "no such item")
        return Reply(json={"contentVersion": vault.content_version, "item": item.record(with_details=True)})

    def _route_item_overviews(self, ctx: RequestContext) -> Reply:
        vault = self._route_vault(ctx)
        items = list(vault.items.values())
        return Reply(json={
            "contentVersion": vault.content_version,
            "batchComplete": True,
            "deletedItemUuids": [i.uuid for i in items if i.trashed == vaults.DELETED],
            "items": [i.record(with_details=False) for i in items if i.trashed != vaults.DELETED],
        })

    def _route_patch_items(self, ctx: RequestContext) -> Reply:
        vault = self._route_vault(ctx)
        if not re.fullmatch(r"0|[1-9][0-9]*", ctx.params["version"]):
            raise HttpError(400, "content version is not a decimal integer")
        body = ctx.json_body()
        try:
            return Reply(json=vaults.apply_patch(vault, ctx.account, int(ctx.params["version"]), body))
        except vaults.StaleContentVersion as error:
            raise HttpError(409, str(error)) from error
        except vaults.PatchRefused as error:
            raise HttpError(400, str(error)) from error

    # ------------------------------------------------------------ request handling

    def _handle(self, handler: _ServiceHandler):
        body = handler.read_body()
        target = handler.path
        path, query = target.split("?", 1) if "?" in target else (target, None)
        reused = handler.requests_on_connection > 1
        record = self.requests.start(
            scheme=handler.server.scheme,
            method=handler.command,
            target=target,
            path=path,
            query=query,
            headers=list(handler.headers.items()),
            body=body,
            reused_connection=reused,
            client_port=handler.client_address[1] if handler.client_address else None,
        )
        try:
            self._answer(handler, record, body, path, query, self.faults.take(handler.command, path, reused))
        finally:
            self.requests.finish(record)

    def _answer(self, handler: _ServiceHandler, record, body: bytes, path: str, query: str | None,
                fault: Fault | None):
        ctx = RequestContext(
            service=self, record=record, method=handler.command, path=path, query=query,
            params={}, headers=handler.headers, plaintext=body,
        )
        if fault is not None:
            record.fault_id = fault.id
            if fault.delay and self._stopping.wait(fault.delay):
                handler.close_connection = True
                return
            if fault.drop:
                self._observe(handler, ctx)
                record.error = "connection dropped by fault"
                handler.close_connection = True
                return
            if fault.huge_body is not None:
                self._observe(handler, ctx)
                record.status = fault.status or 200
                self.requests.finish(record)
                handler.send_huge(record.status, fault.huge_body, fault.announced_length)
                return
            if fault.redirect_then_close:
                self._observe(handler, ctx)
                record.status = fault.status or 302
                self.requests.finish(record)
                handler.send_redirect(record.status, handler.path)
                handler.close_at_next_request = True
                return
            if fault.status is not None and fault.stall:
                self._observe(handler, ctx)
                record.status = fault.status
                self.requests.finish(record)
                handler.send_stalled(fault.status, fault.stall_length, fault.stall, self._stopping)
                return
        try:
            if fault is not None and fault.status is not None:
                self._observe(handler, ctx)
                status = fault.status
                answer = fault.body if fault.body is not None else json_text({"reason": "injected fault"})
            else:
                status, answer = self._process(handler, ctx, fault)
        except HttpError as error:
            record.error = error.reason
            status, answer = error.status, json_text({"reason": error.reason})
        except Exception as error:  # a bug in a route or a fault's transform
            record.error = "".join(traceback.format_exception(error))
            status, answer = 500, json_text({"reason": "internal error of the test service"})
        record.status = status
        record.response_body = answer
        if fault is not None and fault.drop_answer:
            record.error = "answer dropped by fault"
            handler.close_connection = True
            return
        # Complete the record before the answer leaves, so a client that has
        # its answer always finds the whole record, and its next request
        # never finds this one still in flight.
        record.answered_at = time.time()
        self.requests.finish(record)
        written = handler.send_answer(status, answer)
        if fault is not None and fault.late_write_after is not None:
            late = fault.late_write if fault.late_write is not None else written
            handler.send_late(late, fault.late_write_after, self._stopping)

    def _record_plaintext(self, ctx: RequestContext):
        ctx.record.plaintext = ctx.plaintext
        try:
            ctx.record.json = strict_json(ctx.plaintext) if ctx.plaintext else None
        except ValueError:
            ctx.record.json = None

    def _observe(self, handler, ctx: RequestContext):
        """For a request answered by a status fault: records what the checks
        would find (throttling token, MAC, decrypted body) without changing
        any state or refusing anything."""
        try:
            self._check_throttle_token(handler, ctx.record)
        except HttpError:
            pass
        try:
            route, ctx.params = self._find_route(handler.command, ctx.path)
            ctx.record.route = route.template
            if route.authenticated:
                with self.lock:
                    self._authenticate(handler, ctx, route, dry_run=True)
        except HttpError:
            pass
        finally:
            self._record_plaintext(ctx)

    def _process(self, handler, ctx: RequestContext, fault: Fault | None):
        try:
            self._check_throttle_token(handler, ctx.record)
            route, ctx.params = self._find_route(handler.command, ctx.path)
            ctx.record.route = route.template
            with self.lock:
                if route.authenticated:
                    self._authenticate(handler, ctx, route, dry_run=False)
                reply = route.handler(ctx)
        finally:
            self._record_plaintext(ctx)
        answer_json = edit_answer(fault, reply.json)
        ctx.record.response_json = answer_json
        plaintext = json_text(answer_json)
        if fault is not None and fault.plaintext is not None:
            plaintext = fault.plaintext
        answer = ctx.session.cipher.seal(plaintext) if route.authenticated else plaintext
        if fault is not None and fault.body is not None:
            answer = fault.body
        return reply.status, answer

    def _check_throttle_token(self, handler, record):
        token = handler.headers.get(THROTTLE_HEADER)
        if token is None:
            return
        try:
            with self.lock:
                keys = dict(self.throttle_keys)
            crypto.verify_throttle_token(token, keys, datetime.datetime.now(datetime.timezone.utc))
        except (crypto.ProtocolError, ValueError) as error:
            record.throttle_token_ok = False
            raise HttpError(403, f"throttling token refused: {error}") from error
        record.throttle_token_ok = True

    def _authenticate(self, handler, ctx: RequestContext, route: Route, dry_run: bool):
        """Session, MAC and counter checks, then the body's decryption.
        A dry run records the same findings but changes no state."""
        record = ctx.record
        record.authenticated = True
        session_id = handler.headers.get(SESSION_ID_HEADER)
        record.session_id = session_id
        session = self.sessions.get(session_id or "")
        now = time.time()
        if session is None or session.state == STARTED or session.expired:
            raise HttpError(401, "unknown or expired session")
        if self.session_idle_seconds is not None and now - session.last_used > self.session_idle_seconds:
            if not dry_run:
                session.expired = True
            raise HttpError(401, "session idle for too long")
        mac_header = handler.headers.get(MAC_HEADER) or ""
        try:
            request_id, _ = crypto.parse_mac_header(mac_header)
        except crypto.ProtocolError as error:
            record.mac_ok = False
            raise HttpError(401, str(error)) from error
        record.request_id = request_id
        host = _host_without_port(handler.headers.get("Host", ""))
        expected = crypto.request_mac(
            session.mac_key, session.session_id, handler.command, host, ctx.path, ctx.query or "", request_id
        )
        record.mac_ok = expected == mac_header
        if not record.mac_ok:
            raise HttpError(401, "request MAC does not match")
        if session.last_request_id is None:
            if not 1 <= request_id <= 0xFFFFFF:
                raise HttpError(401, "first request id out of range")
        elif request_id <= session.last_request_id:
            raise HttpError(401, "request id replayed or out of order")
        if not dry_run:
            session.last_request_id = request_id
            session.last_used = now
        if route.needs_verified and session.state != VERIFIED:
            raise HttpError(401, "session not verified")
        ctx.session, ctx.account = session, session.account
        if handler.command in BODY_METHODS:
            try:
                ctx.plaintext = session.cipher.open(ctx.plaintext)
            except crypto.ProtocolError as error:
                raise HttpError(400, str(error)) from error
        elif ctx.plaintext:
            raise HttpError(400, "request body with a method that carries none")

    # ------------------------------------------------------------ description

    def account_info(self, account: accounts.Account, scheme: str, **token_options) -> dict:
        info = {
            "email": account.email,
            "password": account.password,
            "secret_key": account.secret_key,
            "account_key_id": account.account_key_id,
            "user_uuid": account.user_uuid,
            "device_uuid": token_options.get("device_uuid") or account.default_device,
            "muk": crypto.b64url(account.muk),
            "throttle": account.throttle.token_record() if account.throttle else None,
            "token": self.token(account, scheme, **token_options),
        }
        for other in self._servers:
            info[f"token_{other}"] = self.token(account, other, **token_options)
        info["vaults"] = [self.vault_info(vault) for vault in self.vaults_of(account)]
        return info

    def vault_info(self, vault) -> dict:
        with self.lock:
            vault = self._vault(vault)
            return {
                "uuid": vault.uuid,
                "name": vault.name,
                "content_version": vault.content_version,
                "items": [self.item_info(vault, item) for item in vault.items.values()],
            }

    def item_info(self, vault, item) -> dict:
        with self.lock:
            vault = self._vault(vault)
            item = item if isinstance(item, vaults.StoredItem) else vault.items[item]
            try:
                title = vault.open(item.enc_overview).get("title")
            except crypto.ProtocolError:
                title = None
            return {"uuid": item.uuid, "title": title, "category": item.template_uuid,
                    "version": item.item_version, "state": item.trashed}

    def describe(self, scheme: str) -> dict:
        return {
            "pid": os.getpid(),
            "scheme": scheme,
            "port": self.port(scheme),
            "base_url": self.base_url(scheme),
            "http_port": self.port("http") if "http" in self._servers else None,
            "https_port": self.port("https") if "https" in self._servers else None,
            "ca_file": self.ca_file,
            "control_port": self.control_port,
            "control_url": f"http://127.0.0.1:{self.control_port}/" if self._control else None,
            "accounts": [self.account_info(a, scheme) for a in self.accounts],
        }


class _ControlHandler(BaseHTTPRequestHandler):
    """JSON control API for tests written in other languages."""

    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002
        pass

    def _dispatch(self):
        service = self.server.service
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        try:
            request = json.loads(raw) if raw else {}
            status, answer = 200, self._route(service, self.command, url.path, query, request)
        except HttpError as error:
            status, answer = error.status, {"reason": error.reason}
        except (ValueError, TypeError, KeyError) as error:
            status, answer = 400, {"reason": str(error)}
        body = json_text(answer)
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_DELETE = _dispatch

    @staticmethod
    def _account(service, request) -> accounts.Account:
        account = service.find_account(request["email"])
        if account is None:
            raise HttpError(404, "no such account")
        return account

    @staticmethod
    def _vault_uuid(service, vault_uuid) -> str:
        if vault_uuid not in service.vaults:
            raise HttpError(404, "no such vault")
        return vault_uuid

    def _route(self, service: TestService, method: str, path: str, query: dict, request: dict):
        scheme = request.get("scheme") or query.get("scheme") or service.describe_scheme
        if (method, path) == ("GET", "/health"):
            return {"ok": True}
        if (method, path) == ("GET", "/info"):
            return service.describe(scheme)
        if (method, path) == ("GET", "/requests"):
            since = int(query.get("since", 0))
            return {"requests": [r.to_json() for r in service.requests.all(since)]}
        if (method, path) == ("GET", "/requests/checks"):
            return {"repeated_request_ids": service.requests.repeated_request_ids(),
                    "overlaps": service.requests.overlaps()}
        if (method, path) == ("DELETE", "/requests"):
            service.requests.clear()
            return {}
        if (method, path) == ("GET", "/faults"):
            return {"faults": service.faults.list()}
        if (method, path) == ("POST", "/faults"):
            return {"id": service.faults.add(Fault.from_json(request)).id}
        if (method, path) == ("DELETE", "/faults"):
            service.faults.clear()
            return {}
        if (method, path) == ("POST", "/accounts"):
            options = {
                k: request[k]
                for k in ("email", "password", "device_state", "throttle", "iterations", "keysets", "rsa_algs",
                          "signing_keys")
                if k in request
            }
            account = service.create_account(**options)
            token_options = {k: request[k] for k in ("muk_form", "mask_secret_key") if k in request}
            return service.account_info(account, scheme, **token_options)
        if (method, path) == ("POST", "/tokens"):
            token_options = {
                k: request[k] for k in ("device_uuid", "muk_form", "mask_secret_key", "include_throttle") if k in request
            }
            return service.account_info(self._account(service, request), scheme, **token_options)
        if (method, path) == ("POST", "/devices"):
            account = self._account(service, request)
            with service.lock:
                device_uuid = request.get("device_uuid")
                if device_uuid is None:
                    device_uuid = account.add_device(request.get("state", accounts.DEVICE_REGISTERED))
                else:
                    account.set_device_state(device_uuid, request["state"])
            return {"device_uuid": device_uuid, "state": account.device_state(device_uuid)}
        if (method, path) == ("POST", "/vaults"):
            account = self._account(service, request)
            options = {k: request[k] for k in ("description", "vault_type", "keyset", "attributes") if k in request}
            return service.vault_info(service.create_vault(account, request.get("name"), **options))
        if (method, path) == ("POST", "/items"):
            account = self._account(service, request)
            options = {k: v for k, v in request.items() if k not in ("email", "vault", "title")}
            vault = self._vault_uuid(service, request["vault"])
            item = service.create_item(account, vault, request["title"], **options)
            return service.item_info(vault, item)
        if (method, path) == ("GET", "/item"):
            account = self._account(service, query)
            try:
                return service.read_item(account, self._vault_uuid(service, query["vault"]), query["item"])
            except KeyError as error:
                raise HttpError(404, "no such item") from error
        if (method, path) == ("POST", "/items/state"):
            service.set_item_state(self._vault_uuid(service, request["vault"]), request["item"], request["state"])
            return {}
        if (method, path) == ("POST", "/sessions/expire"):
            account = self._account(service, request) if "email" in request else None
            return {"expired": service.expire_sessions(account)}
        if (method, path) == ("GET", "/sessions"):
            with service.lock:
                return {
                    "sessions": [
                        {"session_id": s.session_id, "email": s.account.email, "device_uuid": s.device_uuid,
                         "state": s.state, "expired": s.expired, "last_request_id": s.last_request_id}
                        for s in service.sessions.values()
                    ]
                }
        raise HttpError(404, "no such control route")


# ---------------------------------------------------------------- command line


def _write_atomically(path: str, text: str):
    directory = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(dir=directory, prefix=".zq-port-")
    with os.fdopen(fd, "w") as out:
        out.write(text)
    os.replace(temp, path)


def add_demo_vault(service: TestService, account: accounts.Account):
    """The README's demo: one vault with one login that has a website, a
    section with a one-time password and a tag."""
    vault = service.create_vault(account, "Demo", "A vault to try the library on")
    return vault, service.create_item(
        account, vault, "Demo login", username="demo@example.com", password="correct horse battery staple",
        urls=["https://example.com/login"], tags=["demo"],
        sections=[{"id": "extra", "title": "Extra", "fields": [
            {"id": "otp", "title": "one-time password", "type": "totp",
             "value": "otpauth://totp/Demo?secret=JBSWY3DPEHPK3PXP&issuer=Demo"},
            {"id": "pin", "title": "PIN", "type": "concealed", "value": "1234"},
        ]}],
    )


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tls", action="store_true", help="describe the HTTPS listener as the service (else HTTP)")
    parser.add_argument("--port-file", help="also write the JSON description to this file (atomically)")
    parser.add_argument("--accounts", type=int, default=1, help="fixture accounts to create (default 1)")
    parser.add_argument("--throttle", action="store_true", help="give the fixture accounts a throttle secret")
    parser.add_argument(
        "--device-state", default=accounts.DEVICE_REGISTERED, choices=accounts.DEVICE_STATES,
        help="state of each fixture account's device",
    )
    parser.add_argument("--iterations", type=int, default=accounts.DEFAULT_ITERATIONS)
    parser.add_argument("--session-idle-seconds", type=float, default=1800)
    parser.add_argument("--idle-close-seconds", type=float, default=None,
                        help="close connections idle for this long (default never)")
    parser.add_argument("--keysets", type=int, default=1, help="keysets of each fixture account, in a chain")
    parser.add_argument(
        "--demo", action="store_true",
        help='give the first fixture account a vault "Demo" holding one login "Demo login"',
    )
    args = parser.parse_args(argv)

    service = TestService(session_idle_seconds=args.session_idle_seconds,
                          idle_close_seconds=args.idle_close_seconds)
    scheme = "https" if args.tls else "http"
    service.describe_scheme = scheme
    service.start()
    service.start_control()
    for _ in range(args.accounts):
        service.create_account(
            device_state=args.device_state, throttle=args.throttle, iterations=args.iterations, keysets=args.keysets
        )
    if args.demo and service.accounts:
        add_demo_vault(service, service.accounts[0])

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    description = json.dumps(service.describe(scheme))
    if args.port_file:
        _write_atomically(args.port_file, description + "\n")
    print(description, flush=True)
    while not stop.wait(0.2):
        pass
    service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
