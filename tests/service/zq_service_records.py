"""What the test service remembers of each request, and the faults that
tests ask it to inject."""

import base64
import dataclasses
import itertools
import json
import re
import threading
import time
from typing import Any, Callable


@dataclasses.dataclass
class RecordedRequest:
    """One request as the service saw it.

    `plaintext` is the decrypted body of an authenticated request and the
    raw body of any other; `json` is its parsed form when it parses.
    `status`, `response_json` (the answer before encryption) and
    `answered_at` are filled in once the service answered; `finished_at`
    once it was done with the request, answered or not. `reused_connection`:
    the connection had carried a request before; `client_port`: the port of
    the client's end of the connection, which tells connections apart.
    """

    seq: int
    scheme: str
    method: str
    target: str
    path: str
    query: str | None
    headers: list
    body: bytes
    received_at: float
    reused_connection: bool = False
    client_port: int | None = None
    plaintext: bytes | None = None
    json: Any = None
    authenticated: bool = False
    session_id: str | None = None
    request_id: int | None = None
    mac_ok: bool | None = None
    throttle_token_ok: bool | None = None
    route: str | None = None
    status: int | None = None
    response_json: Any = None
    response_body: bytes | None = None
    fault_id: int | None = None
    error: str | None = None
    answered_at: float | None = None
    finished_at: float | None = None

    def header(self, name: str) -> str | None:
        """The first value of a header, by case-insensitive name."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_values(self, name: str) -> list:
        return [value for key, value in self.headers if key.lower() == name.lower()]

    def to_json(self) -> dict:
        def text_or_none(data):
            if data is None:
                return None
            try:
                return data.decode("utf-8")
            except UnicodeDecodeError:
                return None

        def b64_or_none(data):
            return None if data is None else base64.b64encode(data).decode("ascii")

        return {
            "seq": self.seq,
            "scheme": self.scheme,
            "method": self.method,
            "target": self.target,
            "path": self.path,
            "query": self.query,
            "client_port": self.client_port,
            "headers": [list(pair) for pair in self.headers],
            "body_b64": b64_or_none(self.body),
            "body_text": text_or_none(self.body),
            "plaintext_b64": b64_or_none(self.plaintext),
            "plaintext_text": text_or_none(self.plaintext),
            "json": self.json,
            "authenticated": self.authenticated,
            "session_id": self.session_id,
            "request_id": self.request_id,
            "mac_ok": self.mac_ok,
            "throttle_token_ok": self.throttle_token_ok,
            "route": self.route,
            "status": self.status,
            "response_json": self.response_json,
            "response_body_b64": b64_or_none(self.response_body),
            "fault_id": self.fault_id,
            "error": self.error,
            "received_at": self.received_at,
            "answered_at": self.answered_at,
            "finished_at": self.finished_at,
            "reused_connection": self.reused_connection,
        }


SESSION_ID_HEADER = "X-Tallowick-Session-Id"


class RequestLog:
    """Thread-safe, ordered list of recorded requests.

    It also notes what a well-behaved client never does: a request that
    arrives while another one of the same session is still being handled
    (`overlaps`), and a request id that a session used twice
    (`repeated_request_ids`: a request sent again). Tests assert both are
    empty."""

    def __init__(self):
        self._lock = threading.Lock()
        self._records = []
        self._seq = itertools.count(1)
        self._in_flight = {}  # session id -> records being handled
        self._overlaps = []

    def start(self, **fields) -> RecordedRequest:
        with self._lock:
            record = RecordedRequest(seq=next(self._seq), received_at=time.time(), **fields)
            self._records.append(record)
            session_id = record.header(SESSION_ID_HEADER)
            if session_id:
                busy = self._in_flight.setdefault(session_id, [])
                if busy:
                    self._overlaps.append({"session_id": session_id, "seq": record.seq,
                                           "while": [other.seq for other in busy]})
                busy.append(record)
            return record

    def finish(self, record: RecordedRequest) -> None:
        """The service is done with the request: its answer is about to
        leave, or its connection to close. Later calls change nothing."""
        with self._lock:
            if record.finished_at is None:
                record.finished_at = time.time()
            session_id = record.header(SESSION_ID_HEADER) or ""
            busy = self._in_flight.get(session_id)
            if busy is not None:
                self._in_flight[session_id] = [other for other in busy if other is not record]

    def overlaps(self) -> list:
        """Requests that arrived while another of their session was being
        handled: {"session_id", "seq", "while": [seq, ...]}."""
        with self._lock:
            return list(self._overlaps)

    def repeated_request_ids(self) -> list:
        """(session id, request id) pairs seen more than once, with the
        seqs of the requests that carried them."""
        seen = {}
        for record in self.all():
            if record.request_id is not None:
                seen.setdefault((record.session_id, record.request_id), []).append(record.seq)
        return [{"session_id": key[0], "request_id": key[1], "seqs": seqs}
                for key, seqs in seen.items() if len(seqs) > 1]

    def findings(self, since: int = 0) -> list:
        """What a test must not see, as texts: request ids used twice and
        requests that overlapped another of their session, among the
        requests recorded after `since`."""
        texts = [f"request id {r['request_id']} of session {r['session_id']} seen in requests {r['seqs']}"
                 for r in self.repeated_request_ids() if max(r["seqs"]) > since]
        texts += [f"request {o['seq']} of session {o['session_id']} arrived while {o['while']} were in flight"
                  for o in self.overlaps() if o["seq"] > since]
        return texts

    def last_seq(self) -> int:
        with self._lock:
            return self._records[-1].seq if self._records else 0

    def all(self, since: int = 0) -> list:
        with self._lock:
            return [r for r in self._records if r.seq > since]

    def clear(self) -> None:
        """Forgets the records and the findings (requests still being
        handled stay in flight)."""
        with self._lock:
            self._records.clear()
            self._overlaps.clear()

    def matching(self, method: str | None = None, path: str | None = None) -> list:
        return [
            r
            for r in self.all()
            if (method is None or r.method == method) and (path is None or r.path == path)
        ]


@dataclasses.dataclass
class Fault:
    """A misbehaviour applied to matching requests.

    Matching: `method` (None for any) and either `path` (exact) or
    `path_regex` (full match); with `reused_connection`, only requests that
    arrive on a connection that carried a request before. The first `skip`
    matching requests pass untouched; the fault then applies to the next
    `times` ones (None: all).

    Effects, in this order:
    - `delay`: wait that many seconds before doing anything else;
    - `drop`: close the connection without answering (the request was read
      whole; nothing of it is applied);
    - `status`: answer with this status without running the route (the
      body is `body` if given, else a small JSON error); with `stall`, the
      head announces `stall_length` bytes of body (default 100000), none
      follow, and the connection closes after `stall` seconds;
    - `huge_body`: answer with `status` (default 200) and that many bytes of
      body, without running the route; with `announced_length`, the head
      announces that many bytes instead, and the connection closes after
      the `huge_body` bytes;
    - `redirect_then_close`: answer with `status` (a redirect) and a Location
      naming the request's own target, without "Connection: close", then
      close the connection when the next request arrives on it, without
      reading or answering it (a server that closed the connection just
      after the redirect);
    - `drop_answer`: the route runs (its effects stay) and the connection
      closes without its answer;
    - otherwise the route runs (its effects on the service happen), and then
      its answer object is edited: `json` replaces it, `merge` (a dict) is
      merged into it, the keys in `remove_keys` are deleted from it, and
      `transform(obj)` rewrites it, in this order; `plaintext` replaces the
      answer's plaintext bytes (still encrypted for an authenticated route),
      and `body` replaces the bytes on the wire.
    - `late_write_after`: after the answer, that many seconds later, write
      `late_write` on the same connection in a write of its own (default:
      the whole answer once more, as a faulty service or proxy might send
      it), and keep the connection; the next request on it is read only
      then.
    """

    method: str | None = None
    path: str | None = None
    path_regex: str | None = None
    skip: int = 0
    times: int | None = 1
    reused_connection: bool = False
    delay: float = 0.0
    drop: bool = False
    drop_answer: bool = False
    status: int | None = None
    stall: float = 0.0
    stall_length: int = 100000
    huge_body: int | None = None
    announced_length: int | None = None
    redirect_then_close: bool = False
    body: bytes | None = None
    plaintext: bytes | None = None
    json: Any = None
    has_json: bool = False
    merge: dict | None = None
    remove_keys: list | None = None
    transform: Callable | None = None
    late_write_after: float | None = None
    late_write: bytes | None = None
    id: int = 0
    seen: int = 0
    applied: int = 0

    def matches(self, method: str, path: str, reused: bool = False) -> bool:
        if self.reused_connection and not reused:
            return False
        if self.method is not None and self.method != method:
            return False
        if self.path is not None and self.path != path:
            return False
        if self.path_regex is not None and not re.fullmatch(self.path_regex, path):
            return False
        return True

    def describe(self) -> dict:
        return {
            "id": self.id,
            "method": self.method,
            "path": self.path,
            "path_regex": self.path_regex,
            "skip": self.skip,
            "times": self.times,
            "seen": self.seen,
            "applied": self.applied,
        }

    @classmethod
    def from_json(cls, description: dict) -> "Fault":
        """Builds a fault from its JSON description (control API).

        Keys: method, path, path_regex, reused_connection, skip, times,
        delay, drop, drop_answer, status, stall, stall_length, huge_body,
        announced_length, redirect_then_close, json, merge, remove_keys,
        late_write_after, and one of body_text / body_b64, of plaintext_text /
        plaintext_b64 and of late_write_text / late_write_b64.
        """
        known = {
            "method", "path", "path_regex", "reused_connection", "skip", "times", "delay", "drop",
            "drop_answer", "status", "stall", "stall_length", "huge_body", "announced_length",
            "redirect_then_close", "json", "merge",
            "remove_keys", "body_text", "body_b64", "plaintext_text", "plaintext_b64",
            "late_write_after", "late_write_text", "late_write_b64",
        }
        unknown = set(description) - known
        if unknown:
            raise ValueError(f"unknown fault keys: {sorted(unknown)}")

        def bytes_field(name):
            if f"{name}_text" in description:
                return description[f"{name}_text"].encode("utf-8")
            if f"{name}_b64" in description:
                return base64.b64decode(description[f"{name}_b64"])
            return None

        return cls(
            method=description.get("method"),
            path=description.get("path"),
            path_regex=description.get("path_regex"),
            skip=int(description.get("skip", 0)),
            times=description.get("times", 1),
            reused_connection=bool(description.get("reused_connection", False)),
            delay=float(description.get("delay", 0.0)),
            drop=bool(description.get("drop", False)),
            drop_answer=bool(description.get("drop_answer", False)),
            status=description.get("status"),
            stall=float(description.get("stall", 0.0)),
            stall_length=int(description.get("stall_length", 100000)),
            huge_body=description.get("huge_body"),
            announced_length=description.get("announced_length"),
            redirect_then_close=bool(description.get("redirect_then_close", False)),
            body=bytes_field("body"),
            plaintext=bytes_field("plaintext"),
            json=description.get("json"),
            has_json="json" in description,
            merge=description.get("merge"),
            remove_keys=description.get("remove_keys"),
            late_write_after=description.get("late_write_after"),
            late_write=bytes_field("late_write"),
        )


class FaultBook:
    """The faults in force; each request consumes at most one fault (the
    first added that matches and still applies)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []
        self._ids = itertools.count(1)

    def add(self, fault: Fault | None = None, **fields) -> Fault:
        if fault is None:
            if "json" in fields:
                fields["has_json"] = True
            fault = Fault(**fields)
        elif fault.json is not None:
            fault.has_json = True
        with self._lock:
            fault.id = next(self._ids)
            self._faults.append(fault)
        return fault

    def clear(self) -> None:
        with self._lock:
            self._faults.clear()

    def list(self) -> list:
        with self._lock:
            return [f.describe() for f in self._faults]

    def take(self, method: str, path: str, reused: bool = False) -> Fault | None:
        with self._lock:
            for fault in self._faults:
                if not fault.matches(method, path, reused):
                    continue
                if fault.times is not None and fault.applied >= fault.times:
                    continue
                fault.seen += 1
                if fault.seen <= fault.skip:
                    continue
                fault.applied += 1
                return fault
        return None


def edit_answer(fault: Fault | None, answer):
    """Applies a fault's edits of an answer object (see Fault)."""
    if fault is None:
        return answer
    if fault.has_json:
        answer = fault.json
    if fault.merge is not None or fault.remove_keys:
        answer = dict(answer)
        answer.update(fault.merge or {})
        for key in fault.remove_keys or ():
            answer.pop(key, None)
    if fault.transform is not None:
        answer = fault.transform(answer)
    return answer


def json_text(value) -> bytes:
    return json.dumps(value, separators=(",", ":")).encode("utf-8")


def _refuse_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError("duplicate key in JSON object")
    return dict(pairs)


def _refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def strict_json(data: bytes):
    """Parses JSON text, refusing repeated keys and NaN / Infinity."""
    return json.loads(data, object_pairs_hook=_refuse_duplicates, parse_constant=_refuse_constant)
