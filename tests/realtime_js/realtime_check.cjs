// Subscribes to the local backend's row changes with supabase-js, the hosted service's own client
// library, in both serializer versions, and checks what its callbacks receive.
//
//   npm ci && node realtime_check.cjs <tavenor-backend program> [--record <file>]
// (run.sh, the CTest test, installs the locked packages into the build folder instead.)
//
// --record writes the frames the library sent and received, with the values of this run replaced by
// placeholders, for the recorded-frames test of the backend tests.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createClient } = require('@supabase/supabase-js');
const { WebSocket } = require('ws');

const publicKey = 'realtime-check-public-key';

function fail(message) {
  throw new Error(message);
}

function startBackend(program) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'realtime-check-'));
  const child = spawn(program, ['--port', '0', '--data', data, '--public-key', publicKey,
    '--jwt-secret', 'realtime-check-secret-realtime-check-secret'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the backend did not start')), 10000);
    child.on('exit', (code) => reject(new Error(`the backend exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve({ url: found[1], stop: () => { child.kill(); fs.rmSync(data, { recursive: true, force: true }); } });
      }
    });
  });
}

// A WebSocket that keeps a copy of every text frame.
function recordingTransport(frames) {
  return class extends WebSocket {
    constructor(...args) {
      super(...args);
      this.on('message', (data, isBinary) => frames.push({ from: 'server', frame: isBinary ? null : data.toString() }));
    }
    send(data, ...rest) {
      frames.push({ from: 'client', frame: typeof data === 'string' ? data : null });
      return super.send(data, ...rest);
    }
  };
}

function waitFor(predicate, what, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      if (predicate()) return resolve();
      if (Date.now() - started > timeoutMs) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 20);
    };
    poll();
  });
}

async function check(url, vsn, frames) {
  const supabase = createClient(url, publicKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: recordingTransport(frames), vsn, heartbeatIntervalMs: 60000 },
  });
  const email = `realtime-${vsn.replace(/\./g, '')}@example.com`;
  const { data: signedUp, error: signUpError } = await supabase.auth.signUp({ email, password: 'Secret-pass-1',
    options: { data: { first_name: 'Abebe', last_name: 'Kebede', phone: '+251911000000', country_code: 'ET' } } });
  if (signUpError || !signedUp.session) fail(`sign-up failed: ${signUpError && signUpError.message}`);
  const userId = signedUp.user.id;
  await supabase.realtime.setAuth(signedUp.session.access_token);

  const changes = [];
  const statuses = [];
  const channel = supabase.channel(`check-${vsn}`)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'properties', filter: `user_id=eq.${userId}` },
      (payload) => changes.push(payload))
    .subscribe((status, error) => statuses.push(error ? `${status}: ${error.message}` : status));
  await waitFor(() => statuses.length > 0, 'the subscription');
  if (statuses[0] !== 'SUBSCRIBED') fail(`subscribing with ${vsn} gave ${statuses.join(', ')}`);
  const beforeBeat = frames.length;
  await supabase.realtime.sendHeartbeat();
  await waitFor(() => frames.slice(beforeBeat).some((f) => f.from === 'server' && f.frame.includes('"phoenix"')),
    'the heartbeat answer');

  const table = supabase.from('properties');
  let answer = await table.insert({ property_id: `p-${vsn}`, property_name: 'Bole House', bedroom_count: 3 });
  if (answer.error) fail(`insert: ${answer.error.message}`);
  answer = await table.update({ property_name: 'Bole Court' }).eq('property_id', `p-${vsn}`);
  if (answer.error) fail(`update: ${answer.error.message}`);
  answer = await table.delete().eq('property_id', `p-${vsn}`);
  if (answer.error) fail(`delete: ${answer.error.message}`);
  await waitFor(() => changes.length >= 3, 'three changes');

  const seen = changes.map((c) => [c.eventType, c.schema, c.table, c.new.property_name, c.new.bedroom_count,
    c.old.property_id, typeof c.commit_timestamp]);
  const expected = [
    ['INSERT', 'public', 'properties', 'Bole House', 3, undefined, 'string'],
    ['UPDATE', 'public', 'properties', 'Bole Court', 3, `p-${vsn}`, 'string'],
    ['DELETE', 'public', 'properties', undefined, undefined, `p-${vsn}`, 'string'],
  ];
  if (JSON.stringify(seen) !== JSON.stringify(expected))
    fail(`serializer ${vsn}: the callbacks got ${JSON.stringify(seen)}, expected ${JSON.stringify(expected)}`);
  await supabase.removeChannel(channel);
  await supabase.realtime.disconnect();
  return { userId, accessToken: signedUp.session.access_token };
}

// The frames with this run's user id, token, times and binding ids made placeholders.
function placeholders(frames, run) {
  return frames.filter((f) => f.frame !== null).map((f) => {
    let text = f.frame.split(run.accessToken).join('<access_token>').split(run.userId).join('<user_id>');
    text = text.replace(/"\d{4}-\d\d-\d\dT[\d:.]+Z"/g, '"<time>"');
    return { from: f.from, frame: JSON.parse(text) };
  });
}

async function main() {
  const args = process.argv.slice(2);
  const program = args[0];
  const recordAt = args.indexOf('--record');
  if (!program) fail('usage: node realtime_check.cjs <tavenor-backend> [--record <file>]');
  const backend = await startBackend(program);
  const recording = {};
  try {
    for (const vsn of ['1.0.0', '2.0.0']) {
      const frames = [];
      const run = await check(backend.url, vsn, frames);
      recording[vsn] = placeholders(frames, run);
      console.log(`supabase-js realtime with serializer ${vsn}: subscribed and received INSERT, UPDATE, DELETE`);
    }
  } finally {
    backend.stop();
  }
  if (recordAt >= 0) {
    const version = require('@supabase/supabase-js/package.json').version;
    fs.writeFileSync(args[recordAt + 1], JSON.stringify({ library: `@supabase/supabase-js ${version}`, frames: recording }, null, 1) + '\n');
  }
}

main().then(() => process.exit(0), (error) => {
  console.error(`FAILED: ${error.message}`);
  process.exit(1);
});
