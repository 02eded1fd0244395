// A KeePassXC-Browser client on tweetnacl, written from the extension's own background scripts
// (keepass.js, client.js of webext-keepassxc-browser 1.8.4): the same requests, the same nonce
// rule and the same way of matching a reply to its request. It shares no code with the
// application's envelope.
//
//   node extension_client.js <tweetnacl module> <scenario JSON> [<program> <arguments>...]
//
// Without a program the frames go over this process's own standard input and output; with one,
// the program is started as Firefox starts its native-messaging host and the frames go over its
// pipes. Each step is written to standard error; the first failure ends the process with status
// 1, and the last line on standard output (in program mode) or standard error is "report <JSON>".
'use strict';

const nacl = require(process.argv[2]);
const scenario = JSON.parse(process.argv[3]);
const { spawn } = require('child_process');

const b64 = {
    encode: (bytes) => Buffer.from(bytes).toString('base64'),
    decode: (text) => new Uint8Array(Buffer.from(text, 'base64')),
};

let input;
let output;
let child = null;
if (process.argv.length > 4) {
    child = spawn(process.argv[4], process.argv.slice(5), { stdio: ['pipe', 'pipe', 'inherit'] });
    input = child.stdout;
    output = child.stdin;
} else {
    input = process.stdin;
    output = process.stdout;
}

// Frames in: a queue of whole messages and a waiter for the next one.
let pending = Buffer.alloc(0);
const messages = [];
let waiter = null;
let ended = false;
input.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    while (pending.length >= 4) {
        const length = pending.readUInt32LE(0);
        if (pending.length < 4 + length) break;
        messages.push(JSON.parse(pending.subarray(4, 4 + length).toString('utf8')));
        pending = pending.subarray(4 + length);
    }
    wake();
});
input.on('end', () => { ended = true; wake(); });

function wake() {
    if (waiter) { const w = waiter; waiter = null; w(); }
}

// A scenario whose replies wait for a person (a pairing answered in a window) gives a longer time.
async function next_message(timeout_ms = scenario.reply_timeout_ms || 10000) {
    const started = Date.now();
    while (messages.length === 0) {
        if (ended) throw new Error('the host closed the connection');
        if (Date.now() - started > timeout_ms) throw new Error('no reply in time');
        await new Promise((resolve) => { waiter = resolve; setTimeout(resolve, 100); });
    }
    return messages.shift();
}

function post(request) {
    const body = Buffer.from(JSON.stringify(request), 'utf8');
    const length = Buffer.alloc(4);
    length.writeUInt32LE(body.length);
    output.write(Buffer.concat([length, body]));
}

function log(text) { process.stderr.write(`node client: ${text}\n`); }
function check(condition, text) { if (!condition) throw new Error(text); }

// The extension's state.
const keyPair = nacl.box.keyPair();
let serverPublicKey = null;
const clientID = b64.encode(nacl.randomBytes(24));
let association = null;  // { id, key }
let passkeyCredential = null;  // what the relying party stored of the registration
const report = {};

function incrementedNonce(nonce) {
    const bytes = b64.decode(nonce).slice(0);
    let c = 1;
    for (let i = 0; i < bytes.length; ++i) { c += bytes[i]; bytes[i] = c; c >>= 8; }
    return b64.encode(bytes);
}
const newNonce = () => b64.encode(nacl.randomBytes(24));

function encrypt(data, nonce) {
    const plain = new Uint8Array(Buffer.from(JSON.stringify(data), 'utf8'));
    return b64.encode(nacl.box(plain, b64.decode(nonce), serverPublicKey, keyPair.secretKey));
}

function decrypt(message, nonce) {
    const plain = nacl.box.open(b64.decode(message), b64.decode(nonce), serverPublicKey, keyPair.secretKey);
    check(plain, 'a reply does not open');
    return JSON.parse(Buffer.from(plain).toString('utf8'));
}

