// The core's save state kept in IndexedDB, so that a reload resumes where
// the page was: the transport, the pattern, the view. At start the stored
// state goes to the core before its first frame; one the core refuses
// (another version, damaged) is dropped and the page starts from the
// pattern file as on a first visit. While frames run, the state is stored
// every few seconds, and at once when the page is hidden or left. Each
// store is one put of the whole state in one transaction: it lands whole or
// not at all, and until it lands the one before it stays.
'use strict';

const STATE_DB = 'tindermoss-drumkit-state';
const STATE_STORE = 'states';
const STATE_KEY = 'last';
const STATE_EVERY_MS = 3000;

function idbRequest(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openStateDb() {
  const req = indexedDB.open(STATE_DB, 1);
  req.onupgradeneeded = () => req.result.createObjectStore(STATE_STORE);
  return idbRequest(req);
}

// Resolves when the transaction has committed.
function stateTransaction(db, work) {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(STATE_STORE, 'readwrite');
    work(tx.objectStore(STATE_STORE));
    tx.oncomplete = () => resolve();
    tx.onerror = tx.onabort = () => reject(tx.error);
  });
}

// `frames()` tells how many core frames have run: a state is stored only
// when frames ran since the last one.
function createStateKeeper(mod, frames) {
  let db = null;
  let storedAt = -1;     // frames when the last stored state was taken
  let lastTry = 0;
  let writing = false;
  const info = { storedFrames: -1, stores: 0, failures: 0 };

  // Reads the stored state into the core. Returns 'none', 'restored' or
  // 'refused' (the stored one is dropped then).
  async function restore(skip) {
    try {
      db = await openStateDb();
    } catch (err) {
      console.error('drumkit: no state kept in this browser', err);
      return 'none';
    }
    if (skip)
      return 'none';
    const bytes = await idbRequest(db.transaction(STATE_STORE).objectStore(STATE_STORE).get(STATE_KEY));
    if (!(bytes instanceof Uint8Array))
      return 'none';
    const fits = bytes.length <= mod._web_state_size();
    if (fits)
      mod.HEAPU8.set(bytes, mod._web_state());
    if (fits && mod._web_unserialize(bytes.length))
      return 'restored';
    await stateTransaction(db, (store) => store.delete(STATE_KEY)).catch((err) =>
      console.error('drumkit: the refused state could not be dropped', err));
    return 'refused';
  }

  function store() {
    const now = frames();
    if (!db || writing || now === storedAt || !mod._web_serialize())
      return;
    const ptr = mod._web_state();
    const bytes = mod.HEAPU8.slice(ptr, ptr + mod._web_state_size());
    writing = true;
    stateTransaction(db, (s) => s.put(bytes, STATE_KEY)).then(() => {
      storedAt = info.storedFrames = now;
      info.stores++;
    }, (err) => {
      info.failures++;
      console.error('drumkit: the state could not be stored', err);
    }).finally(() => { writing = false; });
  }

  return {
    info,
    restore,
    store,
    // From the frame loop.
    tick(now) {
      if (now - lastTry < STATE_EVERY_MS)
        return;
      lastTry = now;
      store();
    },
  };
}
