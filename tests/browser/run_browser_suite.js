// Runs the browser suite against one build:
//   node run_browser_suite.js --build <build dir> [--keep] [test file name part ...]
//
// It makes a test run tree in a temporary folder (copies of the build's
// bin/ programs and template/, a fresh data/), fills it with the shared test
// media (tests/bin/make_test_gallery), starts bin/moorview on a free port
// with its own HOME and XDG_DATA_HOME, launches headless Chromium with a
// fresh profile, and runs every tests/browser/*.test.js in name order.
// Requests to anything but loopback are aborted and fail the test that made
// them. Artifacts (screenshots, downloads, the host's log) go to
// <build>/tests/browser-artifacts/. Ends with "N passed, N failed".
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { Suite, Helpers, takeRegistered } = require('./lib/harness');

const kChromium = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const kTestTimeoutMs = 60000;
const kHostStartMs = 60000;

function parseArgs(argv) {
  const options = { build: '', keep: false, filters: [] };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--build') options.build = argv[++i] || '';
    else if (argv[i] === '--keep') options.keep = true;
    else options.filters.push(argv[i]);
  }
  if (!options.build) {
    console.error('usage: node run_browser_suite.js --build <build dir> [--keep] [test file ...]');
    process.exit(2);
  }
  options.build = path.resolve(options.build);
  return options;
}

// <tmp>/run: bin/ with copies of the programs (the host finds its root from
// its own real path, so symlinks would lead back to the build) and template/.
function makeRunTree(build, tmp) {
  const root = path.join(tmp, 'run');
  fs.mkdirSync(path.join(root, 'bin'), { recursive: true });
  for (const name of ['moorview', 'libgallery.so', 'libframegrab.so', 'moorview-create-databases']) {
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
    : path.join(__dirname, '..', '..', 'template');
  fs.cpSync(template, path.join(root, 'template'), { recursive: true, dereference: true });
  return root;
}

// The environment of the tool and the host: their own home and per-user
// folder, uploads in the test folder, UTC, sanitizer settings passed on.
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
  for (const dir of [env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.TMPDIR]) {
    fs.mkdirSync(dir, { recursive: true });
  }
  return env;
}

function fillGallery(build, root, env, manifestPath) {
  const tool = path.join(build, 'tests', 'bin', 'make_test_gallery');
  const perUser = path.join(env.XDG_DATA_HOME, 'moorview');
  // The media cache lives in the usual temporary folder, so that later runs
  // find it made.
  const toolEnv = { ...env };
  if (process.env.TMPDIR) toolEnv.TMPDIR = process.env.TMPDIR;
  else delete toolEnv.TMPDIR;
  const result = spawnSync(tool, [root, perUser, manifestPath], { env: toolEnv, encoding: 'utf8' });
  if (result.status !== 0) {
    throw new Error(`make_test_gallery failed (${result.status}): ${result.stderr}${result.error || ''}`);
  }
  return JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
}

// Starts the host and resolves with { child, tokenURL } once it printed its
// address.
function startHost(root, env, logPath) {
  return new Promise((resolve, reject) => {
    const log = fs.createWriteStream(logPath);
    const child = spawn(path.join(root, 'bin', 'moorview'), ['--port', '0', '--no-browser'], {
      env, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let settled = false;
    const timer = setTimeout(() => {
      if (!settled) { settled = true; reject(new Error(`no address from the host: ${out}`)); }
    }, kHostStartMs);
    child.stderr.pipe(log);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      // The log keeps no token.
      log.write(String(chunk).replace(/moorview_token=[0-9a-f]+/g, 'moorview_token=<token>'));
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
        reject(new Error(`the host ended before it listened (${code}, ${signal}); see ${logPath}`));
      }
    });
  });
}

// SIGTERM, then the exit status; SIGKILL after a grace period.
function stopHost(child) {
  return new Promise((resolve) => {
    if (child.exitStatus) return resolve(child.exitStatus);
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal }); });
    child.kill('SIGTERM');
  });
}

