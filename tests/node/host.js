'use strict';
// A Node.js host of libzq_uniffi_core, bound with koffi as a wrapper author
// binds it: checks the interface, signs in, lists the vaults and the items
// of one vault, gets one item, resolves a secret reference, then cancels one
// operation and frees another from the JS main thread while their
// continuation is on its way to it, and releases the client.
//
// koffi runs a continuation that the library calls from one of its threads
// on the JS main thread, and holds the library's thread until it has run
// there. So while the main thread is busy, a continuation called from
// elsewhere waits for it; the main thread's cancel or free of that future
// must not wait for the continuation in turn.
//
// A koffi callback holds nothing of Node's event loop: while a future is
// pending, the host keeps the loop alive itself (keepLoopAlive below), else
// Node would exit, or tear down while a delivery thread calls in. The
// watchdog timer is unref'd, so it keeps nothing alive.
//
// The library is loaded as the guide says: plainly on Node.js 18 and later,
// whose executable exports one whole OpenSSL 3 that the library runs on;
// with RTLD_DEEPBIND ({deep: true}) on Node.js 16, whose executable exports
// OpenSSL 1.1.1. ZQ_LOADING=plain or deep overrides that (ZQ_NO_DEEPBIND=1
// means plain: the sanitizers' runtimes refuse RTLD_DEEPBIND). Where the
// library cannot run on one consistent OpenSSL it refuses with status 1.
//
// ZQ_LOAD_FIRST=FILE: koffi loads that library first, as another addon that
// links the system's OpenSSL (libpq, libcurl) would have; ZQ_LOAD_FIRST_DEEP=
// FILE: the same with RTLD_DEEPBIND, as another addon, or a wrapper of
// another copy of this library, may load it.
//
// Usage: node host.js LIBRARY TOKEN VAULT_ID ITEM_ID SECRET_REFERENCE
// (koffi is found through NODE_PATH).

const koffi = require('koffi');

const CONTRACT_VERSION = 25;
const CHECKSUMS = {
  init_client: 0xb590,
  invoke: 0xd760,
  release_client: 0xae79
};
const STATUS_SUCCESS = 0;
const STATUS_ERROR = 1;
const STATUS_CANCELLED = 3;
const POLL_READY = 0;
const POLL_MAYBE_READY = 1;
// How long one run may wait for the library before it gives up.
const WATCHDOG_MS = 60000;

const [libraryPath, token, vaultId, itemId, secretReference] = process.argv.slice(2);
if (secretReference === undefined) {
  console.error('usage: node host.js LIBRARY TOKEN VAULT_ID ITEM_ID SECRET_REFERENCE');
  process.exit(2);
}

// ---- The library's functions, as the header declares them.

function deepBind() {
  if (process.env.ZQ_NO_DEEPBIND === '1') return false;
  if (process.env.ZQ_LOADING === 'plain' || process.env.ZQ_LOADING === 'deep')
    return process.env.ZQ_LOADING === 'deep';
  return Number(process.versions.node.split('.')[0]) < 18;
}

if (process.env.ZQ_LOAD_FIRST) koffi.load(process.env.ZQ_LOAD_FIRST);
if (process.env.ZQ_LOAD_FIRST_DEEP) koffi.load(process.env.ZQ_LOAD_FIRST_DEEP, {deep: true});
const library = koffi.load(libraryPath, {deep: deepBind()});
const ByteBuffer =
    koffi.struct('ZqByteBuffer', {capacity: 'int32_t', len: 'int32_t', data: 'uint8_t *'});
const HostBytes = koffi.struct('ZqHostBytes', {len: 'int32_t', data: 'const uint8_t *'});
koffi.struct('ZqCallStatus', {code: 'int8_t', error_buf: ByteBuffer});
koffi.alias('ZqFutureHandle', 'void *');
const Continuation =
    koffi.proto('void ZqContinuationCallback(uint64_t callback_data, int8_t poll_code)');

const zq = {
  contractVersion: library.func('uint32_t ffi_zq_uniffi_core_uniffi_contract_version()'),
  checksums: {
    init_client: library.func('uint16_t uniffi_zq_uniffi_core_checksum_func_init_client()'),
    invoke: library.func('uint16_t uniffi_zq_uniffi_core_checksum_func_invoke()'),
    release_client: library.func('uint16_t uniffi_zq_uniffi_core_checksum_func_release_client()'),
  },
  fromBytes: library.func(
      'ZqByteBuffer ffi_zq_uniffi_core_rustbuffer_from_bytes(ZqHostBytes bytes, ' +
      '_Inout_ ZqCallStatus *status)'),
  freeBuffer: library.func(
      'void ffi_zq_uniffi_core_rustbuffer_free(ZqByteBuffer buffer, _Inout_ ZqCallStatus *status)'),
  initClient:
      library.func('ZqFutureHandle uniffi_zq_uniffi_core_fn_func_init_client(ZqByteBuffer config)'),
  invoke:
      library.func('ZqFutureHandle uniffi_zq_uniffi_core_fn_func_invoke(ZqByteBuffer invocation)'),
  releaseClient: library.func(
      'void uniffi_zq_uniffi_core_fn_func_release_client(ZqByteBuffer client_id, ' +
      '_Inout_ ZqCallStatus *status)'),
  poll: library.func(
      'void ffi_zq_uniffi_core_rust_future_poll_rust_buffer(ZqFutureHandle handle, ' +
      'ZqContinuationCallback *continuation, uint64_t callback_data)'),
  cancel:
      library.func('void ffi_zq_uniffi_core_rust_future_cancel_rust_buffer(ZqFutureHandle handle)'),
  complete: library.func(
      'ZqByteBuffer ffi_zq_uniffi_core_rust_future_complete_rust_buffer(ZqFutureHandle handle, ' +
      '_Inout_ ZqCallStatus *status)'),
  free: library.func('void ffi_zq_uniffi_core_rust_future_free_rust_buffer(ZqFutureHandle handle)'),
};

