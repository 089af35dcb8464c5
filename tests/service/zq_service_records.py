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
    `answered_at` are filled in once the service answered.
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
        }


class RequestLog:
    """Thread-safe, ordered list of recorded requests."""

    def __init__(self):
        self._lock = threading.Lock()
        self._records = []
        self._seq = itertools.count(1)

    def start(self, **fields) -> RecordedRequest:
        with self._lock:
            record = RecordedRequest(seq=next(self._seq), received_at=time.time(), **fields)
            self._records.append(record)
            return record

    def all(self, since: int = 0) -> list:
        with self._lock:
            return [r for r in self._records if r.seq > since]

    def clear(self) -> None:
        with self._lock:
            self._records.clear()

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
    `path_regex` (full match). The first `skip` matching requests pass
    untouched; the fault then applies to the next `times` ones (None: all).

    Effects, in this order:
    - `delay`: wait that many seconds before doing anything else;
    - `drop`: close the connection without answering;
    - `status`: answer with this status without running the route (the
      body is `body` if given, else a small JSON error);
    - otherwise the route runs (its effects on the service happen), and then
      its answer object is edited: `json` replaces it, `merge` (a dict) is
      merged into it, the keys in `remove_keys` are deleted from it, and
      `transform(obj)` rewrites it, in this order; `plaintext` replaces the
      answer's plaintext bytes (still encrypted for an authenticated route),
      and `body` replaces the bytes on the wire.
    """

    method: str | None = None
    path: str | None = None
    path_regex: str | None = None
    skip: int = 0
    times: int | None = 1
    delay: float = 0.0
    drop: bool = False
    status: int | None = None
    body: bytes | None = None
    plaintext: bytes | None = None
    json: Any = None
    has_json: bool = False
    merge: dict | None = None
    remove_keys: list | None = None
    transform: Callable | None = None
    id: int = 0
    seen: int = 0
    applied: int = 0

    def matches(self, method: str, path: str) -> bool:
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

        Keys: method, path, path_regex, skip, times, delay, drop, status,
        json, merge, remove_keys, and one of body_text / body_b64 and of
        plaintext_text / plaintext_b64.
        """
        known = {
            "method", "path", "path_regex", "skip", "times", "delay", "drop", "status",
            "json", "merge", "remove_keys", "body_text", "body_b64", "plaintext_text", "plaintext_b64",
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
            delay=float(description.get("delay", 0.0)),
            drop=bool(description.get("drop", False)),
            status=description.get("status"),
            body=bytes_field("body"),
            plaintext=bytes_field("plaintext"),
            json=description.get("json"),
            has_json="json" in description,
            merge=description.get("merge"),
            remove_keys=description.get("remove_keys"),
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

    def take(self, method: str, path: str) -> Fault | None:
        with self._lock:
            for fault in self._faults:
                if not fault.matches(method, path):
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