function isLoopback(address) {
  let url;
  try { url = new URL(address); } catch (_) { return true; }  // not a network address
  if (url.protocol !== 'http:' && url.protocol !== 'https:' && url.protocol !== 'ws:') return true;
  const host = url.hostname;
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' ||
         /^127\.\d+\.\d+\.\d+$/.test(host);
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function runTestFiles(suite, testFiles, blocked) {
  let passed = 0;
  let failed = 0;
  for (const file of testFiles) {
    const fileName = path.basename(file, '.test.js');
    require(file);
    const tests = takeRegistered();
    for (const t of tests) {
      const h = new Helpers(suite, fileName, t.name);
      const started = Date.now();
      blocked.length = 0;
      let error = null;
      try {
        await withTimeout(t.fn(h), kTestTimeoutMs, t.name);
        if (h.pageErrors.length) throw new Error(`script errors on the page:\n  ${h.pageErrors.join('\n  ')}`);
        if (blocked.length) throw new Error(`requests beyond loopback:\n  ${blocked.join('\n  ')}`);
      } catch (e) {
        error = e;
      }
      if (error) {
        for (const page of h.pages) {
          if (typeof page.screenshot !== 'function' || page.isClosed()) continue;
          try { await h.screenshot(page, 'failure'); } catch (_) { /* page gone */ }
        }
      }
      await h.closeAll();
      const ms = Date.now() - started;
      if (error) {
        failed += 1;
        console.log(`FAIL ${fileName}: ${t.name} (${ms} ms)\n${error.stack || error}`);
      } else {
        passed += 1;
        console.log(`ok   ${fileName}: ${t.name} (${ms} ms)`);
      }
    }
  }
  return { passed, failed };
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const started = Date.now();
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch (e) {
    console.error(`browser suite: playwright-core is not installed (npm ci in ${__dirname})`);
    process.exit(1);
  }
  const testFiles = fs.readdirSync(__dirname)
    .filter((f) => f.endsWith('.test.js'))
    .filter((f) => !options.filters.length || options.filters.some((part) => f.includes(part)))
    .sort()
    .map((f) => path.join(__dirname, f));

  const artifactsDir = path.join(options.build, 'tests', 'browser-artifacts');
  fs.rmSync(artifactsDir, { recursive: true, force: true });
  fs.mkdirSync(artifactsDir, { recursive: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gallery-browser-'));

  let host = null;
  let context = null;
  let result = { passed: 0, failed: 1 };
  let failure = null;
  try {
    const root = makeRunTree(options.build, tmp);
    const env = childEnv(tmp);
    const t0 = Date.now();
    const media = fillGallery(options.build, root, env, path.join(tmp, 'media.json'));
    const t1 = Date.now();
    host = await startHost(root, env, path.join(artifactsDir, 'host.log'));
    const tHost = Date.now();
    const origin = new URL(host.tokenURL);
    const baseURL = `http://${origin.host}`;
    const privateURL = `http://${origin.host.replace(/^public\./, 'private.')}`;

    context = await playwright.chromium.launchPersistentContext(path.join(tmp, 'profile'), {
      executablePath: kChromium,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             // No name but loopback resolves, whatever the browser itself might fetch.
             '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE *.localhost,' +
               ' EXCLUDE 127.0.0.1'],
      acceptDownloads: true,
      viewport: { width: 1280, height: 800 },
    });
    context.setDefaultTimeout(15000);
    const blocked = [];
    await context.route('**/*', (route) => {
      const address = route.request().url();
      if (isLoopback(address)) return route.continue();
      blocked.push(address);
      return route.abort('blockedbyclient');
    });
    const t2 = Date.now();
    const suite = new Suite({ context, playwright, baseURL, privateURL, tokenURL: host.tokenURL,
                              media, artifactsDir, blocked, root, hostEnv: env });
    result = await runTestFiles(suite, testFiles, blocked);
    console.log(`browser suite: run tree ${t0 - started} ms, media ${t1 - t0} ms,` +
                ` host ${tHost - t1} ms, browser ${t2 - tHost} ms, tests ${Date.now() - t2} ms`);
  } catch (e) {
    failure = e;
  }
  if (context) await context.close().catch(() => {});
  if (host) {
    const status = await stopHost(host.child);
    if (status.code !== 0) {
      result.failed += 1;
      console.log(`FAIL host: exit ${status.code} signal ${status.signal}; see ${artifactsDir}/host.log`);
    }
  }
  if (failure) console.log(`FAIL setup: ${failure.stack || failure}`);
  if (options.keep) console.log(`kept ${tmp}`);
  else fs.rmSync(tmp, { recursive: true, force: true });
  console.log(`browser suite took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`${result.passed} passed, ${result.failed} failed`);
  process.exit(result.failed === 0 && !failure ? 0 : 1);
}

main();