// The extension's sendNativeMessage: the reply with the request's action that is a notification
// or error with the same requestID, or carries the request's nonce plus one. Pushes met on the
// way are kept for the scenario.
const pushes = [];
async function exchange(request) {
    post(request);
    while (true) {
        const msg = await next_message();
        if (msg.action === 'database-locked' || msg.action === 'database-unlocked') {
            pushes.push(msg.action);
            if (request.action !== msg.action) continue;
        }
        if (msg.action !== request.action) throw new Error(`a reply for ${msg.action} to ${request.action}`);
        const isNotificationOrError = !msg.nonce && request.requestID === msg.requestID;
        if (isNotificationOrError || (msg.nonce && msg.nonce === incrementedNonce(request.nonce))) return msg;
        throw new Error(`a reply that matches no request: ${JSON.stringify(msg)}`);
    }
}

// The extension's sendMessage: the sealed request, and the opened reply checked as
// verifyResponse checks it; an error reply is returned as it is.
async function send(action, data, extra = {}) {
    const nonce = newNonce();
    const request = { action, message: encrypt(data, nonce), nonce, clientID, ...extra };
    if (data.requestID) request.requestID = data.requestID;
    const reply = await exchange(request);
    if (!reply.message) return reply;
    const inner = decrypt(reply.message, reply.nonce);
    check(inner.success === 'true', `${action}: success is ${inner.success}`);
    check(inner.nonce === incrementedNonce(nonce), `${action}: the inner nonce is not the request's plus one`);
    check(inner.version === '2.7.12', `${action}: version ${inner.version}`);
    return inner;
}

