// Test run trees and hosts for the browser suite: a run tree made of the
// build's programs and theme in a temporary folder, the environment the
// programs run in there, and bin/moorview started on it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

// The headless shell: Chromium's engine without the browser around it,
// which starts pages in under half the full browser's time.
const kChromium = process.env.CHROMIUM_PATH || '/usr/bin/chromium-headless-shell';

// Headless Chromium that resolves no name but loopback, whatever the
// browser itself might fetch.
const kChromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE *.localhost,' +
    ' EXCLUDE 127.0.0.1',
];

const kHostStartMs = 60000;
// How long a page action or wait may take before it fails: generous, so
// that a busy machine (a sanitizer build, every core taken) is slow but
// never failed; a test only waits that long when something is wrong.
const kActionTimeoutMs = 60000;
const kPrograms = ['moorview', 'libgallery.so', 'libframegrab.so', 'moorview-create-databases',
  'moorview-media'];

// <tmp>/run: bin/ with copies of the programs (the host finds its root from
// its own real path, so symlinks would lead back to the build) and template/.
function makeRunTree(build, tmp) {
  const root = path.join(tmp, 'run');
  fs.mkdirSync(path.join(root, 'bin'), { recursive: true });
  for (const name of kPrograms) {
    const from = path.join(build, 'bin', name);
    if (!fs.existsSync(from)) {
      if (name === 'libframegrab.so') continue;  // optional: videos then get the icon
      throw new Error(`missing ${from}: build first`);
    }
    fs.copyFileSync(from, path.join(root, 'bin', name));
    fs.chmodSync(path.join(root, 'bin', name), fs.statSync(from).mode & 0o777);
  }
  const template = fs.existsSync(path.join(build, 'template'))
    ? path.join(build, 'template')
    : path.join(__dirname, '..', '..', '..', 'template');
  fs.cpSync(template, path.join(root, 'template'), { recursive: true, dereference: true });
  return root;
}

// The environment of the programs: their own home and per-user folder,
// uploads in the test folder, UTC, sanitizer settings passed on.
function childEnv(tmp) {
  const env = {
    HOME: path.join(tmp, 'home'),
    XDG_DATA_HOME: path.join(tmp, 'home', '.local', 'share'),
    XDG_CACHE_HOME: path.join(tmp, 'home', '.cache'),
    TMPDIR: path.join(tmp, 'uploads'),
    PATH: '/usr/bin:/bin',
    TZ: 'UTC',
    LANG: 'C.UTF-8',
  };
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  // As in the host tests (tests/host/host_fixture.h): without the runtime's
  // guess at thread-local blocks, which makes the leak check crash now and
  // then at the host's exit.
  if (env.ASAN_OPTIONS) env.ASAN_OPTIONS += ':intercept_tls_get_addr=0';
  for (const dir of [env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.TMPDIR]) {
    fs.mkdirSync(dir, { recursive: true });
  }
  return env;
}

// Starts the host on a free port and resolves with { child, tokenURL } once
// it printed its address. With `logPath`, its output goes there, the token
// taken out.
function startHost(root, env, logPath = null) {
  return new Promise((resolve, reject) => {
    const log = logPath ? fs.createWriteStream(logPath) : null;
    const child = spawn(path.join(root, 'bin', 'moorview'), ['--port', '0', '--no-browser'], {
      env, stdio: ['ignore', 'pipe', log ? 'pipe' : 'ignore'],
    });
    let out = '';
    let settled = false;
    const timer = setTimeout(() => {
      if (!settled) { settled = true; reject(new Error(`no address from the host: ${out}`)); }
    }, kHostStartMs);
    if (log) child.stderr.pipe(log);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (log) log.write(String(chunk).replace(/moorview_token=[0-9a-f]+/g, 'moorview_token=<token>'));
      const m = /^moorview: listening on (http:\/\/\S+)$/m.exec(out);
      if (m && !settled) {
        settled = true;
        clearTimeout(timer);
        resolve({ child, tokenURL: m[1] });
      }
    });
    child.on('exit', (code, signal) => {
      child.exitStatus = { code, signal };
      if (!settled) {
        settled = true;
        clearTimeout(timer);
        reject(new Error(`the host ended before it listened (${code}, ${signal}): ${out}`));
      }
    });
  });
}

// SIGTERM, then the exit status { code, signal }; SIGKILL after a grace period.
function stopHost(child) {
  return new Promise((resolve) => {
    if (child.exitStatus) return resolve(child.exitStatus);
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal }); });
    child.kill('SIGTERM');
  });
}

// Starts bin/moorview again with `target` (a file or folder): it finds the
// host running on `port`, asks it for a sign-in and prints the address to
// open, then ends. Resolves with that address.
function openOnRunningHost(root, env, port, target) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(root, 'bin', 'moorview'),
      ['--port', String(port), '--no-browser', target], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('error', reject);
    child.on('exit', (code) => {
      const m = /^moorview: listening on (http:\/\/\S+)$/m.exec(out);
      if (code === 0 && m) resolve(m[1]);
      else reject(new Error(`moorview ${target} ended with ${code}: ${out}${err}`));
    });
  });
}