// ---- Buffers and statuses

function freshStatus() {
  return {code: STATUS_SUCCESS, error_buf: {capacity: 0, len: 0, data: null}};
}

function freeBuffer(buffer) {
  if (buffer.data === null) return;
  zq.freeBuffer(buffer, freshStatus());
}

// The buffer's bytes as text (a copy: Node 16's V8 aborts when two views of
// external memory at one address meet, as freed and reused buffers do); the
// buffer is freed.
function takeText(buffer) {
  const text = buffer.len > 0 ?
      Buffer.from(koffi.decode(buffer.data, 'uint8_t', buffer.len)).toString('utf8') :
      '';
  freeBuffer(buffer);
  return text;
}

function bufferOf(text) {
  const bytes = Buffer.from(text, 'utf8');
  const status = freshStatus();
  const buffer = zq.fromBytes({len: bytes.length, data: bytes}, status);
  if (status.code !== STATUS_SUCCESS)
    throw new Error(`rustbuffer_from_bytes: status ${status.code}`);
  return buffer;
}

// A failed call's message; the status's buffer is freed. Status 1 carries
// the error record (variant index and length, then the message), status 2
// a bare message.
function failureText(status) {
  const record = takeText(status.error_buf);
  return status.code === STATUS_ERROR ? record.slice(8) : record;
}

// ---- Futures
//
// The continuation only relays the poll code to the event loop and returns:
// the next poll or the completion runs from there.

// Keeps Node's event loop alive until the returned function is called: a
// ref'd timer while at least one future is pending.
let pendingFutures = 0;
let loopHandle = null;
function keepLoopAlive() {
  if (pendingFutures++ === 0) loopHandle = setInterval(() => {}, 1 << 30);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--pendingFutures === 0) clearInterval(loopHandle);
  };
}

const continuationCalls = new Map();  // callback data -> its call
let nextCallbackData = 1;
let insideLibraryCall = null;  // the name of the synchronous call running
const continuation = koffi.register((data, code) => {
  const call = continuationCalls.get(Number(data));
  continuationCalls.delete(Number(data));
  if (call === undefined) fail(`a continuation came twice or with unknown data ${data}`);
  call.calledInside = insideLibraryCall;
  setImmediate(() => call.onCode(code));
}, koffi.pointer(Continuation));

// Polls `handle`; `onCode` gets the poll code on the event loop. Returns the
// record of this poll's continuation call.
function poll(handle, onCode) {
  const call = {onCode, calledInside: undefined};
  const data = nextCallbackData++;
  continuationCalls.set(data, call);
  insideLibraryCall = 'poll';
  zq.poll(handle, continuation, data);
  insideLibraryCall = null;
  return call;
}

// Completes and frees a future whose continuation reported READY.
function completeAndFree(handle) {
  const status = freshStatus();
  const result = zq.complete(handle, status);
  zq.free(handle);
  if (status.code !== STATUS_SUCCESS) {
    return {code: status.code, text: status.code === STATUS_CANCELLED ? '' : failureText(status)};
  }
  return {code: STATUS_SUCCESS, text: takeText(result)};
}

// Drives a future to its end: its status code and text. The event loop
// stays alive meanwhile.
function run(handle) {
  if (handle === null) throw new Error('out of memory');
  const release = keepLoopAlive();
  return new Promise((resolve) => {
    const step = (code) => {
      if (code === POLL_MAYBE_READY) {
        poll(handle, step);
      } else {
        resolve(completeAndFree(handle));
        release();
      }
    };
    poll(handle, step);
  });
}

async function invoke(clientId, name, parameters) {
  const invocation = {invocation: {clientId, parameters: {name, parameters}}};
  const outcome = await run(zq.invoke(bufferOf(JSON.stringify(invocation))));
  if (outcome.code !== STATUS_SUCCESS) {
    throw new Error(`${name} failed with status ${outcome.code}: ${outcome.text}`);
  }
  console.log(`${name}: ${outcome.text}`);
  return outcome.text;
}

// ---- Cancel and free while the continuation is being delivered

function blockMainThread(milliseconds) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, milliseconds);
}