const steps = {
    async 'change-public-keys'() {
        const nonce = newNonce();
        const reply = await exchange({ action: 'change-public-keys', publicKey: b64.encode(keyPair.publicKey), nonce, clientID });
        check(reply.success === 'true' && reply.nonce === incrementedNonce(nonce), 'the key exchange failed');
        check(b64.decode(reply.nonce).length === 24, 'a reply nonce of another length');
        serverPublicKey = b64.decode(reply.publicKey);
        check(serverPublicKey.length === 32, 'a server key of another length');
    },
    async 'get-databasehash'() {
        const reply = await send('get-databasehash', { action: 'get-databasehash', connectedKeys: [] });
        check(typeof reply.hash === 'string' && reply.hash.length === 64, `no hash: ${JSON.stringify(reply)}`);
        report.hash = reply.hash;
    },
    async associate() {
        const idKeyPair = nacl.box.keyPair();
        const idKey = b64.encode(idKeyPair.publicKey);
        const reply = await send('associate', { action: 'associate', key: b64.encode(keyPair.publicKey), idKey },
                                 { triggerUnlock: 'true' });
        check(reply.id && reply.hash === report.hash, `associate failed: ${JSON.stringify(reply)}`);
        association = { id: reply.id, key: idKey };
        report.associated = reply.id;
    },
    async 'test-associate'() {
        const reply = await send('test-associate', { action: 'test-associate', id: association.id, key: association.key });
        check(reply.id === association.id, `test-associate failed: ${JSON.stringify(reply)}`);
    },
    async 'get-logins'() {
        const reply = await send('get-logins', { action: 'get-logins', id: association.id, url: scenario.url,
                                                 submitUrl: scenario.url, keys: [association] });
        check(Array.isArray(reply.entries), `no logins: ${JSON.stringify(reply)}`);
        report.logins = reply.entries.map((e) => ({ name: e.name, login: e.login, password: e.password,
                                                    totp: e.totp ? e.totp.length : 0 }));
    },
    async 'get-totp'() {
        const logins = await send('get-logins', { action: 'get-logins', id: association.id, url: scenario.url, keys: [association] });
        const reply = await send('get-totp', { action: 'get-totp', uuid: logins.entries[0].uuid });
        report.totp = reply.totp.length;
    },
    async 'set-login'() {
        const s = scenario.save;
        const reply = await send('set-login', { action: 'set-login', id: association.id, login: s.login,
                                                password: s.password, url: s.url, submitUrl: s.url });
        check(reply.error === 'success', `set-login: ${JSON.stringify(reply)}`);
    },
    async 'generate-password'() {
        const requestID = Math.random().toString(16).substring(2, 10);
        const reply = await send('generate-password', { action: 'generate-password', nonce: newNonce(), clientID, requestID });
        report.generated = reply.password ? reply.password.length : reply;
    },
    async 'get-database-groups'() {
        const reply = await send('get-database-groups', { action: 'get-database-groups' });
        report.root = reply.groups.groups[0].name;
    },
    async 'create-new-group'() {
        const reply = await send('create-new-group', { action: 'create-new-group', groupName: scenario.group });
        check(reply.uuid && reply.uuid.length === 32, `create-new-group: ${JSON.stringify(reply)}`);
        report.group = reply.name;
    },
    // A request whose box was changed: a plain error 4, matched by its requestID.
    async 'tampered'() {
        const nonce = newNonce();
        const box = b64.decode(encrypt({ action: 'get-logins' }, nonce));
        box[box.length - 1] ^= 1;
        const requestID = Math.random().toString(16).substring(2, 10);
        const reply = await exchange({ action: 'get-logins', message: b64.encode(box), nonce, clientID, requestID });
        check(reply.errorCode === '4' && reply.error === 'Cannot decrypt message', `tampered: ${JSON.stringify(reply)}`);
        report.tampered = reply.errorCode;
    },
    // A locked database answers generate-password in plain; the extension finds it by requestID.
    async 'locked-generate-password'() {
        const requestID = Math.random().toString(16).substring(2, 10);
        const reply = await send('generate-password', { action: 'generate-password', nonce: newNonce(), clientID, requestID });
        check(reply.errorCode === '1', `locked: ${JSON.stringify(reply)}`);
        report.locked = reply.errorCode;
    },
    async 'lock-database'() {
        const reply = await send('lock-database', { action: 'lock-database' });
        check(reply.success === 'true', `lock-database: ${JSON.stringify(reply)}`);
    },
    // A passkey registration and a sign-in with it, each answer checked by the relying-party
    // library the scenario names (@simplewebauthn/server) with the public key the registration
    // gave it, as a site's server checks them.
    async 'passkeys-register'() {
        const p = scenario.passkey;
        const reply = await send('passkeys-register', { action: 'passkeys-register', publicKey: p.create,
                                                        origin: p.origin, keys: [association] });
        check(reply.response && reply.response.id, `passkeys-register: ${JSON.stringify(reply)}`);
        const verified = await require(scenario.webauthn).verifyRegistrationResponse({
            response: { ...reply.response, rawId: reply.response.id }, expectedChallenge: p.create.challenge,
            expectedOrigin: p.origin, expectedRPID: p.create.rp.id, requireUserVerification: true });
        check(verified.verified, 'the registration does not verify');
        passkeyCredential = verified.registrationInfo.credential;
        report.registered = reply.response.response.publicKeyAlgorithm;
    },
    async 'passkeys-get'() {
        const p = scenario.passkey;
        const reply = await send('passkeys-get', { action: 'passkeys-get', publicKey: p.get, origin: p.origin,
                                                   keys: [association] });
        check(reply.response && reply.response.id, `passkeys-get: ${JSON.stringify(reply)}`);
        const verified = await require(scenario.webauthn).verifyAuthenticationResponse({
            response: { ...reply.response, rawId: reply.response.id }, expectedChallenge: p.get.challenge,
            expectedOrigin: p.origin, expectedRPID: p.get.rpId, credential: passkeyCredential,
            requireUserVerification: true });
        check(verified.verified, 'the sign-in does not verify');
        report.signed_in = verified.authenticationInfo.newCounter;
    },
    async 'wait-locked-push'() {
        while (!pushes.includes('database-locked')) {
            const msg = await next_message();
            if (msg.action === 'database-locked' || msg.action === 'database-unlocked') pushes.push(msg.action);
        }
        report.pushes = pushes;
    },
};

(async () => {
    try {
        for (const step of scenario.steps) {
            await steps[step]();
            log(`${step} done`);
        }
        log(`report ${JSON.stringify(report)}`);
        output.end();
        if (child) {
            const status = await new Promise((resolve) => child.on('exit', (code) => resolve(code)));
            log(`the host exited with ${status}`);
            report.host_status = status;
        }
        process.stderr.write(`report ${JSON.stringify(report)}\n`);
        process.exit(0);
    } catch (error) {
        process.stderr.write(`node client failed: ${error.message}\n`);
        process.exit(1);
    }
})();
