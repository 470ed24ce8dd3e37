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
const { spawnSync } = require('node:child_process');
const { Suite, Helpers, takeRegistered } = require('./lib/harness');
const { kChromium, kChromiumArgs, makeRunTree, childEnv, startHost, stopHost,
        blockBeyondLoopback, galleryURLs } = require('./lib/run_tree');

const kTestTimeoutMs = 60000;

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
        const problems = await h.unexpectedProblems();
        if (problems.length) throw new Error(`problems on the page:\n  ${problems.join('\n  ')}`);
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
    const { baseURL, privateURL } = galleryURLs(host.tokenURL);

    context = await playwright.chromium.launchPersistentContext(path.join(tmp, 'profile'), {
      executablePath: kChromium,
      headless: true,
      args: kChromiumArgs,
      acceptDownloads: true,
      viewport: { width: 1280, height: 800 },
    });
    context.setDefaultTimeout(15000);
    const blocked = await blockBeyondLoopback(context);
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