// The addresses of the two galleries of a running host, from the sign-in
// address it printed ("http://public-<label>.localhost:<port>/?..."): the
// names carry a random label of the run, so they are read, never written.
function galleryURLs(tokenURL) {
  const { host } = new URL(tokenURL);
  const other = host.startsWith('public-') ? host.replace(/^public-/, 'private-')
                                           : host.replace(/^private-/, 'public-');
  const [publicHost, privateHost] = host.startsWith('public-') ? [host, other] : [other, host];
  return { baseURL: `http://${publicHost}`, privateURL: `http://${privateHost}` };
}

function isLoopback(address) {
  let url;
  try { url = new URL(address); } catch (_) { return true; }  // not a network address
  if (url.protocol !== 'http:' && url.protocol !== 'https:' && url.protocol !== 'ws:') return true;
  const host = url.hostname;
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' ||
         /^127\.\d+\.\d+\.\d+$/.test(host);
}

// Aborts every request of the context to anything but loopback; returns
// the list the aborted addresses are put in.
async function blockBeyondLoopback(context) {
  const blocked = [];
  await context.route('**/*', (route) => {
    const address = route.request().url();
    // A request of a page closed meanwhile cannot be continued any more.
    if (isLoopback(address)) return route.continue().catch(() => {});
    blocked.push(address);
    return route.abort('blockedbyclient').catch(() => {});
  });
  return blocked;
}

// ---- the prepared gallery: the shared test media made once per build ----
//
// <build>/tests/browser-gallery/ holds a run tree's data/, the per-user
// folder (its keys.ini keys the databases) and the manifest, as
// make_test_gallery wrote them. Every test file copies it into a run tree
// of its own, so that no file sees another's changes and making the media
// costs one run of the tool per build.

function preparedFolder(build) {
  return path.join(build, 'tests', 'browser-gallery');
}

// The files the prepared gallery is made from: newer ones make it stale.
function preparedInputs(build) {
  return [path.join(build, 'tests', 'bin', 'make_test_gallery'),
          ...kPrograms.map((name) => path.join(build, 'bin', name))].filter((f) => fs.existsSync(f));
}

function isPreparedCurrent(build) {
  const stamp = path.join(preparedFolder(build), 'media.json');
  if (!fs.existsSync(stamp)) return false;
  const made = fs.statSync(stamp).mtimeMs;
  return preparedInputs(build).every((f) => fs.statSync(f).mtimeMs <= made);
}

// Runs make_test_gallery into a fresh prepared gallery (built beside it and
// renamed into place, so that a reader never sees half of one). Callers
// serialise it (run_browser_suite.sh holds a lock around it).
function prepareGallery(build) {
  const target = preparedFolder(build);
  const work = `${target}.new`;
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const root = makeRunTree(build, work);
  const env = childEnv(work);
  const tool = path.join(build, 'tests', 'bin', 'make_test_gallery');
  // The media's source files are cached in the usual temporary folder, so
  // that later runs find them made.
  const toolEnv = { ...env };
  if (process.env.TMPDIR) toolEnv.TMPDIR = process.env.TMPDIR;
  else delete toolEnv.TMPDIR;
  const manifest = path.join(work, 'media.json.part');
  const result = spawnSync(tool, [root, path.join(env.XDG_DATA_HOME, 'moorview'), manifest],
                           { env: toolEnv, encoding: 'utf8' });
  if (result.status !== 0) {
    throw new Error(`make_test_gallery failed (${result.status}): ${result.stderr}${result.error || ''}`);
  }
  // Written last: its presence says the gallery is whole.
  fs.renameSync(manifest, path.join(work, 'media.json'));
  fs.rmSync(target, { recursive: true, force: true });
  fs.renameSync(work, target);
}

// Copies the prepared gallery into the run tree at <tmp>/run (made by
// makeRunTree) and <tmp>/home, and returns its manifest with the paths
// into the prepared gallery turned into paths into the copy.
function copyPreparedGallery(build, tmp) {
  const from = preparedFolder(build);
  fs.cpSync(path.join(from, 'run', 'data'), path.join(tmp, 'run', 'data'), { recursive: true });
  fs.cpSync(path.join(from, 'home'), path.join(tmp, 'home'), { recursive: true });
  const media = JSON.parse(fs.readFileSync(path.join(from, 'media.json'), 'utf8'));
  // The folder the gallery was made in (the manifest names its run tree).
  const madeIn = path.dirname(media.root);
  const relocate = (value) => {
    if (typeof value === 'string') {
      return value === madeIn || value.startsWith(`${madeIn}/`) ? tmp + value.slice(madeIn.length) : value;
    }
    if (Array.isArray(value)) return value.map(relocate);
    if (value && typeof value === 'object') {
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, relocate(v)]));
    }
    return value;
  };
  return relocate(media);
}

// The build folder the suite runs with (--build <dir>).
function buildFolder() {
  const at = process.argv.indexOf('--build');
  if (at < 0 || !process.argv[at + 1]) throw new Error('the suite runs with --build <dir>');
  return path.resolve(process.argv[at + 1]);
}

module.exports = {
  kChromium, kChromiumArgs, kActionTimeoutMs, makeRunTree, childEnv, startHost, stopHost,
  openOnRunningHost, blockBeyondLoopback, buildFolder, galleryURLs, preparedFolder,
  isPreparedCurrent, prepareGallery, copyPreparedGallery,
};