// Starts an ItemsGet and polls it; keeps the main thread busy long enough for
// the service's answer to wake the future, whose continuation then waits for
// this thread; then cancels or frees the future (`stop`) from this thread.
// Retries with longer waits while the continuation was still stored (called
// inside `stop`). Returns what the future ended with.
async function stopWhileDelivering(clientId, stop) {
  const invocation = {
    invocation: {
      clientId,
      parameters: {name: 'ItemsGet', parameters: {vault_id: vaultId, item_id: itemId}},
    },
  };
  for (let wait = 100; wait <= 3200; wait *= 2) {
    const release = keepLoopAlive();
    try {
      const outcome = await tryStopWhileDelivering(invocation, stop, wait);
      if (outcome !== null) return outcome;
    } finally {
      release();
    }
  }
  fail(`the continuation of a woken future never met a ${stop} on the main thread`);
}

// One try of stopWhileDelivering, the main thread busy `wait` ms: what the
// future ended with, or null when the continuation was still stored.
async function tryStopWhileDelivering(invocation, stop, wait) {
  const handle = zq.invoke(bufferOf(JSON.stringify(invocation)));
  let code;
  let delivered;
  const arrived = new Promise((resolve) => {
    delivered = resolve;
  });
  const first = poll(handle, (pollCode) => {
    code = pollCode;
    delivered();
  });
  blockMainThread(wait);
  insideLibraryCall = stop;
  zq[stop](handle);
  insideLibraryCall = null;
  await arrived;
  if (first.calledInside !== null) {
    // Not woken yet: the stored continuation was called with READY inside
    // the poll or the stop call. Finish this future and wait longer.
    if (stop === 'cancel') completeAndFree(handle);
    return null;
  }
  if (code !== POLL_MAYBE_READY) fail(`the delivered continuation said ${code}`);
  if (stop === 'free') return {waited: wait, code: null};
  // Cancelled: a poll reports READY at once, and complete says cancelled.
  const again = await new Promise((resolve) => poll(handle, resolve));
  if (again !== POLL_READY) fail(`a poll after cancel said ${again}`);
  return {waited: wait, code: completeAndFree(handle).code};
}

// ---- The run

function fail(message) {
  console.error(`node host: ${message}`);
  process.exit(1);
}

function checkInterface() {
  const contract = zq.contractVersion();
  if (contract !== CONTRACT_VERSION) fail(`contract version ${contract}`);
  for (const [name, expected] of Object.entries(CHECKSUMS)) {
    const checksum = zq.checksums[name]();
    if (checksum !== expected) fail(`checksum of ${name}: ${checksum}`);
  }
  console.log(`contract version ${contract}, checksums match`);
}

async function main() {
  const watchdog = setTimeout(() => fail('the library did not answer in time'), WATCHDOG_MS);
  watchdog.unref();  // keeps nothing alive: the pending futures do
  checkInterface();
  const config = {
    serviceAccountToken: token,
    programmingLanguage: 'JavaScript',
    sdkVersion: '1.0.0',
    integrationName: 'Node host',
    integrationVersion: '1.0.0',
    requestLibraryName: 'none',
    requestLibraryVersion: '1.0.0',
    os: 'linux',
    osVersion: '6.1.0',
    architecture: 'x86_64',
  };
  const signedIn = await run(zq.initClient(bufferOf(JSON.stringify(config))));
  if (signedIn.code !== STATUS_SUCCESS)
    fail(`init_client: status ${signedIn.code}: ${signedIn.text}`);
  const clientId = signedIn.text;
  console.log(`init_client: client ${clientId}`);
  const id = Number(clientId);

  const vaults = JSON.parse(await invoke(id, 'VaultsListAll', {}));
  if (!vaults.some((vault) => vault.id === vaultId)) fail('the vault is not listed');
  const items = JSON.parse(await invoke(id, 'ItemsListAll', {vault_id: vaultId}));
  if (!items.some((item) => item.id === itemId)) fail('the item is not listed');
  const item = JSON.parse(await invoke(id, 'ItemsGet', {vault_id: vaultId, item_id: itemId}));
  if (item.id !== itemId) fail('ItemsGet answered another item');
  await invoke(id, 'SecretsResolve', {secret_reference: secretReference});

  const cancelled = await stopWhileDelivering(id, 'cancel');
  if (cancelled.code !== STATUS_CANCELLED) fail(`complete after cancel: status ${cancelled.code}`);
  console.log(
      `cancel during delivery (after ${cancelled.waited} ms): the continuation came ` +
      'once, complete said cancelled');
  const freed = await stopWhileDelivering(id, 'free');
  console.log(`free during delivery (after ${freed.waited} ms): the continuation came once`);

  // The client still works after both.
  await invoke(id, 'SecretsResolve', {secret_reference: secretReference});

  const status = freshStatus();
  zq.releaseClient(bufferOf(clientId), status);
  if (status.code !== STATUS_SUCCESS)
    fail(`release_client: status ${status.code}: ${failureText(status)}`);
  console.log(`release_client: client ${clientId} released`);

  // Every future is freed and every continuation call made: the callback
  // may go.
  if (continuationCalls.size !== 0) fail(`${continuationCalls.size} continuations never came`);
  koffi.unregister(continuation);
  clearTimeout(watchdog);
}

main().catch((error) => fail(error.stack));
